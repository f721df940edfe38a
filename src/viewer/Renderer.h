#pragma once
// Draws the gathered world with OpenGL 3.3 core: one instanced draw per unit mesh (box, sphere,
// capsules by their size on the screen: near, far and tiny) with a directional light, the faces
// turned away culled, and one draw of all lines. Solids that shine by themselves skip the light;
// see-through ones (alpha below 1) are drawn in a second pass over the rest, again one draw per
// mesh. A thousand NPC capsules are at most three draw calls. Needs a current GL context; made
// after the window.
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
        GLuint vao = 0, vertices = 0, indices = 0, instances = 0;
        GLsizei indexCount = 0;
        size_t instanceBytes = 0;  // the instance buffer's storage
    };
    Mesh makeMesh(const std::vector<float>& vertices, const std::vector<uint32_t>& indices);
    void drawInstances(Mesh& mesh, const std::vector<float>& instances);
    static void upload(const std::vector<float>& data, size_t& capacityBytes);

    GLuint solidProgram_ = 0, lineProgram_ = 0;
    GLint solidViewProj_ = -1, solidLight_ = -1, lineViewProj_ = -1;
    Mesh box_, sphere_, capsule_, farCapsule_, tinyCapsule_;
    GLuint lineVao_ = 0, lineBuffer_ = 0;
    size_t lineBytes_ = 0;
    std::vector<float> boxes_, spheres_, capsules_, farCapsules_, tinyCapsules_, lineData_;
    int drawCalls_ = 0;
};

}  // namespace vm::viewer
