#pragma once
// Colliders are behaviours of scene objects; their object's layer and tag are what queries and
// handlers see. The behaviour's enabled flag is the collider's enabled flag. A collider without a
// body on its object or an ancestor is static; with one, it joins that body.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class Body;

enum class ColliderShape { Box, Sphere, Capsule };

class Collider : public Behaviour {
    VM_BEHAVIOUR(Collider, Behaviour)

public:
    /// A trigger volume reports enter/exit instead of pushing things apart.
    bool isTrigger = false;
    /// Offset of the shape's centre from the node, in the node's local space (metres).
    Vec3 center{};

    virtual ColliderShape shape() const = 0;
    /// The body this collider belongs to (on its object or the nearest ancestor), or null when static.
    Body* attachedBody() const;
    /// World-space axis-aligned bounds of the shape.
    void worldBounds(Vec3& min, Vec3& max) const;
};

/// A box of `size` metres (before the node's scale).
class BoxCollider : public Collider {
    VM_BEHAVIOUR(BoxCollider, Collider)

public:
    Vec3 size = Vec3::one();
    ColliderShape shape() const override { return ColliderShape::Box; }
};

class SphereCollider : public Collider {
    VM_BEHAVIOUR(SphereCollider, Collider)

public:
    float radius = 0.5f;
    ColliderShape shape() const override { return ColliderShape::Sphere; }
};

/// A vertical capsule: total `height` in metres including the two caps of `radius`.
class CapsuleCollider : public Collider {
    VM_BEHAVIOUR(CapsuleCollider, Collider)

public:
    float radius = 0.5f;
    float height = 2.f;
    ColliderShape shape() const override { return ColliderShape::Capsule; }
};

/// One point where two colliders touch.
struct ContactPoint {
    Vec3 point;
    Vec3 normal;  // pointing from the other collider towards this one
    float separation = 0.f;
};

/// What a behaviour is told when one of its colliders starts touching another.
struct Contact {
    Collider* collider = nullptr;  // ours
    Collider* other = nullptr;
    std::vector<ContactPoint> points;
    Vec3 relativeVelocity{};
};

}  // namespace vm
