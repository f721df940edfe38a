#pragma once
// The grab dummy: the invisible carrier the grab laser hangs in front of the camera and a carried
// character follows. When it starts touching a collider tagged "Ground" the carry ends: it raises
// the hub's StopMovement with the first contact point.
#include "platform/core/Behaviour.h"

namespace vm {

class DummyObjectToMovement : public Behaviour {
    VM_BEHAVIOUR(DummyObjectToMovement, Behaviour)

    /// Ground contacts so far; nothing reads it.
    int numberOfCollision = 0;

public:
    void onContactStart(const Contact& contact) override;

    int groundContacts() const { return numberOfCollision; }
};

}  // namespace vm
