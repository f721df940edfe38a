#include "tools/GameWeaponUnit.h"

#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameController.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(GameWeaponUnit)
void GameWeaponUnit::describe(TypeBuilder<GameWeaponUnit>& t) {
    t.field("isAliasWeapon", &GameWeaponUnit::isAliasWeapon)
        .field("isReviveWeapon", &GameWeaponUnit::isReviveWeapon)
        .field("isInjectorWeapon", &GameWeaponUnit::isInjectorWeapon)
        .field("isImmortalWeapon", &GameWeaponUnit::isImmortalWeapon)
        .field("immortalPrefab", &GameWeaponUnit::immortalPrefab);
}

void GameWeaponUnit::HitObject(const RayHit& hit, Vec3 directionArg, bool isSecondCast) {
    if (isSpecialWeapon()) return;
    WeaponUnit::HitObject(hit, directionArg, isSecondCast);
}

void GameWeaponUnit::afterFireStep() {
    if (Constants::firstFire || isSpecialWeapon()) return;
    const GameController* controller = GameController::instance.get();
    if (!controller || controller->node().childCount() == 0) return;
    Constants::firstFire = true;
    if (EventManager::ActiveAi.empty()) Constants::firstFire = false;
    else EventManager::ActiveAi.raise();
}

}  // namespace vm
