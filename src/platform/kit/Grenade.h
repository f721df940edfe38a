#pragma once
// A thrown grenade: its physics body carries it; `fuseTime` seconds after it is enabled it explodes,
// damaging every damage receiver (and the player) within `radius` metres, less with distance, and
// pushing bodies away; then it is removed.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class Grenade : public Behaviour {
    VM_BEHAVIOUR(Grenade, Behaviour)

public:
    float fuseTime = 3.f;
    float radius = 6.f;
    /// Damage at the centre; it falls linearly to 0 at the radius.
    float damage = 120.f;
    /// Velocity change at the centre for bodies (metres per second).
    float blastForce = 10.f;
    const AudioClip* explosionSound = nullptr;
    /// The object that threw it.
    Ref<SceneObject> owner;
    bool exploded = false;

    /// Explodes now.
    void Explode();

    void onEnabled() override;

private:
    Routine fuse();
};

}  // namespace vm
