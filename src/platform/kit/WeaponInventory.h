#pragma once
// The weapon inventory: the player's weapons in a fixed order (each an object carrying a weapon
// unit; a weapon's number is its index), which of them the player holds, and the one in hand. It
// sits on the camera controller's weapon object (or below it) and, every frame, passes the fire,
// reload, cycle and drop controls to the weapon in hand.
//
// Start-up (first frame): the game's starting-weapon hook, then the kit's own: every weapon object is
// hidden but the one at `firstWeapon`, which is put in hand at once, and the held weapons are counted.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/kit/WeaponUnit.h"

namespace vm {

class SceneObject;
class InputController;

class WeaponInventory : public Behaviour {
    VM_BEHAVIOUR(WeaponInventory, Behaviour)

public:
    /// The weapon order: weapon objects, each carrying a weapon unit.
    std::vector<Ref<SceneObject>> weaponOrder;
    /// Held weapons that count against the limit (see UpdateTotalWeapons).
    int totalWeapons = 0;
    /// The weapon limit.
    int maxWeapons = 4;
    /// Index of the weapon in hand.
    int currentWeapon = 0;
    /// The unit of the weapon in hand.
    Ref<WeaponUnit> CurrentWeaponBehaviorComponent;
    /// The player object.
    Ref<SceneObject> playerObj;
    /// Index of the weapon put in hand at start-up.
    int firstWeapon = 0;
    /// Index of the weapon the player falls back to when nothing else is held (bare hands).
    int backupWeapon = 0;
    /// Seconds a weapon change takes.
    float switchTime = 0.25f;
    /// Where a dropped weapon lands: this far in front of the player (metres).
    float dropDistance = 1.2f;
    /// Found on the player when empty.
    Ref<InputController> inputController;

    // ---- state ----
    /// A weapon change is under way.
    bool switching = false;

    /// The unit at `index` of the weapon order, or null.
    WeaponUnit* unitAt(int index) const;
    WeaponUnit* currentUnit() const { return CurrentWeaponBehaviorComponent.get(); }
    int weaponCount() const { return int(weaponOrder.size()); }

    /// The select-weapon routine: puts the held weapon `weaponNumber` in hand (hiding the old one,
    /// then after `switchTime` showing the new one). Nothing for a number outside the order or a
    /// weapon not held. Start it with startSelectWeapon (it replaces a change under way).
    Routine SelectWeapon(int weaponNumber);
    RoutineHandle startSelectWeapon(int weaponNumber);
    /// Recount: `totalWeapons` = held weapons that count toward the limit.
    void UpdateTotalWeapons();
    /// Drops the weapon at `index`: no longer held, recount, its world drop object into the scene in
    /// front of the player, and, when it was in hand, the next held weapon (or the backup) in hand.
    void DropWeapon(int index);
    /// The next (or previous) held weapon that is selectable when cycling; nothing when none.
    void CycleWeapon(bool forward);
    /// Puts `index` in hand at once, without the change time (start-up, tests).
    void selectNow(int index);

    void onEnabled() override;
    void onDisabled() override;
    void onFirstFrame() override;
    void onFrame() override;

private:
    void showOnly(int index);
    int nextHeld(int from, bool forward, bool cyclingOnly) const;
};

}  // namespace vm
