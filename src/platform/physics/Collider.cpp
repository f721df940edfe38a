/*
 * Turns collider fields and node scale into world sizes and bounds, and joins or leaves the
 * physics world as the behaviour is enabled or disabled. shapeSize applies the scale to the
 * fields, and worldBounds adds the node's rotation and position to its result. slot_ is 0 or more
 * only between addCollider and removeCollider; attachedBody reads the world's record during that
 * time and walks up the hierarchy otherwise.
 */
#include "platform/physics/Collider.h"

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Body.h"
#include "platform/physics/Physics.h"
#include "platform/physics/ShapeSize.h"

namespace vm {

VM_REGISTER(Collider)
void Collider::describe(TypeBuilder<Collider>& t) {
    t.field("isTrigger", &Collider::isTrigger).field("center", &Collider::center);
}

VM_REGISTER(BoxCollider)
void BoxCollider::describe(TypeBuilder<BoxCollider>& t) { t.field("size", &BoxCollider::size).positive(); }

VM_REGISTER(SphereCollider)
void SphereCollider::describe(TypeBuilder<SphereCollider>& t) { t.field("radius", &SphereCollider::radius).positive(1000); }

VM_REGISTER(CapsuleCollider)
void CapsuleCollider::describe(TypeBuilder<CapsuleCollider>& t) {
    t.field("radius", &CapsuleCollider::radius).positive(1000).field("height", &CapsuleCollider::height).positive(1000);
}

namespace physics {

// Signs are dropped from scale and fields alike, so a mirrored node gives the same size as a plain
// one, and kMinExtent keeps a zero size or scale from producing a flat or empty shape.
ShapeSize shapeSize(const Collider& c, Vec3 s) {
    Vec3 a{std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
    ShapeSize out;
    out.kind = c.shape();
    switch (out.kind) {
        case ColliderShape::Box: {
            Vec3 size = static_cast<const BoxCollider&>(c).size;
            out.halfExtents = {std::max(std::fabs(size.x) * a.x * 0.5f, kMinExtent),
                               std::max(std::fabs(size.y) * a.y * 0.5f, kMinExtent),
                               std::max(std::fabs(size.z) * a.z * 0.5f, kMinExtent)};
            break;
        }
        case ColliderShape::Sphere:
            out.radius = std::max(std::fabs(static_cast<const SphereCollider&>(c).radius) *
                                      std::max({a.x, a.y, a.z}),
                                  kMinExtent);
            break;
        case ColliderShape::Capsule: {
            const auto& cap = static_cast<const CapsuleCollider&>(c);
            out.radius = std::max(std::fabs(cap.radius) * std::max(a.x, a.z), kMinExtent);
            // Half the height without the caps: radius 0.5 and height 2 at scale (1, 2, 3) give
            // radius 1.5 and halfSegment 2 - 1.5 = 0.5.
            out.halfSegment = std::max(0.f, std::fabs(cap.height) * a.y * 0.5f - out.radius);
            break;
        }
    }
    return out;
}

}  // namespace physics

Body* Collider::attachedBody() const {
    if (physics_ && slot_ >= 0) return physics_->bodyOf(*this);
    // Out of a world: the nearest enabled body on an active object above (or on) this one.
    for (const Placement* p = &node(); p; p = p->parent()) {
        const SceneObject& o = p->object();
        // A disabled body is passed over and the search goes on upwards; a template's body counts
        // even while its object is inactive.
        for (const auto& b : o.behaviours())
            if (auto* body = dynamic_cast<Body*>(b.get());
                body && body->enabled() && (o.activeInHierarchy() || o.isTemplate()))
                return body;
    }
    return nullptr;
}

Vec3 Collider::worldCenter() const { return node().transformPoint(center); }

void Collider::worldBounds(Vec3& min, Vec3& max) const {
    const Placement& n = node();
    physics::ShapeSize size = physics::shapeSize(*this, n.lossyScale());
    Quat r = n.rotation();
    Vec3 c = n.transformPoint(center);
    auto absv = [](Vec3 v) { return Vec3{std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; };
    Vec3 extent;
    switch (size.kind) {
        case ColliderShape::Box:
            // Extent of a rotated box along each world axis: |R| times the half extents.
            extent = absv(r * Vec3::right()) * size.halfExtents.x + absv(r * Vec3::up()) * size.halfExtents.y +
                     absv(r * Vec3::forward()) * size.halfExtents.z;
            break;
        case ColliderShape::Sphere:
            extent = Vec3::one() * size.radius;
            break;
        case ColliderShape::Capsule:
            // The caps reach one radius along every axis, and the turned segment adds its own
            // share: lying along X with halfSegment 0.5 and radius 0.5, the extent is (1, 0.5,
            // 0.5).
            extent = absv(r * Vec3(0.f, size.halfSegment, 0.f)) + Vec3::one() * size.radius;
            break;
    }
    min = c - extent;
    max = c + extent;
}

void Collider::onEnabled() {
    Physics* p = engine().service<Physics>();
    if (!p) {
        Physics::noteMissing(engine());
        return;
    }
    p->addCollider(*this);
}

// removeCollider reports the overlaps that end here before it returns, with slot_ already cleared.
void Collider::onDisabled() {
    if (physics_ && slot_ >= 0) physics_->removeCollider(*this);
}

}  // namespace vm
