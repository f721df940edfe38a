#pragma once
// A weapon unit: one of the player's weapons, on its own scene object in the weapon inventory's
// order. It keeps its ammunition (a clip and a reserve), fires at its fire rate, reloads, and hands
// every ray hit of a shot to its hit handler.
//
// A shot (the fire step): one clip round is spent (melee weapons spend none), the shot sound plays,
// and either `projectileCount` rays are cast from the main camera along its view with up to
// `spread` degrees of scatter, or a projectile (a grenade, an arrow) is launched from the muzzle.
// Each ray's first solid hit goes to HitObject; rays pass through trigger volumes, and a hit found
// past one is flagged as a second cast. The standard hit handling pushes a hit body, damages a
// damage receiver (or the player), and leaves an impact mark on what is not flesh.
//
// Extension points for a game: HitObject (replace or extend the hit handling) and afterFireStep
// (runs after every fire step's work).
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/physics/Physics.h"

namespace vm {

class SceneObject;
class AudioSource;
class WeaponInventory;

class WeaponUnit : public Behaviour {
    VM_BEHAVIOUR(WeaponUnit, Behaviour)

public:
    // ---- ownership ----
    /// The player owns the weapon.
    bool haveWeapon = false;
    /// The weapon may be dropped into the world.
    bool canDrop = true;
    /// The weapon counts against the inventory's weapon limit.
    bool addsToTotalWeaps = true;
    /// Selectable when cycling through the weapons.
    bool cycleSelect = true;
    /// A drop (or a swap for a pickup) leaves a copy behind: set while the weapon came from a pickup
    /// that stays in the world.
    bool dropWillDupe = false;
    /// The weapon's number: its index in the inventory's weapon order.
    int weaponNumber = 0;
    /// Template put into the world when the weapon is dropped.
    Ref<SceneObject> dropObj;

    // ---- ammunition ----
    /// Reserve ammunition (rounds outside the clip); a grenade unit's count of grenades.
    int ammo = 60;
    int bulletsPerClip = 30;
    /// Cap of the reserve ammunition.
    int maxAmmo = 150;
    /// Rounds in the clip.
    int bulletsLeft = 30;
    float reloadTime = 1.5f;

    // ---- firing ----
    /// Seconds between two shots.
    float fireRate = 0.12f;
    /// One shot per press instead of firing while held.
    bool semiAuto = false;
    /// Non-zero marks a melee weapon: the blow lands this many seconds after the swing starts.
    float meleeSwingDelay = 0.f;
    int projectileCount = 1;
    /// Reach of a ray (metres).
    float range = 150.f;
    /// Largest scatter of a ray from the view direction (degrees).
    float spread = 0.f;
    float damage = 20.f;
    /// Velocity change given to a hit physics body of 1 kg (metres per second).
    float force = 2.f;
    LayerMask bulletMask{};
    /// Template launched instead of rays (grenades, arrows), with `projectileSpeed` m/s.
    Ref<SceneObject> projectile;
    float projectileSpeed = 15.f;
    /// Game time the weapon last started a shot.
    float shootStartTime = -100.f;
    /// Shots that nobody hears.
    bool silentShots = false;
    /// Muzzle-flash placement node: where beams and projectiles start.
    Ref<SceneObject> muzzleFlash;

    // ---- effects ----
    const AudioClip* fireSound = nullptr;
    const AudioClip* reloadSound = nullptr;
    const AudioClip* emptySound = nullptr;
    /// Impact mark template (a decal holder whose child fades it back to the object pool).
    Ref<SceneObject> impactMark;

    // ---- state ----
    bool reloading = false;
    /// Game time of the last fire step.
    float lastFireTime = -100.f;

    /// Pull or hold of the trigger this frame (called by the inventory for the weapon in hand).
    /// Fires when the weapon is ready; true when a fire step ran.
    bool pullTrigger(bool held, bool pressedNow);
    /// Starts a reload when the clip is not full and reserve ammunition is left.
    void Reload();
    /// Runs one fire step now, whatever the fire rate (the trigger checks that).
    void FireStep();
    bool isMelee() const { return meleeSwingDelay != 0.f; }

    /// The hit handler: called for every ray hit of a shot. The default is the standard handling.
    virtual void HitObject(const RayHit& hit, Vec3 directionArg, bool isSecondCast);
    /// The kit's standard hit handling: push, damage, impact mark.
    void standardHit(const RayHit& hit, Vec3 direction);
    /// Runs after every fire step's work.
    virtual void afterFireStep() {}

    /// The inventory this weapon belongs to (nearest above it), or null.
    WeaponInventory* inventory() const;

    void onDisabled() override;

private:
    Routine reloadRoutine();
    Routine meleeRoutine();
    void castRays();
    void launchProjectile();
    void playSound(const AudioClip* clip) const;
    void leaveMark(const RayHit& hit) const;
    bool ownCollider(const Collider& c) const;
    Vec3 scatter(Vec3 dir);

    bool emptyClickPlayed_ = false;
};

}  // namespace vm
