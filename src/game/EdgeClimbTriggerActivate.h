#pragma once
// A volume at a climbable edge: whatever enters it switches the climbing trigger `triggerToActivate`
// on (it stays on).
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class BoxCollider;

class EdgeClimbTriggerActivate : public Behaviour {
    VM_BEHAVIOUR(EdgeClimbTriggerActivate, Behaviour)

public:
    /// The climbing trigger, disabled until something reaches the edge.
    Ref<BoxCollider> triggerToActivate;

    void onVolumeEnter(Collider& other) override;
};

}  // namespace vm
