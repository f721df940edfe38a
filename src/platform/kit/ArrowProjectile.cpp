/*
 * Moves the arrow one fixed step at a time, casting a ray along the whole step so that a fast
 * arrow cannot skip a thin collider. With neither flag set the arrow flies; stuck alone makes it
 * rest, and falling overrides stuck until a landing sets stuck again. The lifetime counts from the
 * latest enable.
 */
#include "platform/kit/ArrowProjectile.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/PlayerController.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"

namespace vm {

VM_REGISTER(ArrowProjectile)
void ArrowProjectile::describe(TypeBuilder<ArrowProjectile>& t) {
    t.field("velocity", &ArrowProjectile::velocity)
        .field("damage", &ArrowProjectile::damage).range(0, 1000000)
        .field("gravity", &ArrowProjectile::gravity).range(-1000, 1000)
        .field("lifetime", &ArrowProjectile::lifetime).range(0, 86400)
        .field("hitMask", &ArrowProjectile::hitMask).range(-2147483648, 2147483647)
        .field("falling", &ArrowProjectile::falling)
        .field("stuck", &ArrowProjectile::stuck)
        .field("owner", &ArrowProjectile::owner);
}

void ArrowProjectile::onEnabled() { launched_ = engine().gameTime(); }

// Triggers, the arrow's own subtree and the owner's subtree never stop it. Without an owner only
// the first two apply.
bool ArrowProjectile::ignored(const Collider& c) const {
    if (c.isTrigger || &c.object() == &object() || c.object().node().isChildOf(node())) return true;
    return owner && (&c.object() == owner.get() || c.object().node().isChildOf(owner->node()));
}

void ArrowProjectile::onFixedStep() {
    if (stuck && !falling) return;
    const float dt = engine().deltaTime();
    // A lifetime of 0 means no limit, and a stuck arrow is exempt.
    if (!stuck && lifetime > 0.f && engine().gameTime() - launched_ > lifetime) {
        engine().destroy(object());
        return;
    }
    if (falling) velocity = Vec3{0.f, velocity.y, 0.f};
    // Gravity applies before the move: from rest, 9.81 over 0.02 s gives -0.196 m/s, so this step
    // already drops about 4 mm.
    velocity.y -= gravity * dt;
    const Vec3 from = node().position();
    const Vec3 step = velocity * dt;
    const float len = step.length();
    const Physics* physics = engine().service<Physics>();
    // The length check also keeps step / len from dividing by zero.
    if (physics && len > 1e-6f) {
        for (const RayHit& hit : physics->raycastAll(from, step / len, len, hitMask)) {
            if (!hit.collider || ignored(*hit.collider)) continue;
            node().setPosition(hit.point);
            if (falling) {  // landed: it lies where it fell
                falling = false;
                stuck = true;
                velocity = Vec3{};
                return;
            }
            stuck = true;
            node().setParent(&hit.collider->object().node());
            // As a trigger, the box is passed over by other arrows through ignored().
            if (auto* box = object().get<BoxCollider>()) box->isTrigger = true;
            DamageHit d{damage, hit.point, step / len, owner.get(), owner && owner->get<PlayerController>(), false, &object()};
            if (auto* r = hit.collider->object().getInParent<DamageReceiver>()) r->ApplyDamage(d);
            velocity = Vec3{};
            return;
        }
    }
    node().setPosition(from + step);
    if (len > 1e-6f && !falling) node().setRotation(Quat::lookRotation(step / len));
}

}  // namespace vm
