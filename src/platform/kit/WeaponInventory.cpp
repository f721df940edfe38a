/*
 * Keeps one weapon of the order in hand and turns player input into weapon changes, drops, reloads
 * and shots. Each frame onFrame polls the input controller, starts a change if asked, and
 * otherwise hands the trigger state to the current weapon unit. A change runs as a routine that
 * hides every weapon, waits, then shows the new one; selectNow does the same without the wait.
 * currentWeapon and CurrentWeaponBehaviorComponent are updated together, and the old pair stays in
 * place until the change completes. The held flags live on the weapon units, so totalWeapons has
 * to be recounted after one of them changes.
 */
#include "platform/kit/WeaponInventory.h"

#include "platform/data/GameEvents.h"
#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/InputController.h"
#include "platform/kit/KitHooks.h"
#include "platform/kit/WeaponUnit.h"

namespace vm {

VM_REGISTER(WeaponInventory)
void WeaponInventory::describe(TypeBuilder<WeaponInventory>& t) {
    // The script name SelectWeapon is bound to startSelectWeapon, so a scripted call also replaces
    // a change that is under way.
    t.field("weaponOrder", &WeaponInventory::weaponOrder)
        .field("maxWeapons", &WeaponInventory::maxWeapons).range(1, 100)
        .field("playerObj", &WeaponInventory::playerObj)
        .field("firstWeapon", &WeaponInventory::firstWeapon).range(0, 100)
        .field("backupWeapon", &WeaponInventory::backupWeapon).range(0, 100)
        .field("switchTime", &WeaponInventory::switchTime).range(0, 60)
        .field("dropDistance", &WeaponInventory::dropDistance).range(0, 100)
        .field("inputController", &WeaponInventory::inputController)
        // State, registered so that session scripts and tools can read it.
        .field("totalWeapons", &WeaponInventory::totalWeapons).range(0, 100)
        .field("currentWeapon", &WeaponInventory::currentWeapon).range(0, 100)
        // The weapon in hand's rounds in the clip and in reserve (0 with none), for the screen.
        .state("clipInHand", [](const WeaponInventory& w) { return w.currentUnit() ? w.currentUnit()->bulletsLeft : 0; })
        .state("reserveInHand", [](const WeaponInventory& w) { return w.currentUnit() ? w.currentUnit()->ammo : 0; })
        .method("UpdateTotalWeapons", &WeaponInventory::UpdateTotalWeapons)
        .method("DropWeapon", &WeaponInventory::DropWeapon)
        .method("SelectWeapon", &WeaponInventory::startSelectWeapon)
        .method("CycleWeapon", &WeaponInventory::CycleWeapon);
}

// Gives null for an index outside the order, for an empty entry and for an object without a weapon
// unit, so callers need just one test.
WeaponUnit* WeaponInventory::unitAt(int index) const {
    if (index < 0 || index >= weaponCount()) return nullptr;
    SceneObject* o = weaponOrder[size_t(index)].get();
    return o ? o->get<WeaponUnit>() : nullptr;
}

void WeaponInventory::onEnabled() {
    if (!inputController && playerObj) inputController = playerObj->getInChild<InputController>(true);
    KitHooks::of(engine()).inventoryEnabled(*this);
}

void WeaponInventory::onDisabled() {
    KitHooks::of(engine()).inventoryDisabled(*this);
    switching = false;
}

// The hook runs first so that it can still alter the state read below. A firstWeapon without a
// usable unit falls back to index 0. The weapon is put in hand whether or not it is marked as
// held.
void WeaponInventory::onFirstFrame() {
    KitHooks::of(engine()).startingWeapon(*this);
    if (!inputController && playerObj) inputController = playerObj->getInChild<InputController>(true);
    if (!unitAt(firstWeapon)) {
        logError("weapon inventory: first weapon " + std::to_string(firstWeapon) + " is outside the weapon order");
        firstWeapon = 0;
    }
    UpdateTotalWeapons();
    selectNow(firstWeapon);
}

// An index that matches no entry, such as -1, hides every weapon.
void WeaponInventory::showOnly(int index) {
    for (int i = 0; i < weaponCount(); ++i)
        if (SceneObject* o = weaponOrder[size_t(i)].get()) o->setActive(i == index);
}

void WeaponInventory::selectNow(int index) {
    WeaponUnit* unit = unitAt(index);
    if (!unit) return;
    stopRoutine("SelectWeapon");
    switching = false;
    // The event is raised while currentWeapon still holds the old index, and not at all when the
    // index stays the same, as at start-up with both at 0.
    if (index != currentWeapon) GameEvents::weaponChanged(engine(), currentWeapon, index, unit->object().name());
    currentWeapon = index;
    CurrentWeaponBehaviorComponent = unit;
    showOnly(index);
}

Routine WeaponInventory::SelectWeapon(int weaponNumber) {
    WeaponUnit* unit = unitAt(weaponNumber);
    if (!unit || !unit->haveWeapon) co_return;
    // A weapon already in hand and visible needs no change. One hidden by an interrupted change
    // fails the activeSelf test and so is brought back.
    if (weaponNumber == currentWeapon && unit->object().activeSelf() && !switching) co_return;
    switching = true;
    showOnly(-1);  // the old weapon leaves the hands
    if (switchTime > 0.f) co_await WaitSeconds{switchTime};
    // The unit is looked up again because the order or the object may have changed during the
    // wait.
    Ref<WeaponUnit> picked(unitAt(weaponNumber));
    switching = false;
    if (!picked) co_return;
    if (weaponNumber != currentWeapon) GameEvents::weaponChanged(engine(), currentWeapon, weaponNumber, picked->object().name());
    currentWeapon = weaponNumber;
    CurrentWeaponBehaviorComponent = picked;
    showOnly(weaponNumber);
}

// A stopped routine never reaches its own line that clears the flag, so the flag is cleared here
// before the new routine starts.
RoutineHandle WeaponInventory::startSelectWeapon(int weaponNumber) {
    stopRoutine("SelectWeapon");
    switching = false;
    return startRoutine("SelectWeapon", SelectWeapon(weaponNumber));
}

void WeaponInventory::UpdateTotalWeapons() {
    int n = 0;
    for (int i = 0; i < weaponCount(); ++i)
        if (const WeaponUnit* u = unitAt(i); u && u->haveWeapon && u->addsToTotalWeaps) ++n;
    totalWeapons = n;
}

// Searches the ring of weapons outward from `from`, which itself is never returned. Adding n
// before the second remainder keeps backward steps in range: with 4 weapons, from 0 one step back
// gives (-1 + 4) % 4 = 3. With fewer than two weapons the loop does not run and the result is -1.
int WeaponInventory::nextHeld(int from, bool forward, bool cyclingOnly) const {
    const int n = weaponCount();
    for (int step = 1; step < n; ++step) {
        const int i = ((from + (forward ? step : -step)) % n + n) % n;
        const WeaponUnit* u = unitAt(i);
        if (u && u->haveWeapon && (!cyclingOnly || u->cycleSelect)) return i;
    }
    return -1;
}

// Does not test canDrop; onFrame does that before calling. A weapon without a drop object is still
// given up, but nothing appears in the world.
void WeaponInventory::DropWeapon(int index) {
    WeaponUnit* unit = unitAt(index);
    if (!unit) return;
    unit->haveWeapon = false;
    UpdateTotalWeapons();
    if (SceneObject* drop = unit->dropObj.get()) {
        const Placement* from = playerObj ? &playerObj->node() : nullptr;
        if (!from)
            if (const Camera* cam = mainCamera(engine())) from = &cam->node();
        Vec3 pos = from ? from->position() : node().position();
        Vec3 fwd = from ? from->forward() : Vec3::forward();
        // Flattening the direction keeps the drop at the height of its reference point, however
        // far up or down that looks.
        fwd.y = 0.f;
        engine().instantiate(*drop, pos + fwd.normalized() * dropDistance, from ? from->rotation() : Quat{});
    }
    if (index != currentWeapon) return;
    // Weapons left out of cycling are accepted here, since any held weapon is better than none.
    int next = nextHeld(index, true, false);
    if (next < 0 && unitAt(backupWeapon)) {
        next = backupWeapon;
        // The backup must be marked as held first, because SelectWeapon refuses a weapon that is
        // not.
        unitAt(next)->haveWeapon = true;
        UpdateTotalWeapons();
    }
    if (next >= 0) startSelectWeapon(next);
}

void WeaponInventory::CycleWeapon(bool forward) {
    const int next = nextHeld(currentWeapon, forward, true);
    if (next >= 0) startSelectWeapon(next);
}

void WeaponInventory::onFrame() {
    InputController* in = inputController.get();
    if (!in) return;
    in->poll();
    // Cycling is read before the switching test, so it works during a change too. It counts from
    // currentWeapon, which is still the old weapon at that point.
    if (in->selectNextPress) CycleWeapon(true);
    else if (in->selectPreviousPress) CycleWeapon(false);
    if (switching) return;
    WeaponUnit* unit = currentUnit();
    if (!unit || !unit->isActiveAndEnabled()) return;
    if (in->dropPress && unit->canDrop) {
        DropWeapon(currentWeapon);
        return;
    }
    if (in->reloadPress) unit->Reload();
    // Called even with no fire input, because the released trigger is what lets the empty click
    // sound again.
    unit->pullTrigger(in->fireHold, in->firePress);
}

}  // namespace vm
