#pragma once
// A climbable face: a trigger collider on the same object, set against a wall. A player walker inside
// it while the collider is enabled climbs when it moves forward, straight up at `climbSpeed`; when its
// feet reach the top of the volume it steps `stepOver` metres on in the direction it faces, onto the
// top of the wall. Letting go of the forward input on the face lets the player drop.
#include "platform/core/Behaviour.h"

namespace vm {

class Collider;

class ClimbZone : public Behaviour {
    VM_BEHAVIOUR(ClimbZone, Behaviour)

public:
    /// Climbing speed, metres per second.
    float climbSpeed = 3.f;
    /// How far the player steps on over the top, metres.
    float stepOver = 1.2f;

    /// The trigger collider on this object that the player climbs in, or null.
    Collider* volume() const;
    /// The volume can be climbed now: this behaviour and the collider are enabled and active.
    bool open() const;
    /// World height of the top of the volume.
    float top() const;

    void onVolumeEnter(Collider& other) override;
    void onVolumeExit(Collider& other) override;
};

}  // namespace vm
