#pragma once
// The game's weapon unit: the kit's weapon unit with the four special-weapon flags and the immortal
// gun's template, and the check after each fire step that wakes the NPC agents on the scene's first
// ordinary shot.
//
// Special hits, tested in the order spawn, injector, revive, immortal (the first flag set acts; a
// hit its kind does not accept has no effect at all):
// - Spawn gun: on the "Ground", the scene controller creates its current character at the hit point
//   and the beam (the first BeamLine on this object or above it) flashes from the muzzle to the hit
//   point for 0.2 s of game time.
// - Injector gun: on an NPC body (layer 13, an AI on it or above it), the ScalingCharacter on it or
//   above it scales the character.
// - Revive gun: on a dead body ("Dead", no damage receiver on it or above it) with a body removal,
//   the scene controller creates the removal's live template at the hit point, and the whole body
//   (its top-level object) is removed, also when there is no live template.
// - Immortal gun: on the "Ground", `immortalPrefab` is created at the hit point, unrotated, at the
//   scene's top level (clearing the spawned characters leaves it).
// Without a scene controller the spawn gun does nothing, and the revive gun leaves a body that names
// a live template lying. A weapon put away during a beam flash switches the beam off with it, so the
// line is never left drawn by a flash that can no longer end.
//
// First ordinary shot: after a fire step, when `firstFire` is false, the unit is none of the special
// weapons and the scene controller's object has at least one child (a character the player spawned),
// `firstFire` is set and `ActiveAi` raised; when nothing listens to `ActiveAi` at that moment,
// `firstFire` goes back to false so the next shot tries again.
#include "platform/kit/WeaponUnit.h"

namespace vm {

class BeamLine;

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

    static constexpr int kNpcBodyLayer = 13;
    static constexpr const char* kGroundTag = "Ground";
    static constexpr const char* kDeadTag = "Dead";
    static constexpr float kBeamSeconds = 0.2f;

    /// The special action of the first flag set, or the kit's standard handling for ordinary guns.
    void HitObject(const RayHit& hit, Vec3 directionArg, bool isSecondCast) override;
    /// Starts one beam flash: the line is switched on, and off again 0.2 s of game time later.
    void ShootLaser();
    /// The weapon's line component: the first BeamLine on this object or an ancestor, or null.
    BeamLine* beamLine() const;
    void afterFireStep() override;
    void onDisabled() override;

private:
    void spawnHit(const RayHit& hit);
    void injectorHit(const RayHit& hit);
    void reviveHit(const RayHit& hit);
    void immortalHit(const RayHit& hit);
    Routine beamFlash(Ref<BeamLine> line);

    static constexpr const char* kBeamFlash = "beamFlash";
    /// Beam flashes started and not yet ended.
    int flashesRunning_ = 0;
};

}  // namespace vm
