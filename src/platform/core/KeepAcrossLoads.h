#pragma once
// Scene data's way to keep an object across scene loads: when this behaviour is created, the root of
// its object is marked to survive every later scene load (as code does with Engine::keepAcrossLoads).
#include "platform/core/Behaviour.h"

namespace vm {

class KeepAcrossLoads : public Behaviour {
    VM_BEHAVIOUR(KeepAcrossLoads, Behaviour)

public:
    void onCreated() override;
};

}  // namespace vm
