#pragma once
// The NPC gun: fires one shot of an NPC's weapon when the NPC's shoot routine asks, at most once per
// `fireRate` seconds. A shot is one ray from the muzzle (or the NPC's eye point) towards the point
// the NPC aims at, scattered by up to `inaccuracy` degrees; its first solid hit outside the NPC is
// pushed and damaged: a damage receiver takes the hit from the NPC, the player controller takes the
// damage. Shots fired from routines have their ray cast in the frame's ray batch, so the hit is
// struck a little later in the same routine step.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/physics/Physics.h"

namespace vm {

class NpcAgent;
class SceneObject;

class NpcGun : public Behaviour {
    VM_BEHAVIOUR(NpcGun, Behaviour)

public:
    float damage = 10.f;
    /// Shortest time between two shots (seconds).
    float fireRate = 0.5f;
    /// Reach of a shot (metres).
    float range = 100.f;
    /// Largest scatter of a shot from the aim (degrees).
    float inaccuracy = 1.5f;
    /// Velocity change given to a hit physics body of 1 kg (metres per second).
    float force = 2.f;
    LayerMask bulletMask{};
    const AudioClip* fireSound = nullptr;
    /// Where shots start; the NPC's eye point when empty.
    Ref<SceneObject> muzzleFlash;
    /// Game time of the last shot.
    float lastFireTime = -100.f;

    /// Fires one shot now unless the last one was less than `fireRate` ago; true when it fired.
    bool Fire();
    /// Shots fired so far.
    int shotsFired() const { return shots_; }

private:
    NpcAgent* owner() const;
    bool ownCollider(const Collider& c, const Placement& root) const;
    /// The standard handling of the hit that counts: push, then damage.
    void strike(const RayHit& hit, Vec3 dir, NpcAgent* npc);
    /// Strikes what the shot's ray found (`nearest`: its closest hit, if any).
    void finishShot(Vec3 origin, Vec3 dir, const RayHit* nearest);

    std::vector<RayHit> hits_;
    int shots_ = 0;
};

}  // namespace vm
