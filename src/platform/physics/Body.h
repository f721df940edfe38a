#pragma once
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

/// A physics body on a scene object: its colliders and those of child objects without a body of
/// their own move with it. Dynamic bodies are moved by the world (world -> node); kinematic bodies
/// follow their node (node -> world) and push dynamic ones.
class Body : public Behaviour {
    VM_BEHAVIOUR(Body, Behaviour)

public:
    float mass = 1.f;  // kilograms
    bool useGravity = true;
    bool isKinematic = false;

    Vec3 velocity() const;
    /// Sets the linear velocity in metres per second.
    void setVelocity(Vec3 v);
    /// Adds a change of velocity (metres per second), whatever the mass.
    void addVelocityChange(Vec3 dv);
    /// Moves a kinematic body to a world position by the next physics step.
    void movePosition(Vec3 world);
    void setSleeping(bool asleep);
    bool isSleeping() const;
};

}  // namespace vm
