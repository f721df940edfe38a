#include "viewer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace vm::viewer {

namespace {

// Per vertex: position, normal, and for capsules the side of the equator (-1, 0 or +1) that says
// which way the half is pulled. Per instance: the model matrix, colour, radius, half length and how
// much the solid shines by itself (0 lit, 1 its own colour).
const char* const kSolidVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aSide;
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec3 iCapsule;
uniform mat4 uViewProj;
uniform vec3 uLight;
out vec4 vColor;
void main() {
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    vec3 p = aPos * iCapsule.x + vec3(0.0, aSide * iCapsule.y, 0.0);
    // Lit per vertex: the software renderer pays per pixel, and the meshes' faces are flat or
    // finely divided enough.
    float lit = 0.6 + 0.4 * max(dot(normalize(mat3(model) * aNormal), uLight), 0.0);
    vColor = vec4(iColor.rgb * mix(lit, 1.0, iCapsule.z), iColor.a);
    gl_Position = uViewProj * model * vec4(p, 1.0);
})";
const char* const kSolidFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; })";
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

GLuint compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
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

GLuint link(const char* vertex, const char* fragment) {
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

void vertex(std::vector<float>& v, Vec3 p, Vec3 n, float side) {
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, side});
}

/// A latitude-longitude sphere of radius 1 in `rings` bands of `segments` quads; with `split`, the
/// vertices above the equator get side +1 and those below -1 (the equator ring is doubled so the
/// capsule's cylinder joins them).
void sphere(std::vector<float>& v, std::vector<uint32_t>& idx, bool split, int rings, int segments) {
    const float pi = float(std::numbers::pi);
    std::vector<std::pair<float, float>> lats;  // latitude angle, side
    for (int r = 0; r <= rings; ++r) {
        float lat = pi * 0.5f - pi * float(r) / float(rings);
        if (split && r == rings / 2) {
            lats.push_back({lat, 1.f});
            lats.push_back({lat, -1.f});
        } else {
            lats.push_back({lat, split ? (lat > 0 ? 1.f : -1.f) : 0.f});
        }
    }
    for (auto [lat, side] : lats)
        for (int s = 0; s <= segments; ++s) {
            const float lon = 2.f * pi * float(s) / float(segments);
            const Vec3 n{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
            vertex(v, n, n, side);
        }
    const uint32_t row = uint32_t(segments + 1);
    for (uint32_t r = 0; r + 1 < uint32_t(lats.size()); ++r)
        for (uint32_t s = 0; s < uint32_t(segments); ++s) {
            const uint32_t a = r * row + s, b = a + row;
            idx.insert(idx.end(), {a, a + 1, b, a + 1, b + 1, b});  // the same turn as the box's faces
        }
}

void box(std::vector<float>& v, std::vector<uint32_t>& idx) {
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // Two axes across the face.
        const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 w{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        const uint32_t base = uint32_t(v.size() / 7);
        for (int i = 0; i < 4; ++i) {
            const float a = (i & 1) ? 0.5f : -0.5f, b = (i & 2) ? 0.5f : -0.5f;
            vertex(v, n * 0.5f + u * a + w * b, n, 0.f);
        }
        idx.insert(idx.end(), {base, base + 1, base + 2, base + 1, base + 3, base + 2});
    }
}

/// How tall a capsule stands on the screen, in pixels, at `distance` metres.
float pixelsTall(const ViewCamera& camera, const Solid& s, float distance) {
    const float focal = float(camera.height) * 0.5f / std::tan(camera.fieldOfView * 0.5f * float(std::numbers::pi) / 180.f);
    return (2.f * (s.radius + s.halfLength)) * focal / std::max(distance, 0.01f);
}

void appendInstance(std::vector<float>& out, const Solid& s) {
    out.insert(out.end(), s.model.m.begin(), s.model.m.end());
    out.insert(out.end(), {s.color.r, s.color.g, s.color.b, s.color.a, s.radius, s.halfLength, s.emissive});
}

constexpr int kInstanceFloats = 16 + 4 + 3;
// Capsules shorter than these on the screen get the coarser meshes: the software renderer pays per
// triangle, and a few pixels show no roundness.
constexpr float kNearCapsulePixels = 90.f;
constexpr float kFarCapsulePixels = 24.f;

}  // namespace

Renderer::Renderer() {
    solidProgram_ = link(kSolidVertex, kSolidFragment);
    lineProgram_ = link(kLineVertex, kLineFragment);
    solidViewProj_ = glGetUniformLocation(solidProgram_, "uViewProj");
    solidLight_ = glGetUniformLocation(solidProgram_, "uLight");
    lineViewProj_ = glGetUniformLocation(lineProgram_, "uViewProj");
    {
        std::vector<float> v;
        std::vector<uint32_t> i;
        box(v, i);
        box_ = makeMesh(v, i);
    }
    {
        std::vector<float> v;
        std::vector<uint32_t> i;
        sphere(v, i, false, 10, 16);
        sphere_ = makeMesh(v, i);
    }
    {
        std::vector<float> v;
        std::vector<uint32_t> i;
        sphere(v, i, true, 8, 14);
        capsule_ = makeMesh(v, i);
    }
    {
        std::vector<float> v;
        std::vector<uint32_t> i;
        sphere(v, i, true, 4, 8);
        farCapsule_ = makeMesh(v, i);
    }
    {
        std::vector<float> v;
        std::vector<uint32_t> i;
        sphere(v, i, true, 2, 5);
        tinyCapsule_ = makeMesh(v, i);
    }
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
    for (Mesh* m : {&box_, &sphere_, &capsule_, &farCapsule_, &tinyCapsule_}) {
        glDeleteVertexArrays(1, &m->vao);
        glDeleteBuffers(1, &m->vertices);
        glDeleteBuffers(1, &m->indices);
        glDeleteBuffers(1, &m->instances);
    }
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteBuffers(1, &lineBuffer_);
    glDeleteProgram(solidProgram_);
    glDeleteProgram(lineProgram_);
}

void Renderer::upload(const std::vector<float>& data, size_t& capacityBytes) {
    // The buffer bound to GL_ARRAY_BUFFER keeps its storage from frame to frame; it is made anew
    // (twice the size) only when the data outgrows it.
    const size_t bytes = data.size() * sizeof(float);
    if (bytes > capacityBytes) {
        capacityBytes = std::max(bytes, capacityBytes * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacityBytes), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), data.data());
}

Renderer::Mesh Renderer::makeMesh(const std::vector<float>& vertices, const std::vector<uint32_t>& indices) {
    Mesh m;
    glGenVertexArrays(1, &m.vao);
    glBindVertexArray(m.vao);
    glGenBuffers(1, &m.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    const GLsizei stride = 7 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    glGenBuffers(1, &m.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(), GL_STATIC_DRAW);
    m.indexCount = GLsizei(indices.size());
    // The instance attributes come from the mesh's own instance buffer, which only grows.
    glGenBuffers(1, &m.instances);
    glBindBuffer(GL_ARRAY_BUFFER, m.instances);
    const GLsizei istride = kInstanceFloats * sizeof(float);
    for (int c = 0; c < 4; ++c) {
        glEnableVertexAttribArray(GLuint(3 + c));
        glVertexAttribPointer(GLuint(3 + c), 4, GL_FLOAT, GL_FALSE, istride, reinterpret_cast<void*>(size_t(c) * 4 * sizeof(float)));
        glVertexAttribDivisor(GLuint(3 + c), 1);
    }
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, istride, reinterpret_cast<void*>(16 * sizeof(float)));
    glVertexAttribDivisor(7, 1);
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 3, GL_FLOAT, GL_FALSE, istride, reinterpret_cast<void*>(20 * sizeof(float)));
    glVertexAttribDivisor(8, 1);
    glBindVertexArray(0);
    return m;
}

void Renderer::drawInstances(Mesh& mesh, const std::vector<float>& instances) {
    if (instances.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, mesh.instances);
    upload(instances, mesh.instanceBytes);
    glBindVertexArray(mesh.vao);
    glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(instances.size() / kInstanceFloats));
    ++drawCalls_;
}

void Renderer::draw(const ViewCamera& camera, const std::vector<Solid>& solids, const std::vector<Line>& lines) {
    drawCalls_ = 0;
    glViewport(0, 0, camera.width, camera.height);
    glClearColor(kSkyColour.r, kSkyColour.g, kSkyColour.b, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    // Every mesh is closed: the faces turned away are never set up or filled. (The world's axes
    // are left-handed, so the faces seen turn clockwise on the screen.)
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);

    const Mat4 vp = camera.viewProjection();
    glUseProgram(solidProgram_);
    glUniformMatrix4fv(solidViewProj_, 1, GL_FALSE, vp.m.data());
    const Vec3 light = Vec3{0.4f, 0.85f, -0.35f}.normalized();
    glUniform3f(solidLight_, light.x, light.y, light.z);
    // Solid things first, then the see-through ones over them: blended, tested against the depth
    // of what is solid but writing none of their own, so they never hide what lies behind them.
    for (const bool seeThrough : {false, true}) {
        boxes_.clear(), spheres_.clear(), capsules_.clear(), farCapsules_.clear(), tinyCapsules_.clear();
        for (const Solid& s : solids) {
            if ((s.color.a < 1.f) != seeThrough) continue;
            if (s.mesh == Solid::Mesh::Capsule) {
                const Vec3 at{s.model.at(0, 3), s.model.at(1, 3), s.model.at(2, 3)};
                const float tall = pixelsTall(camera, s, (at - camera.position).length());
                appendInstance(tall >= kNearCapsulePixels ? capsules_ : tall >= kFarCapsulePixels ? farCapsules_ : tinyCapsules_, s);
                continue;
            }
            Solid unit = s;
            unit.radius = 1.f, unit.halfLength = 0.f;
            appendInstance(s.mesh == Solid::Mesh::Box ? boxes_ : spheres_, unit);
        }
        if (seeThrough) {
            if (boxes_.empty() && spheres_.empty() && capsules_.empty() && farCapsules_.empty() && tinyCapsules_.empty()) break;
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        // Capsules first: NPCs stand in front of most buildings, so the depth test spares their pixels.
        drawInstances(capsule_, capsules_);
        drawInstances(farCapsule_, farCapsules_);
        drawInstances(tinyCapsule_, tinyCapsules_);
        drawInstances(sphere_, spheres_);
        drawInstances(box_, boxes_);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);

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
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

}  // namespace vm::viewer
