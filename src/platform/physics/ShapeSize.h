#pragma once
// The size of a collider's shape in world metres, after its node's scale: shared by the world
// bounds and by the physics world's shapes so that both always agree.
#include "platform/physics/Collider.h"

namespace vm::physics {

/// Smallest half extent or radius a shape gets (metres); a zero-sized shape would break the
/// distance queries.
constexpr float kMinExtent = 1e-3f;

struct ShapeSize {
    ColliderShape kind = ColliderShape::Box;
    Vec3 halfExtents{};       // box
    float radius = 0.f;       // sphere, capsule
    float halfSegment = 0.f;  // capsule: half the distance between its cap centres
};

/// The collider's shape scaled by `lossyScale` (sign ignored).
ShapeSize shapeSize(const Collider& c, Vec3 lossyScale);

}  // namespace vm::physics
