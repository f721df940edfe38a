#pragma once
// Draws the gathered world with OpenGL 3.3 core: one instanced draw per unit mesh (box, sphere,
// capsule near, capsule far and coarse) with a directional light, and one draw of all lines. A
// thousand NPC capsules are two draw calls. Needs a current GL context; made after the window.
#include <cstdint>
#include <vector>

#include "viewer/Gl.h"
#include "viewer/ViewMath.h"
#include "viewer/WorldScene.h"

namespace vm::viewer {

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Clears to the sky and draws the solids and lines as seen by `camera`.
    void draw(const ViewCamera& camera, const std::vector<Solid>& solids, const std::vector<Line>& lines);

    /// Draw calls of the last draw (tests and the benchmark check the instancing).
    int drawCalls() const { return drawCalls_; }

private:
    struct Mesh {
        GLuint vao = 0, vertices = 0, indices = 0;
        GLsizei indexCount = 0;
    };
    Mesh makeMesh(const std::vector<float>& vertices, const std::vector<uint32_t>& indices);
    void drawInstances(const Mesh& mesh, const std::vector<float>& instances);

    GLuint solidProgram_ = 0, lineProgram_ = 0;
    GLint solidViewProj_ = -1, solidLight_ = -1, lineViewProj_ = -1;
    Mesh box_, sphere_, capsule_, farCapsule_;
    GLuint instanceBuffer_ = 0;
    GLuint lineVao_ = 0, lineBuffer_ = 0;
    std::vector<float> boxes_, spheres_, capsules_, farCapsules_, lineData_;
    int drawCalls_ = 0;
};

}  // namespace vm::viewer
