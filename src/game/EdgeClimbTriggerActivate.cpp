/*
 * Enables one collider when something enters this volume; nothing here disables it, so further
 * entries just set the same state again.
 */
#include "game/EdgeClimbTriggerActivate.h"

#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(EdgeClimbTriggerActivate)
void EdgeClimbTriggerActivate::describe(TypeBuilder<EdgeClimbTriggerActivate>& t) {
    t.field("triggerToActivate", &EdgeClimbTriggerActivate::triggerToActivate);
}

void EdgeClimbTriggerActivate::onVolumeEnter(Collider& /*other*/) {
    if (BoxCollider* c = triggerToActivate.get()) c->setEnabled(true);
}

}  // namespace vm
