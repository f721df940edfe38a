#pragma once
// The unit meshes every solid is an instance of, built on the processor (no GL here): per vertex
// the position, the normal and, for capsules, the side of the equator (-1, 0 or +1) that says
// which way the half is pulled. Every triangle turns the same way seen from outside (the renderer
// culls the others); the dome has an inside too, so a canopy shows from below.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm::viewer {

struct MeshData {
    static constexpr int kFloatsPerVertex = 7;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    std::size_t vertexCount() const { return vertices.size() / kFloatsPerVertex; }
};

/// -0.5..0.5 on every axis.
MeshData boxMesh();
/// Radius 1 in `rings` bands of `segments` quads; with `capsule`, the vertices above the equator
/// get side +1 and those below -1 (the equator ring doubled, so the capsule's cylinder joins them).
MeshData sphereMesh(int rings, int segments, bool capsule);
/// Radius 0.5 round the y axis, y -0.5..0.5, with both ends closed.
MeshData cylinderMesh(int segments);
/// A base of radius 0.5 at y -0.5, the tip at y +0.5.
MeshData coneMesh(int segments);
/// A gable roof: a triangle across x (base -0.5..0.5 at y -0.5, ridge at x 0, y +0.5), drawn out
/// along z -0.5..0.5.
MeshData wedgeMesh();
/// The upper half of the radius-1 sphere (y 0..1), open below, seen from outside and from inside.
MeshData domeMesh(int rings, int segments);

}  // namespace vm::viewer
