/*
 * Applies the pause flag to the body by switching its kinematic setting. apply() runs on enabling
 * and at each fixed step, acting only when pause and frozen_ differ; disabling undoes a freeze.
 */
#include "platform/vehicle/RigidbodyPause.h"

#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Body.h"

namespace vm {

VM_REGISTER(RigidbodyPause)
void RigidbodyPause::describe(TypeBuilder<RigidbodyPause>& t) {
    t.field("pause", &RigidbodyPause::pause).field("body", &RigidbodyPause::body);
}

void RigidbodyPause::onEnabled() {
    if (!body) body = object().get<Body>();
    apply();
}

void RigidbodyPause::apply() {
    Body* b = body.get();
    if (!b) return;
    // The frozen_ check saves the body's setting once; a second save would record the forced true
    // and lose the original.
    if (pause && !frozen_) {
        wasKinematic_ = b->isKinematic;
        b->setVelocity(Vec3{});
        b->isKinematic = true;
        frozen_ = true;
    } else if (!pause && frozen_) {
        b->isKinematic = wasKinematic_;
        frozen_ = false;
    }
}

void RigidbodyPause::onFixedStep() { apply(); }

void RigidbodyPause::onDisabled() {
    if (Body* b = body.get(); b && frozen_) b->isKinematic = wasKinematic_;
    frozen_ = false;
}

}  // namespace vm
