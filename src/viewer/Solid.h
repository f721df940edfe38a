#pragma once
// What the renderer draws: instances of a few unit meshes and coloured lines, in world
// coordinates. Everything in the world (places, characters, things, effects) is built of these.
#include "platform/core/Math.h"
#include "viewer/ViewMath.h"

namespace vm::viewer {

/// One instance of a unit mesh: boxes span -0.5..0.5, spheres have radius 1, capsules are a
/// sphere of `radius` split at its equator and pulled `halfLength` apart along y; cylinders, cones
/// and wedges (gable roofs) fill the -0.5..0.5 box round the y axis (see UnitMeshes.h), domes are
/// the upper half of the radius-1 sphere, seen from outside and inside.
struct Solid {
    enum class Mesh { Box, Sphere, Capsule, Cylinder, Cone, Wedge, Dome };
    Mesh mesh = Mesh::Box;
    Mat4 model;  // rotation and translation (and scale for every mesh but capsules)
    float radius = 1.f, halfLength = 0.f;
    /// Alpha below 1: see-through, drawn after everything solid and writing no depth.
    Color color;
    /// 0: lit by the sun and the sky; 1: shines with its own colour whatever the light (flashes,
    /// beams, sparks, lamps, a glowing frame); in between mixes the two.
    float emissive = 0.f;
    /// Whether it darkens what lies behind it from the sun (flat things on the ground need not).
    bool castsShadow = true;
};

struct Line {
    Vec3 a, b;
    Color color;
};

}  // namespace vm::viewer
