#pragma once
// Draws the gathered world with OpenGL 3.3 core, in this order: the shadow map (the depth of every
// solid that casts one, seen from the sun, over the ground around what the camera looks at), the
// solid meshes (lit by the sun and the sky per vertex, the sun's share darkened where the shadow map
// says the sun is hidden, hazed with distance), the sky behind them (only where nothing was drawn),
// then the see-through solids and the lines. One instanced draw per unit mesh and pass (box,
// spheres and capsules by their size on the screen: near, far and tiny; cylinder, cone, wedge,
// dome); solids out of the camera's view are left out of its pass, solids out of the shadow map's
// square out of the sun's, and the faces turned away are culled. Needs a current GL context; made
// after the window.
#include <array>
#include <cstdint>
#include <vector>

#include "viewer/Gl.h"
#include "viewer/UnitMeshes.h"
#include "viewer/ViewMath.h"
#include "viewer/WorldScene.h"

namespace vm::viewer {

/// Solids that stay put from frame to frame, with a number that changes whenever they do.
struct FixedSolids {
    std::vector<Solid> solids;
    uint64_t version = 0;
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Draws the solids (those of `fixed` too, when given), the sky and the lines as seen by `camera`.
    void draw(const ViewCamera& camera, const std::vector<Solid>& solids, const std::vector<Line>& lines,
              const FixedSolids* fixed = nullptr);

    /// Shadows on (the default) or off (the benchmark's comparison).
    void setShadows(bool on) { shadows_ = on; }
    bool shadows() const { return shadows_; }
    /// Draw calls of the last draw (tests and the benchmark check the instancing).
    int drawCalls() const { return drawCalls_; }
    /// The sun's view of the last draw: world to the shadow map's clip space.
    const Mat4& lightViewProjection() const { return lightViewProj_; }

private:
    /// A unit mesh's vertices and indices on the GPU.
    struct Geometry {
        GLuint vertices = 0, indices = 0;
        GLsizei indexCount = 0;
    };
    /// Instances of one mesh drawn together in one pass.
    struct Batch {
        GLuint vao = 0, instances = 0;
        size_t bytes = 0;  // the instance buffer's storage
        GLsizei count = 0;
        std::vector<float> data;  // this frame's instances
    };
    enum MeshKind {
        kBox, kSphere, kFarSphere, kTinySphere, kCapsule, kFarCapsule, kTinyCapsule, kCylinder, kCone, kWedge, kDome, kMeshKinds
    };
    struct MeshSet {
        Geometry geometry;
        Batch main, shadow, blended;  // the camera's solid pass, the sun's, the see-through pass
    };

    Geometry makeGeometry(const MeshData& mesh);
    void makeBatch(const Geometry& g, Batch& b);
    void fill(Batch& b);
    void drawBatch(const Geometry& g, const Batch& b);
    MeshKind kindOf(const ViewCamera& camera, const Solid& s, float reach) const;
    void fitShadow(const ViewCamera& camera);
    void drawShadowMap();
    static void upload(const std::vector<float>& data, size_t& capacityBytes);

    GLuint solidProgram_ = 0, shadowProgram_ = 0, skyProgram_ = 0, lineProgram_ = 0;
    struct {
        GLint viewProj = -1, lightViewProj = -1, sun = -1, sunColour = -1, skyAmbient = -1, groundAmbient = -1, camera = -1,
              haze = -1, hazeColour = -1, shadowMap = -1, shadowBias = -1, shadowsOn = -1;
    } solidU_;
    GLint shadowViewProj_ = -1, skyInvViewProj_ = -1, skyCamera_ = -1, skySun_ = -1, skyZenith_ = -1, skyHorizon_ = -1,
          skySunColour_ = -1, lineViewProj_ = -1;
    std::array<MeshSet, kMeshKinds> meshes_;
    GLuint shadowFbo_ = 0, shadowMap_ = 0, emptyVao_ = 0;
    GLuint lineVao_ = 0, lineBuffer_ = 0;
    size_t lineBytes_ = 0;
    std::vector<float> lineData_;
    bool shadows_ = true;
    Mat4 lightViewProj_;
    int drawCalls_ = 0;
};

}  // namespace vm::viewer
