#include "viewer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "viewer/Sky.h"

namespace vm::viewer {

namespace {

// Per vertex: position, normal, and for capsules the side of the equator (-1, 0 or +1) that says
// which way the half is pulled. Per instance: the model matrix, colour, radius and half length, and
// how much the solid shines by itself (0 lit, 1 its own colour).
const char* const kInstanceInputs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aSide;
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec2 iCapsule;
layout(location = 9) in float iEmissive;
)";

const char* const kSolidVertex = R"(
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform vec3 uSun;
uniform vec3 uSunColour;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform float uShadowBias;
out vec3 vBase;    // the colour without the sun: the sky's light, or the emissive
out vec3 vSun;     // what the sun adds where it is not hidden
out vec3 vShadow;  // where the point lies in the shadow map, and its depth there
out vec3 vWorld;
out float vAlpha;
void main() {
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    vec3 p = aPos * iCapsule.x + vec3(0.0, aSide * iCapsule.y, 0.0);
    // Normals through the inverse transpose of a rotation and a scale: divide by the scale twice.
    vec3 s2 = max(vec3(dot(iModel0.xyz, iModel0.xyz), dot(iModel1.xyz, iModel1.xyz), dot(iModel2.xyz, iModel2.xyz)), vec3(1e-10));
    vec3 n = normalize(mat3(model) * (aNormal / s2));
    vec4 world = model * vec4(p, 1.0);
    // Lit per vertex (the software renderer pays per pixel; the meshes' faces are flat or finely
    // divided enough); only the shadow and the haze are worked out per pixel.
    vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
    vBase = mix(iColor.rgb * ambient, iColor.rgb, iEmissive);
    vSun = iColor.rgb * uSunColour * (max(dot(n, uSun), 0.0) * (1.0 - iEmissive));
    vShadow = (uLightViewProj * vec4(world.xyz + n * uShadowBias, 1.0)).xyz * 0.5 + 0.5;
    vWorld = world.xyz;
    vAlpha = iColor.a;
    gl_Position = uViewProj * world;
})";
const char* const kSolidFragment = R"(#version 330 core
in vec3 vBase;
in vec3 vSun;
in vec3 vShadow;
in vec3 vWorld;
in float vAlpha;
uniform sampler2DShadow uShadowMap;
uniform bool uShadowsOn;
uniform vec3 uCamera;
uniform vec2 uHaze;  // start (metres), density (per metre)
uniform vec3 uHazeColour;
out vec4 fragColor;
void main() {
    vec3 c = vBase;
    if (vSun.r + vSun.g + vSun.b > 0.0)
        c += vSun * (uShadowsOn ? texture(uShadowMap, vec3(vShadow.xy, min(vShadow.z, 1.0))) : 1.0);
    // The haze lies along the ground: what is far across it fades, what lies below a camera high
    // up does not.
    float d = max(distance(vWorld.xz, uCamera.xz) - uHaze.x, 0.0);
    fragColor = vec4(mix(c, uHazeColour, 1.0 - exp(-d * uHaze.y)), vAlpha);
})";
const char* const kShadowVertex = R"(
uniform mat4 uLightViewProj;
void main() {
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    vec3 p = aPos * iCapsule.x + vec3(0.0, aSide * iCapsule.y, 0.0);
    gl_Position = uLightViewProj * model * vec4(p, 1.0);
})";
const char* const kShadowFragment = R"(#version 330 core
void main() {})";
// The sky: one triangle over the whole window at the far plane, so it fills only what nothing else
// covered. Each corner carries the way from the eye through it; the sky's colour goes from the
// horizon's haze up to the zenith's blue, with the sun's disc and its glare.
const char* const kSkyVertex = R"(#version 330 core
uniform mat4 uInvViewProj;
uniform vec3 uCamera;
out vec3 vWay;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vec4 far = uInvViewProj * vec4(p, 1.0, 1.0);
    vWay = far.xyz / far.w - uCamera;
    gl_Position = vec4(p, 1.0, 1.0);
})";
const char* const kSkyFragment = R"(#version 330 core
in vec3 vWay;
uniform vec3 uSun;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uSunColour;
out vec4 fragColor;
void main() {
    vec3 d = normalize(vWay);
    vec3 c = mix(uHorizon, uZenith, sqrt(clamp(d.y, 0.0, 1.0)));
    float s = max(dot(d, uSun), 0.0);
    c += uSunColour * (smoothstep(0.9993, 0.9996, s) + pow(s, 16.0) * 0.22);
    fragColor = vec4(min(c, vec3(1.0)), 1.0);
})";
const char* const kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProj;
out vec4 vColor;
void main() {
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPos, 1.0);
})";
const char* const kLineFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; })";

GLuint compile(GLenum kind, const std::string& source) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("viewer shader does not compile: ") + log);
    }
    return s;
}

GLuint link(const std::string& vertex, const std::string& fragment) {
    GLuint p = glCreateProgram();
    GLuint v = compile(GL_VERTEX_SHADER, vertex), f = compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) throw std::runtime_error("viewer shader program does not link");
    return p;
}

void uniform(GLint at, Vec3 v) { glUniform3f(at, v.x, v.y, v.z); }
void uniform(GLint at, Color c, float scale = 1.f) { glUniform3f(at, c.r * scale, c.g * scale, c.b * scale); }

/// How many pixels across the screen a thing `reach` metres from its middle to its edge spans at
/// `distance` metres.
float pixelsAcross(const ViewCamera& camera, float reach, float distance) {
    const float focal = float(camera.height) * 0.5f / std::tan(camera.fieldOfView * 0.5f * float(std::numbers::pi) / 180.f);
    return 2.f * reach * focal / std::max(distance, 0.01f);
}

/// The middle of a solid and how far it reaches from it.
float reachOf(const Solid& s) {
    const auto& m = s.model;
    const float lx = std::sqrt(m.at(0, 0) * m.at(0, 0) + m.at(1, 0) * m.at(1, 0) + m.at(2, 0) * m.at(2, 0));
    const float ly = std::sqrt(m.at(0, 1) * m.at(0, 1) + m.at(1, 1) * m.at(1, 1) + m.at(2, 1) * m.at(2, 1));
    const float lz = std::sqrt(m.at(0, 2) * m.at(0, 2) + m.at(1, 2) * m.at(1, 2) + m.at(2, 2) * m.at(2, 2));
    switch (s.mesh) {
        case Solid::Mesh::Sphere:
        case Solid::Mesh::Dome: return std::max({lx, ly, lz});
        case Solid::Mesh::Capsule: return s.radius + s.halfLength;
        default: return 0.5f * std::sqrt(lx * lx + ly * ly + lz * lz);
    }
}

/// The six planes of what a view projection takes in (the clip space's sides), pointing inwards.
struct Planes {
    std::array<std::array<float, 4>, 6> p{};
    explicit Planes(const Mat4& m) {
        for (int i = 0; i < 3; ++i)
            for (int sign : {1, -1}) {
                auto& q = p[size_t(i * 2 + (sign < 0))];
                for (int c = 0; c < 4; ++c) q[size_t(c)] = m.at(3, c) + float(sign) * m.at(i, c);
                const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
                if (l > 1e-12f)
                    for (float& v : q) v /= l;
            }
    }
    /// Whether a ball at `c` of radius `r` lies at least partly inside.
    bool holds(Vec3 c, float r) const {
        for (const auto& q : p)
            if (q[0] * c.x + q[1] * c.y + q[2] * c.z + q[3] < -r) return false;
        return true;
    }
};

constexpr int kInstanceFloats = 16 + 4 + 2 + 1;

void appendInstance(std::vector<float>& out, const Solid& s) {
    out.insert(out.end(), s.model.m.begin(), s.model.m.end());
    const bool capsule = s.mesh == Solid::Mesh::Capsule;
    out.insert(out.end(), {s.color.r, s.color.g, s.color.b, s.color.a, capsule ? s.radius : 1.f, capsule ? s.halfLength : 0.f,
                           std::clamp(s.emissive, 0.f, 1.f)});
}

bool seeThrough(const Solid& s) { return s.color.a < 1.f; }

Mat4 orthographic(float l, float r, float b, float t, float n, float f) {
    Mat4 m;
    m.at(0, 0) = 2.f / (r - l), m.at(0, 3) = -(r + l) / (r - l);
    m.at(1, 1) = 2.f / (t - b), m.at(1, 3) = -(t + b) / (t - b);
    m.at(2, 2) = -2.f / (f - n), m.at(2, 3) = -(f + n) / (f - n);
    return m;
}

/// The inverse of a perspective view projection (for the sky's ways through the window's corners).
Mat4 inverse(const Mat4& a) {
    const auto& m = a.m;
    std::array<float, 16> inv{};
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    Mat4 out;
    const float s = std::fabs(det) > 1e-20f ? 1.f / det : 0.f;
    for (size_t i = 0; i < 16; ++i) out.m[i] = inv[i] * s;
    return out;
}

// Capsules shorter than these on the screen get the coarser meshes: the software renderer pays per
// triangle, and a few pixels show no roundness.
constexpr float kNearCapsulePixels = 90.f;
constexpr float kFarCapsulePixels = 24.f;
constexpr float kNearSpherePixels = 60.f;
constexpr float kFarSpherePixels = 16.f;
// The shadow map's depth runs this far towards the sun and away from it around the ground in view.
constexpr float kShadowDepth = 250.f;

}  // namespace

Renderer::Renderer() {
    solidProgram_ = link(std::string(kInstanceInputs) + kSolidVertex, kSolidFragment);
    shadowProgram_ = link(std::string(kInstanceInputs) + kShadowVertex, kShadowFragment);
    skyProgram_ = link(kSkyVertex, kSkyFragment);
    lineProgram_ = link(kLineVertex, kLineFragment);
    auto at = [&](const char* name) { return glGetUniformLocation(solidProgram_, name); };
    solidU_.viewProj = at("uViewProj"), solidU_.lightViewProj = at("uLightViewProj"), solidU_.sun = at("uSun");
    solidU_.sunColour = at("uSunColour"), solidU_.skyAmbient = at("uSkyAmbient"), solidU_.groundAmbient = at("uGroundAmbient");
    solidU_.camera = at("uCamera"), solidU_.haze = at("uHaze"), solidU_.hazeColour = at("uHazeColour");
    solidU_.shadowMap = at("uShadowMap"), solidU_.shadowBias = at("uShadowBias"), solidU_.shadowsOn = at("uShadowsOn");
    shadowViewProj_ = glGetUniformLocation(shadowProgram_, "uLightViewProj");
    skyInvViewProj_ = glGetUniformLocation(skyProgram_, "uInvViewProj");
    skyCamera_ = glGetUniformLocation(skyProgram_, "uCamera");
    skySun_ = glGetUniformLocation(skyProgram_, "uSun");
    skyZenith_ = glGetUniformLocation(skyProgram_, "uZenith");
    skyHorizon_ = glGetUniformLocation(skyProgram_, "uHorizon");
    skySunColour_ = glGetUniformLocation(skyProgram_, "uSunColour");
    lineViewProj_ = glGetUniformLocation(lineProgram_, "uViewProj");

    const MeshData data[kMeshKinds] = {boxMesh(),
                                       sphereMesh(10, 16, false),
                                       sphereMesh(6, 10, false),
                                       sphereMesh(4, 6, false),
                                       sphereMesh(8, 14, true),
                                       sphereMesh(4, 8, true),
                                       sphereMesh(2, 5, true),
                                       cylinderMesh(12),
                                       coneMesh(12),
                                       wedgeMesh(),
                                       domeMesh(6, 16)};
    for (int k = 0; k < kMeshKinds; ++k) {
        MeshSet& m = meshes_[size_t(k)];
        m.geometry = makeGeometry(data[k]);
        makeBatch(m.geometry, m.main);
        makeBatch(m.geometry, m.shadow);
        makeBatch(m.geometry, m.blended);
    }

    // The shadow map: depth only, compared in the lookup (with the four nearest texels blended),
    // everything outside it lit.
    glGenTextures(1, &shadowMap_);
    glBindTexture(GL_TEXTURE_2D, shadowMap_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, sky::kShadowTexels, sky::kShadowTexels, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float border[4] = {1.f, 1.f, 1.f, 1.f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &shadowFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap_, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) throw std::runtime_error("viewer shadow map framebuffer is not complete");
    glGenVertexArrays(1, &emptyVao_);

    glGenVertexArrays(1, &lineVao_);
    glGenBuffers(1, &lineBuffer_);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineBuffer_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 7 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 7 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);
}

Renderer::~Renderer() {
    for (MeshSet& m : meshes_) {
        for (Batch* b : {&m.main, &m.shadow, &m.blended}) {
            glDeleteVertexArrays(1, &b->vao);
            glDeleteBuffers(1, &b->instances);
        }
        glDeleteBuffers(1, &m.geometry.vertices);
        glDeleteBuffers(1, &m.geometry.indices);
    }
    glDeleteFramebuffers(1, &shadowFbo_);
    glDeleteTextures(1, &shadowMap_);
    glDeleteVertexArrays(1, &emptyVao_);
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteBuffers(1, &lineBuffer_);
    for (GLuint p : {solidProgram_, shadowProgram_, skyProgram_, lineProgram_}) glDeleteProgram(p);
}

void Renderer::upload(const std::vector<float>& data, size_t& capacityBytes) {
    // The buffer bound to GL_ARRAY_BUFFER keeps its storage from frame to frame; it is made anew
    // (twice the size) only when the data outgrows it.
    const size_t bytes = data.size() * sizeof(float);
    if (bytes > capacityBytes) {
        capacityBytes = std::max(bytes, capacityBytes * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacityBytes), nullptr, GL_DYNAMIC_DRAW);
    }
    if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data.data());
}

Renderer::Geometry Renderer::makeGeometry(const MeshData& mesh) {
    Geometry g;
    glGenBuffers(1, &g.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, g.vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(float)), mesh.vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &g.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(uint32_t)), mesh.indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    g.indexCount = GLsizei(mesh.indices.size());
    return g;
}

void Renderer::makeBatch(const Geometry& g, Batch& b) {
    glGenVertexArrays(1, &b.vao);
    glBindVertexArray(b.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vertices);
    const GLsizei stride = MeshData::kFloatsPerVertex * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indices);
    // The instance attributes come from the batch's own instance buffer, which only grows.
    glGenBuffers(1, &b.instances);
    glBindBuffer(GL_ARRAY_BUFFER, b.instances);
    const GLsizei istride = kInstanceFloats * sizeof(float);
    for (int c = 0; c < 4; ++c) {
        glEnableVertexAttribArray(GLuint(3 + c));
        glVertexAttribPointer(GLuint(3 + c), 4, GL_FLOAT, GL_FALSE, istride, reinterpret_cast<void*>(size_t(c) * 4 * sizeof(float)));
        glVertexAttribDivisor(GLuint(3 + c), 1);
    }
    const std::pair<int, int> rest[3] = {{4, 16}, {2, 20}, {1, 22}};  // colour, capsule, emissive: size, offset
    for (int i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(GLuint(7 + i));
        glVertexAttribPointer(GLuint(7 + i), rest[i].first, GL_FLOAT, GL_FALSE, istride,
                              reinterpret_cast<void*>(size_t(rest[i].second) * sizeof(float)));
        glVertexAttribDivisor(GLuint(7 + i), 1);
    }
    glBindVertexArray(0);
}

void Renderer::fill(Batch& b) {
    b.count = GLsizei(b.data.size() / kInstanceFloats);
    if (b.count == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, b.instances);
    upload(b.data, b.bytes);
}

void Renderer::drawBatch(const Geometry& g, const Batch& b) {
    if (b.count == 0) return;
    glBindVertexArray(b.vao);
    glDrawElementsInstanced(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, nullptr, b.count);
    ++drawCalls_;
}

Renderer::MeshKind Renderer::kindOf(const ViewCamera& camera, const Solid& s, float reach) const {
    switch (s.mesh) {
        case Solid::Mesh::Box: return kBox;
        case Solid::Mesh::Cylinder: return kCylinder;
        case Solid::Mesh::Cone: return kCone;
        case Solid::Mesh::Wedge: return kWedge;
        case Solid::Mesh::Dome: return kDome;
        case Solid::Mesh::Sphere:
        case Solid::Mesh::Capsule: break;
    }
    // Round things get their mesh by how big they are on the screen: the software renderer pays
    // per triangle, and a few pixels show no roundness.
    const Vec3 at{s.model.at(0, 3), s.model.at(1, 3), s.model.at(2, 3)};
    const float pixels = pixelsAcross(camera, reach, (at - camera.position).length());
    if (s.mesh == Solid::Mesh::Sphere) return pixels >= kNearSpherePixels ? kSphere : pixels >= kFarSpherePixels ? kFarSphere : kTinySphere;
    return pixels >= kNearCapsulePixels ? kCapsule : pixels >= kFarCapsulePixels ? kFarCapsule : kTinyCapsule;
}

void Renderer::fitShadow(const ViewCamera& camera) {
    // What the camera looks at: where its view meets the ground, at most a little over half the
    // map's reach ahead; the square of the map is centred there.
    const Vec3 f = camera.forward();
    float ahead = sky::kShadowReach * 0.55f;
    if (f.y < -0.01f && camera.position.y > 0.f) ahead = std::min(ahead, camera.position.y / -f.y);
    Vec3 focus = camera.position + f * ahead;
    focus.y = 0.f;
    const Vec3 sun = sky::sunDirection();
    ViewCamera light;
    light.position = focus;
    light.rotation = Quat::lookRotation(-sun, Vec3::forward());
    const Mat4 view = light.view();
    // The square moves in whole texels, so the shadows' edges stand still as the camera moves.
    const float texel = 2.f * sky::kShadowReach / float(sky::kShadowTexels);
    const auto c = view.apply(focus.x, focus.y, focus.z, 1.f);
    const float cx = std::round(c[0] / texel) * texel, cy = std::round(c[1] / texel) * texel;
    const float r = sky::kShadowReach;
    lightViewProj_ = orthographic(cx - r, cx + r, cy - r, cy + r, -kShadowDepth, kShadowDepth) * view;
}

void Renderer::drawShadowMap() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glViewport(0, 0, sky::kShadowTexels, sky::kShadowTexels);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUseProgram(shadowProgram_);
    glUniformMatrix4fv(shadowViewProj_, 1, GL_FALSE, lightViewProj_.m.data());
    // The faces turned away from the sun go into the map: a lit face is never behind itself.
    glCullFace(GL_FRONT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.f);
    for (MeshSet& m : meshes_) drawBatch(m.geometry, m.shadow);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glCullFace(GL_BACK);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void Renderer::draw(const ViewCamera& camera, const std::vector<Solid>& solids, const std::vector<Line>& lines, const FixedSolids* fixed) {
    drawCalls_ = 0;
    glViewport(0, 0, camera.width, camera.height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // Every mesh is closed: the faces turned away are never set up or filled. (The world's axes
    // are left-handed, so the faces seen turn clockwise on the screen.)
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);

    fitShadow(camera);
    const Planes view(camera.viewProjection()), sunView(lightViewProj_);
    for (MeshSet& m : meshes_) m.main.data.clear(), m.shadow.data.clear(), m.blended.data.clear();
    auto add = [&](const Solid& s) {
        const Vec3 at{s.model.at(0, 3), s.model.at(1, 3), s.model.at(2, 3)};
        const float reach = reachOf(s);
        const bool seen = view.holds(at, reach);
        if (seeThrough(s)) {
            if (seen) appendInstance(meshes_[size_t(kindOf(camera, s, reach))].blended.data, s);
            return;
        }
        if (seen) appendInstance(meshes_[size_t(kindOf(camera, s, reach))].main.data, s);
        if (shadows_ && s.castsShadow && sunView.holds(at, reach)) {
            // The sun's view takes the coarser round meshes: a shadow shows no facets.
            MeshKind k = kindOf(camera, s, reach);
            if (k == kSphere) k = kFarSphere;
            if (k == kCapsule) k = kFarCapsule;
            appendInstance(meshes_[size_t(k)].shadow.data, s);
        }
    };
    // The frame's own solids first (characters stand in front of most buildings, so the depth test
    // spares their pixels), then the places last first: a place lists its big bodies (the ground, a
    // building's walls) before what lies on them (streets, markings, windows), so drawn backwards
    // each pixel is mostly filled once and the depth test turns away what lies beneath.
    for (const Solid& s : solids) add(s);
    if (fixed)
        for (auto it = fixed->solids.rbegin(); it != fixed->solids.rend(); ++it) add(*it);
    for (MeshSet& m : meshes_) fill(m.main), fill(m.shadow), fill(m.blended);
    if (shadows_) drawShadowMap();

    glClearColor(sky::kHorizon.r, sky::kHorizon.g, sky::kHorizon.b, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Mat4 vp = camera.viewProjection();
    const Vec3 sun = sky::sunDirection();
    glUseProgram(solidProgram_);
    glUniformMatrix4fv(solidU_.viewProj, 1, GL_FALSE, vp.m.data());
    glUniformMatrix4fv(solidU_.lightViewProj, 1, GL_FALSE, lightViewProj_.m.data());
    uniform(solidU_.sun, sun);
    uniform(solidU_.sunColour, sky::kSun, sky::kSunStrength);
    uniform(solidU_.skyAmbient, sky::kSkyAmbient);
    uniform(solidU_.groundAmbient, sky::kGroundAmbient);
    uniform(solidU_.camera, camera.position);
    glUniform2f(solidU_.haze, sky::kHazeStart, sky::kHazeDensity);
    uniform(solidU_.hazeColour, sky::kHorizon);
    // The sample moves off the surface by a texel and a half along its normal, so that a lit face
    // does not shade itself.
    glUniform1f(solidU_.shadowBias, 1.5f * 2.f * sky::kShadowReach / float(sky::kShadowTexels));
    glUniform1i(solidU_.shadowsOn, shadows_ ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadowMap_);
    glUniform1i(solidU_.shadowMap, 0);
    for (MeshSet& m : meshes_) drawBatch(m.geometry, m.main);

    // The sky, where nothing else is.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glUseProgram(skyProgram_);
    const Mat4 inv = inverse(vp);
    glUniformMatrix4fv(skyInvViewProj_, 1, GL_FALSE, inv.m.data());
    uniform(skyCamera_, camera.position);
    uniform(skySun_, sun);
    uniform(skyZenith_, sky::kZenith);
    uniform(skyHorizon_, sky::kHorizon);
    uniform(skySunColour_, sky::kSun);
    glBindVertexArray(emptyVao_);
    glDisable(GL_CULL_FACE);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++drawCalls_;
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LESS);

    // See-through solids over everything solid, writing no depth.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(solidProgram_);
    for (MeshSet& m : meshes_) drawBatch(m.geometry, m.blended);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);

    lineData_.clear();
    for (const Line& l : lines) {
        lineData_.insert(lineData_.end(), {l.a.x, l.a.y, l.a.z, l.color.r, l.color.g, l.color.b, l.color.a});
        lineData_.insert(lineData_.end(), {l.b.x, l.b.y, l.b.z, l.color.r, l.color.g, l.color.b, l.color.a});
    }
    if (!lineData_.empty()) {
        glUseProgram(lineProgram_);
        glUniformMatrix4fv(lineViewProj_, 1, GL_FALSE, vp.m.data());
        glBindVertexArray(lineVao_);
        glBindBuffer(GL_ARRAY_BUFFER, lineBuffer_);
        upload(lineData_, lineBytes_);
        glDrawArrays(GL_LINES, 0, GLsizei(lineData_.size() / 7));
        ++drawCalls_;
    }
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

}  // namespace vm::viewer
