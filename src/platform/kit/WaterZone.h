#pragma once
// A water volume: a trigger collider on the same object; a player walker whose collider enters it
// swims until it has left every water volume.
#include "platform/core/Behaviour.h"

namespace vm {

class WaterZone : public Behaviour {
    VM_BEHAVIOUR(WaterZone, Behaviour)

public:
    void onVolumeEnter(Collider& other) override;
    void onVolumeExit(Collider& other) override;
};

}  // namespace vm
