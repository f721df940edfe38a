#pragma once
// Colliders are behaviours of scene objects; their object's layer and tag are what queries and
// handlers see. The behaviour's enabled flag is the collider's enabled flag: a disabled collider, or
// one on an inactive object, is out of the world. A collider without a body on its object or an
// ancestor is static; with one, it joins that body (the nearest one) and moves with it.
//
// The shape fields may be changed at any time; the world picks the change up at the next physics
// step (or Physics::syncTransforms()).
#include <cstdint>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class Body;
class Physics;
struct PhysicsOps;

enum class ColliderShape { Box, Sphere, Capsule };

class Collider : public Behaviour {
    VM_BEHAVIOUR(Collider, Behaviour)
    friend class Physics;
    friend struct PhysicsOps;

public:
    /// A trigger volume reports enter/exit instead of pushing things apart.
    bool isTrigger = false;
    /// Offset of the shape's centre from the node, in the node's local space (metres, before scale).
    Vec3 center{};

    virtual ColliderShape shape() const = 0;
    /// The body this collider belongs to (on its object or the nearest ancestor), or null when static.
    /// While the collider is in a world this is the body the world moves it with.
    Body* attachedBody() const;
    /// World-space axis-aligned bounds of the shape, with the node's scale and rotation applied.
    /// Computed from the placement node, so it is right with or without a physics world.
    void worldBounds(Vec3& min, Vec3& max) const;
    /// World position of the shape's centre.
    Vec3 worldCenter() const;
    /// True while the collider is part of a physics world (enabled, active, and a world exists).
    bool isInWorld() const { return slot_ >= 0; }

    void onEnabled() final;
    void onDisabled() final;

private:
    Physics* physics_ = nullptr;
    int32_t slot_ = -1;
};

/// A box of `size` metres (before the node's scale).
class BoxCollider : public Collider {
    VM_BEHAVIOUR(BoxCollider, Collider)

public:
    Vec3 size = Vec3::one();
    ColliderShape shape() const override { return ColliderShape::Box; }
};

/// A sphere of `radius` metres; the node's largest scale axis scales it.
class SphereCollider : public Collider {
    VM_BEHAVIOUR(SphereCollider, Collider)

public:
    float radius = 0.5f;
    ColliderShape shape() const override { return ColliderShape::Sphere; }
};

/// A vertical capsule: total `height` in metres including the two caps of `radius`. The node's Y
/// scale scales the height, the larger of its X and Z scales the radius; a height below two radii
/// makes a sphere.
class CapsuleCollider : public Collider {
    VM_BEHAVIOUR(CapsuleCollider, Collider)

public:
    float radius = 0.5f;
    float height = 2.f;
    ColliderShape shape() const override { return ColliderShape::Capsule; }
};

/// One point where two colliders touch.
struct ContactPoint {
    Vec3 point;   // world position on the other collider's surface
    Vec3 normal;  // unit, pointing from the other collider towards this one
    float separation = 0.f;  // metres between the surfaces; negative when they overlap
};

/// What a behaviour is told when one of its colliders starts touching another.
struct Contact {
    Collider* collider = nullptr;  // ours
    Collider* other = nullptr;
    std::vector<ContactPoint> points;
    /// Our body's velocity minus the other's (m/s), just before the step in which they touched.
    Vec3 relativeVelocity{};
};

}  // namespace vm
