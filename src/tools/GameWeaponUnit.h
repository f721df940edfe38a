#pragma once
// The game's weapon unit: the kit's weapon unit with the four special-weapon flags and the immortal
// gun's template, and the check after each fire step that wakes the NPC agents on the scene's first
// ordinary shot.
//
// First ordinary shot: after a fire step, when `firstFire` is false, the unit is none of the special
// weapons and the scene controller's object has at least one child (a character the player spawned),
// `firstFire` is set and `ActiveAi` raised; when nothing listens to `ActiveAi` at that moment,
// `firstFire` goes back to false so the next shot tries again.
#include "platform/kit/WeaponUnit.h"

namespace vm {

class GameWeaponUnit : public WeaponUnit {
    VM_BEHAVIOUR(GameWeaponUnit, WeaponUnit)

public:
    /// The spawn gun.
    bool isAliasWeapon = false;
    bool isReviveWeapon = false;
    /// The injector gun (grows, shrinks or heals characters).
    bool isInjectorWeapon = false;
    bool isImmortalWeapon = false;
    /// What the immortal gun plants.
    Ref<SceneObject> immortalPrefab;

    bool isSpecialWeapon() const { return isAliasWeapon || isReviveWeapon || isInjectorWeapon || isImmortalWeapon; }

    /// A special weapon's hits never get the standard handling: each acts only on what its kind
    /// accepts (the special actions join here); ordinary guns keep the kit's handling.
    void HitObject(const RayHit& hit, Vec3 directionArg, bool isSecondCast) override;
    void afterFireStep() override;
};

}  // namespace vm
