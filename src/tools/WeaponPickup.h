#pragma once
// A gun lying in the world. Walking into its trigger volume gives the player the matching weapon of
// the weapon inventory (or a clip of ammunition for a weapon already held), plays a sound, and then
// the pickup is either removed for good or hides for 40 s and comes back. A gun still locked in the
// shop asks for a rewarded video first, through the gameplay screen's dialogue. The same behaviour is
// the world form of a gun a dying character drops; DestroyWeapon then removes it after a while.
//
// Every take (directly or after the video) raises the hub's WeaponChange with the weapon number, also
// when only the full-ammunition sound played.
//
// The pickup's object carries a solid collider first (the one the player's capsule is told to ignore)
// and a trigger volume for the entry test.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class SceneObject;
class Placement;
class WeaponInventory;
class WeaponUnit;

class WeaponPickup : public Behaviour {
    VM_BEHAVIOUR(WeaponPickup, Behaviour)

public:
    static constexpr double kReturnSeconds = 40.0;
    static constexpr float kSoundVolume = 0.75f;

    /// Name of the gun; also the preference key of its unlock state in the shop (1 = unlocked).
    std::string gunName;
    /// Needs a rewarded video; cleared on the first frame when the gun is already unlocked.
    bool isGunOnVideo = false;
    /// Marker shown while the gun is locked in the shop.
    Ref<SceneObject> videoIcon;

private:
    Ref<SceneObject> weaponObj;
    Placement* myTransform = nullptr;  // own placement node

public:
    /// The weapon number this pickup grants.
    int weaponNumber = 0;

private:
    int weaponToDrop = 0;

public:
    /// Consumable: destroyed after use. When false the pickup hides for 40 s and returns, and the
    /// granted weapon is flagged to leave a copy when dropped.
    bool removeOnUse = true;
    /// Removal delay set in the editor; no operation reads it.
    float removeTime = 0.f;

private:
    float startTime = 0.f;

public:
    const AudioClip* pickupSound = nullptr;
    /// Played when the weapon is already held and no ammunition can be added.
    const AudioClip* fullSound = nullptr;
    /// Shown by the player controller while the player aims at this pickup.
    const Sprite* weaponPickupReticle = nullptr;

    /// After the gun dialogue's rewarded video: the pickup, then WeaponChange(weaponNumber).
    void GunOnRewardedVideo();
    /// A timed routine that destroys the pickup once `waitTime` seconds of game time have passed;
    /// the caller starts it.
    Routine DestroyWeapon(float waitTime);

    /// The weapon object found on the first frame (tests, tools).
    SceneObject* weaponObject() const { return weaponObj.get(); }
    /// The weapon order index last chosen to make room in a full inventory.
    int weaponToDropIndex() const { return weaponToDrop; }

    void onFirstFrame() override;
    void onVolumeEnter(Collider& other) override;

private:
    void PickUpItem();
    void RemovePickup();
    void activeObjectAgain();
    void FreePooledObjects();
    WeaponInventory* inventory() const;
    void playAtPickup(const AudioClip* clip);
    /// The wrap-around scan for a held, droppable weapon from `from`; keeps `weaponToDrop` when none.
    void chooseWeaponToDrop(const WeaponInventory& inv, int from);
};

}  // namespace vm
