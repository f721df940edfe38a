/*
 * Turns button presses into static events that scene objects listen to without knowing the sender.
 * The events belong to no instance, so handlers outlive this object until they are removed or
 * cleared.
 */
#include "game/EventManager.h"

#include "game/Constants.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(EventManager)
void EventManager::describe(TypeBuilder<EventManager>& t) {
    t.method("CreateCloneByWeapon", &EventManager::CreateCloneByWeapon)
        .templateOnly()  // the scene controller copies what it is handed
        .method("WeaponChangeOnSelection", &EventManager::WeaponChangeOnSelection);
}

void EventManager::CreateCloneByWeapon(SceneObject* obj) { createClone.raise(obj); }

void EventManager::WeaponChangeOnSelection(int wNum) { WeaponChange.raise(wNum); }

void EventManager::onFirstFrame() { Constants::firstFire = false; }

// An event added to the header needs its own line here.
void EventManager::clearAllHandlers() {
    ActiveAi.clear();
    createClone.clear();
    WeaponChange.clear();
    FreezeAllies.clear();
    fly.clear();
    StopMovement.clear();
    ShowAdsInGamePlay.clear();
}

}  // namespace vm
