/*
 * Routes a body's motion calls by whether it is in a world: inside one, slot_ picks the Physics
 * record that answers; outside, velocity waits in pendingVelocity_, moves go straight to the node
 * and a sleep request is dropped.
 */
#include "platform/physics/Body.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Physics.h"

namespace vm {

VM_REGISTER(Body)
void Body::describe(TypeBuilder<Body>& t) {
    t.field("mass", &Body::mass).positive(1000000).field("useGravity", &Body::useGravity).field("isKinematic", &Body::isKinematic);
    t.state("velocity", [](const Body& b) { return b.velocity(); });
}

void Body::onEnabled() {
    Physics* p = engine().service<Physics>();
    if (!p) {
        Physics::noteMissing(engine());
        return;
    }
    p->addBody(*this);
}

// removeBody copies the current velocity into pendingVelocity_ before it clears physics_, so a
// dynamic body that is disabled and enabled again carries on at its old linear velocity.
void Body::onDisabled() {
    if (physics_ && slot_ >= 0) physics_->removeBody(*this);
}

Vec3 Body::velocity() const { return isInWorld() ? physics_->bodyVelocity(*this) : pendingVelocity_; }

void Body::setVelocity(Vec3 v) {
    if (isInWorld()) physics_->setBodyVelocity(*this, v, false);
    else pendingVelocity_ = v;
}

void Body::addVelocityChange(Vec3 dv) {
    if (isInWorld()) physics_->setBodyVelocity(*this, dv, true);
    else pendingVelocity_ += dv;
}

void Body::movePosition(Vec3 world) {
    if (isInWorld()) physics_->moveBody(*this, world);
    else node().setPosition(world);
}

void Body::setSleeping(bool asleep) {
    if (isInWorld()) physics_->setBodySleeping(*this, asleep);
}

bool Body::isSleeping() const { return isInWorld() && physics_->bodySleeping(*this); }

}  // namespace vm
