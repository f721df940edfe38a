/*
 * Reports a player walker's entry and exit to the walker itself, which keeps the count of volumes.
 */
#include "platform/kit/WaterZone.h"

#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(WaterZone)
void WaterZone::describe(TypeBuilder<WaterZone>&) {}

void WaterZone::onVolumeEnter(Collider& other) {
    // Only the body capsule counts, so the lean collider cannot add a second entry.
    if (PlayerWalker* w = other.object().getInParent<PlayerWalker>(); w && &other == w->capsule.get()) w->enterWater();
}

void WaterZone::onVolumeExit(Collider& other) {
    if (PlayerWalker* w = other.object().getInParent<PlayerWalker>(); w && &other == w->capsule.get()) w->leaveWater();
}

}  // namespace vm
