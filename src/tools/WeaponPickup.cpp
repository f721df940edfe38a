/*
 * Links a world object to a weapon of the player's inventory and carries out the take. The first
 * frame finds the weapon and reads the unlock state; entering the trigger then either takes the
 * gun at once or pauses the game and leaves the take to GunOnRewardedVideo. Both ways run
 * PickUpItem, which adds ammunition or grants the weapon, making room if needed, and ends in
 * RemovePickup. Before the object is destroyed, decals and arrows attached to it are detached so
 * that they do not go with it.
 */
#include "tools/WeaponPickup.h"

#include <algorithm>

#include "platform/data/GameEvents.h"
#include "ads/AdManager.h"
#include "game/EventManager.h"
#include "game/GameUIController.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/ArrowProjectile.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/DecalFader.h"
#include "platform/kit/ObjectPool.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/PositionalSoundPlayer.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

VM_REGISTER(WeaponPickup)
void WeaponPickup::describe(TypeBuilder<WeaponPickup>& t) {
    t.field("gunName", &WeaponPickup::gunName)
        .field("isGunOnVideo", &WeaponPickup::isGunOnVideo)
        .field("videoIcon", &WeaponPickup::videoIcon)
        .field("weaponNumber", &WeaponPickup::weaponNumber).range(0, 100)
        .field("removeOnUse", &WeaponPickup::removeOnUse)
        .field("removeTime", &WeaponPickup::removeTime).range(0, 86400)
        .field("pickupSound", &WeaponPickup::pickupSound)
        .field("fullSound", &WeaponPickup::fullSound)
        .field("weaponPickupReticle", &WeaponPickup::weaponPickupReticle)
        .method("GunOnRewardedVideo", &WeaponPickup::GunOnRewardedVideo)
        .method("activeObjectAgain", &WeaponPickup::activeObjectAgain);
}

WeaponInventory* WeaponPickup::inventory() const {
    const CameraController* cc = CameraController::ofMainCamera(engine());
    return cc ? cc->weaponInventory() : nullptr;
}

// ---- first frame ------------------------------------------------------------------------------

void WeaponPickup::onFirstFrame() {
    myTransform = &node();
    WeaponInventory* inv = inventory();
    if (inv) {
        // The first weapon in the order with this number wins, and empty slots are skipped.
        // Without a match weaponObj stays empty and PickUpItem does nothing.
        for (const Ref<SceneObject>& w : inv->weaponOrder) {
            const WeaponUnit* unit = w ? w->get<WeaponUnit>() : nullptr;
            if (unit && unit->weaponNumber == weaponNumber) {
                weaponObj = w;
                break;
            }
        }
        SceneObject* player = inv->playerObj.get();
        Collider* own = object().get<Collider>();
        if (player && player->activeInHierarchy() && own)
            if (const PlayerWalker* walker = player->get<PlayerWalker>(); walker && walker->capsule)
                if (Physics* physics = engine().service<Physics>()) physics->ignoreCollision(*own, *walker->capsule);
    }
    // Without a preference store the gun counts as locked: isGunOnVideo keeps its set value and
    // the marker is shown.
    const PrefStore* prefs = engine().prefs();
    const bool unlocked = prefs && prefs->getInt(gunName) == 1;
    if (unlocked) isGunOnVideo = false;
    if (SceneObject* icon = videoIcon.get()) icon->setActive(!unlocked);
}

// ---- trigger entry ----------------------------------------------------------------------------

void WeaponPickup::onVolumeEnter(Collider& other) {
    if (!other.object().compareTag("Player")) return;
    const bool videoLoaded = AdManager::Instance && AdManager::Instance->IsLoadedRV();
    if (isGunOnVideo) {
        if (!videoLoaded) return;  // the gun cannot be taken now
        if (GameUIController* ui = GameUIController::instance.get()) {
            if (ui->videoPermissionDialogue) ui->videoPermissionDialogue->setActive(true);
            ui->triggeredGun = &object();
        }
        engine().setTimeScale(0.f);
        return;
    }
    PickUpItem();
    EventManager::WeaponChange.raise(weaponNumber);
}

void WeaponPickup::GunOnRewardedVideo() {
    PickUpItem();
    EventManager::WeaponChange.raise(weaponNumber);
}

// ---- the take ---------------------------------------------------------------------------------

void WeaponPickup::chooseWeaponToDrop(const WeaponInventory& inv, int from) {
    auto droppable = [&](int i) {
        const WeaponUnit* u = inv.unitAt(i);
        return u && u->haveWeapon && u->canDrop;
    };
    // Looks from the given index to the end first, then from the start. With 5 weapons, from = 3
    // and only weapon 1 droppable, this loop tries 3 and 4 and the next one finds 1. The max turns
    // a negative index into 0.
    for (int i = std::max(0, from); i < inv.weaponCount(); ++i)
        if (droppable(i)) {
            weaponToDrop = i;
            return;
        }
    for (int i = 0; i < inv.weaponCount(); ++i)
        if (droppable(i)) {
            weaponToDrop = i;
            return;
        }
}

void WeaponPickup::PickUpItem() {
    WeaponUnit* U = weaponObj ? weaponObj->get<WeaponUnit>() : nullptr;
    WeaponInventory* I = inventory();
    if (!U || !I) return;

    if (U->haveWeapon) {
        // Ammunition is given only by a pickup that is used up, to a weapon that is below its
        // maximum and has no melee swing delay. In the other cases the pickup stays where it is.
        if (U->ammo >= U->maxAmmo || !removeOnUse || U->meleeSwingDelay != 0.f) {
            playAtPickup(fullSound);
            return;
        }
        // Adds one clip, capped at the maximum: 50 rounds plus a clip of 30 with a maximum of 60
        // gives 60, and the surplus is lost.
        U->ammo = std::min(U->ammo + U->bulletsPerClip, U->maxAmmo);
        GameEvents::pickup(engine(), name(), U->weaponNumber);
        RemovePickup();
        return;
    }

    // Room is made only when the inventory is exactly full and the new weapon counts towards the
    // total; otherwise nothing is given up.
    if (I->totalWeapons == I->maxWeapons && U->addsToTotalWeaps) {
        if (WeaponUnit* C = I->currentUnit()) {
            if (C->canDrop) {
                // When the pickup comes back later, or either weapon is flagged dropWillDupe, the
                // current weapon is just marked as not held and DropWeapon is not called.
                if (!removeOnUse || U->dropWillDupe || C->dropWillDupe) {
                    C->haveWeapon = false;
                    C->dropWillDupe = false;
                } else {
                    I->DropWeapon(I->currentWeapon);
                }
            } else {
                // The current weapon may not be dropped, so another held one is chosen, searching
                // from the current index onwards.
                chooseWeaponToDrop(*I, I->currentWeapon);
                if (!removeOnUse || U->dropWillDupe) {
                    if (WeaponUnit* D = I->unitAt(weaponToDrop)) {
                        D->haveWeapon = false;
                        D->dropWillDupe = false;
                    }
                } else {
                    I->DropWeapon(weaponToDrop);
                }
            }
        }
    }
    GameEvents::pickup(engine(), name(), U->weaponNumber);
    // Set before the selection and the recount, so that both already find the weapon held.
    U->haveWeapon = true;
    U->dropWillDupe = !removeOnUse;
    I->startSelectWeapon(U->weaponNumber);
    I->UpdateTotalWeapons();
    RemovePickup();
}

void WeaponPickup::playAtPickup(const AudioClip* clip) {
    const Vec3 at = myTransform ? myTransform->position() : node().position();
    PositionalSoundPlayer::play(engine(), clip, at, {kSoundVolume, 1.f, 1.f, 1.f, 500.f});
}

void WeaponPickup::RemovePickup() {
    playAtPickup(pickupSound);
    if (removeOnUse) {
        FreePooledObjects();
        // There is no return here, so the hide and the delayed call also run for a consumed
        // pickup, and the callers still read weaponNumber afterwards. The object must therefore
        // outlive this call to destroy.
        engine().destroy(object());
    }
    object().setActive(false);
    // The call has to fire while the object is inactive, as it is what brings the pickup back.
    callLater("activeObjectAgain", kReturnSeconds);
}

void WeaponPickup::activeObjectAgain() { object().setActive(true); }

void WeaponPickup::FreePooledObjects() {
    ObjectPool* pool = ObjectPool::find(engine());
    for (DecalFader* fader : object().getInChildren<DecalFader>(true)) {
        Placement* holder = fader->node().parent();
        if (!holder) continue;
        // The holder is normally the decal's parent, moved as a whole. Here the parent is the
        // pickup itself, so using it would put the whole pickup under the pool.
        if (holder == &node()) holder = &fader->node();  // a bare decal right under the pickup
        if (pool) holder->setParent(&pool->node());
        holder->object().setActive(false);
    }
    for (ArrowProjectile* arrow : object().getInChildren<ArrowProjectile>(true)) {
        arrow->node().setParent(nullptr);
        // The arrow becomes solid, usable and falling, so it carries on as an object of its own at
        // the top level.
        if (auto* box = arrow->object().get<BoxCollider>()) box->isTrigger = false;
        arrow->object().setTag("Usable");
        arrow->falling = true;
    }
}

Routine WeaponPickup::DestroyWeapon(float waitTime) {
    startTime = float(engine().gameTime());
    for (;;) {
        // Checked once per frame with a strict comparison: started at 12 s with a wait of 30 s,
        // the pickup goes on the first frame later than 42 s.
        if (engine().gameTime() > double(startTime) + waitTime) {
            FreePooledObjects();
            engine().destroy(object());
            co_return;
        }
        co_await NextFrame{};
    }
}

}  // namespace vm
