/*
 * These hooks connect the first-person kit to the game's own rules for weapons, flight, look
 * input, reticles, NPCs and death. The kit objects arrive as arguments, and no state is kept in
 * the hook object: it lives in Constants, the preference store and the kit objects themselves.
 * News travels both ways through EventManager, with weapon changes coming in and stamina changes
 * going out. Flight is split over two hooks: flight turns gravity off while lifting, and
 * walkerUpdateEnd turns it back on.
 */
#include "tools/FirstPersonKitHooks.h"

#include <cmath>
#include <string>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameUIController.h"
#include "npc/AI.h"
#include "platform/core/Engine.h"
#include "platform/data/EngineSetup.h"
#include "platform/kit/InputController.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/physics/Body.h"
#include "platform/physics/Physics.h"
#include "platform/prefs/PrefStore.h"
#include "tools/WeaponPickup.h"

namespace vm {

namespace {
EngineSetupRegistration registration("first-person kit hooks", 300, [](Engine& e) { FirstPersonKitHooks::install(e); });

// Stamina is read from the store on every call. Without a store it counts as 0, which rules out
// flying and makes the grounded timeout apply.
float stamina(const Engine& engine) {
    const PrefStore* prefs = engine.prefs();
    return prefs ? prefs->getFloat(Constants::flyAmount) : 0.f;
}
}  // namespace

void FirstPersonKitHooks::install(Engine& engine) {
    engine.addService<KitHooks>(std::make_unique<FirstPersonKitHooks>());
}

// ---- weapons ----------------------------------------------------------------------------------

void FirstPersonKitHooks::startingWeapon(WeaponInventory& inventory) {
    const int gun = Constants::selectedGunNumber;
    if (WeaponUnit* unit = inventory.unitAt(gun)) {
        inventory.firstWeapon = gun;
        unit->haveWeapon = true;
        return;
    }
    inventory.logError("selected gun " + std::to_string(gun) + " is not in the weapon order; starting with weapon " +
                       std::to_string(inventory.firstWeapon));
    // When the selected gun is missing, firstWeapon keeps its configured value and only that unit
    // is marked as owned, provided it exists.
    if (WeaponUnit* fallback = inventory.unitAt(inventory.firstWeapon)) fallback->haveWeapon = true;
}

void FirstPersonKitHooks::inventoryEnabled(WeaponInventory& inventory) {
    WeaponInventory* inv = &inventory;
    // The inventory's address is the subscription key, which inventoryDisabled uses to remove it.
    // The lambda holds the bare pointer, so the inventory must be disabled before it is destroyed.
    EventManager::WeaponChange.add(inv, [inv](int wNum) { weaponChange(*inv, wNum); });
}

void FirstPersonKitHooks::inventoryDisabled(WeaponInventory& inventory) { EventManager::WeaponChange.remove(&inventory); }

void FirstPersonKitHooks::weaponChange(WeaponInventory& inventory, int wNum) {
    // The backup weapon is taken away before the new one is given. If wNum is the backup weapon
    // itself it ends up owned; in the reverse order it would be lost. With wNum 0 only the removal
    // happens.
    if (WeaponUnit* backup = inventory.unitAt(inventory.backupWeapon)) backup->haveWeapon = false;
    if (wNum != 0) {
        if (WeaponUnit* unit = inventory.unitAt(wNum)) {
            // Ownership is granted before the selection starts and before the total is updated, so
            // both work with the new weapon already owned.
            unit->haveWeapon = true;
            unit->cycleSelect = true;
            inventory.startSelectWeapon(wNum);
            inventory.UpdateTotalWeapons();
        }
    }
    // The scale mode follows the number alone, even when the inventory has no such unit. Other
    // weapons leave the previous mode in place.
    switch (wNum) {
        case kScaleUpWeapon: Constants::scale = "up"; break;
        case kScaleDownWeapon: Constants::scale = "down"; break;
        case kBoosterWeapon: Constants::scale = "booster"; break;
        default: break;
    }
}

// ---- walker -----------------------------------------------------------------------------------

void FirstPersonKitHooks::flight(PlayerWalker& walker) {
    const InputController* input = walker.input();
    Body* body = walker.body();
    if (!input || !body) return;
    // Frames go on while a dialogue pauses play: a paused frame spends no stamina and piles up no
    // lift that would all fire when play resumes.
    if (walker.engine().timeScale() <= 0.f) return;
    const float left = stamina(walker.engine());
    if (input->jumpHold && left > 0.f) {
        const Physics* physics = walker.engine().service<Physics>();
        const float gravityY = physics ? physics->gravity.y : -9.81f;
        body->useGravity = false;
        // With gravity at -9.81 the root is of 0.3924, an upward change of about 0.63 m/s per
        // call. The max keeps the root valid when gravity points up, giving no lift instead of
        // NaN.
        body->addVelocityChange(Vec3::up() * std::sqrt(std::max(0.f, -0.04f * gravityY)));
        // The event carries the amount remaining, not the amount spent, and this function does not
        // write the store itself.
        EventManager::fly.raise(left - kStaminaPerFrame);
    } else if (left <= 0.f && !Constants::flying) {
        // Nothing clears `flying`, so this never runs; kept so an exhausted stamina is announced
        // once if a refill flow ever clears the flag.
        Constants::flying = false;
        EventManager::fly.raise(0.f);
    }
}

void FirstPersonKitHooks::walkerUpdateEnd(PlayerWalker& walker) {
    const InputController* input = walker.input();
    Body* body = walker.body();
    // Gravity returns as soon as jump is not held, and also when the walker has no input
    // controller, so a body is not left floating after a flight.
    if (body && (!input || !input->jumpHold)) body->useGravity = true;
}

bool FirstPersonKitHooks::groundedTimeoutApplies(const PlayerWalker& walker) { return stamina(walker.engine()) <= 0.f; }

// ---- input, reticle ---------------------------------------------------------------------------

void FirstPersonKitHooks::lookAxes(const InputController&, std::string& horizontal, std::string& vertical) {
    // Both axis names are chosen again on each call from the flag that DragObjects sets on a grab
    // and clears on release, so the switch needs no event.
    horizontal = Constants::objectInhand ? kGrabHorizontal : kLookHorizontal;
    vertical = Constants::objectInhand ? kGrabVertical : kLookVertical;
}

const Sprite* FirstPersonKitHooks::reticleFor(const SceneObject& aimed) {
    // The search goes up through the parents, so aiming at a child collider of a pickup still
    // finds it. A null result means the object has no pickup reticle.
    const WeaponPickup* pickup = aimed.getInParent<WeaponPickup>();
    return pickup ? pickup->weaponPickupReticle : nullptr;
}

// ---- NPCs, death ------------------------------------------------------------------------------

void FirstPersonKitHooks::usedOnNpc(PlayerController&, SceneObject& aimed) {
    AI* ai = aimed.getInParent<AI>();
    // The command needs an enabled AI of faction 1 that allows following on use; using any other
    // NPC does nothing here.
    if (ai && ai->isActiveAndEnabled() && ai->factionNum == 1 && ai->followOnUse) ai->CommandNPC();
}

bool FirstPersonKitHooks::droppedGun(SceneObject& gun, float staySeconds) {
    WeaponPickup* pickup = gun.getInChild<WeaponPickup>();
    // The removal routine runs on the pickup itself, so an inactive pickup is refused. The false
    // result tells the caller that no removal was started.
    if (!pickup || !pickup->isActiveAndEnabled()) return false;
    pickup->startRoutine(pickup->DestroyWeapon(staySeconds));
    return true;
}

void FirstPersonKitHooks::deathFadeComplete(PlayerController&) {
    // Death ends in the same GameFailed call as a boss timer that runs out, and is skipped when no
    // gameplay screen exists.
    if (GameUIController* ui = GameUIController::instance.get()) ui->GameFailed();
}

void FirstPersonKitHooks::lastNpcGone() {
    if (GameUIController* ui = GameUIController::instance.get())
        if (SceneObject* hourGlass = ui->hourGlassUI.get()) hourGlass->setActive(false);
}

}  // namespace vm
