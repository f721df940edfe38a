#pragma once
// Closed-form geometry on the three collider shapes in world space: where a ray enters a shape,
// and how far apart two shapes are. The world's broadphase finds the candidates; these answer
// exactly and cheaply (a trigger volume only needs to know whether something is inside it).
#include "platform/physics/ShapeSize.h"

namespace vm::physics {

/// A shape placed in the world: centre, unit axes (a capsule runs along axis[1]) and size.
struct WorldShape {
    ColliderShape kind = ColliderShape::Box;
    Vec3 center{};
    Vec3 axis[3] = {Vec3::right(), Vec3::up(), Vec3::forward()};
    Vec3 half{};             // box half extents along the axes
    float radius = 0.f;      // sphere, capsule
    float halfSegment = 0.f; // capsule
};

WorldShape placeShape(const ShapeSize& size, Vec3 center, Quat rotation);

/// Where a ray from `origin` along unit `dir` first enters the shape, within (0, maxT] metres.
/// A ray that starts inside (or on) the shape does not hit it.
bool rayEnter(const WorldShape& s, Vec3 origin, Vec3 dir, float maxT, float& t, Vec3& normal);

/// Distance between the two shapes' surfaces, or a lower bound of it (box against box); zero or
/// less when they touch or overlap.
float separation(const WorldShape& a, const WorldShape& b);

}  // namespace vm::physics
