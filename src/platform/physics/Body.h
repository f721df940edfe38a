#pragma once
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class Physics;
struct PhysicsOps;

/// A physics body on a scene object: its colliders and those of child objects without a body of
/// their own move with it (a dynamic body simulates them as one compound shape). Dynamic bodies are
/// moved by the world (world -> node after each step); kinematic bodies follow their node
/// (node -> world) and push dynamic ones. Field changes are picked up at the next physics step.
class Body : public Behaviour {
    VM_BEHAVIOUR(Body, Behaviour)
    friend class Physics;
    friend struct PhysicsOps;

public:
    float mass = 1.f;  // kilograms
    bool useGravity = true;
    bool isKinematic = false;

    /// Linear velocity in metres per second. For a kinematic body: how fast its node moved over the
    /// last physics step.
    Vec3 velocity() const;
    /// Sets the linear velocity in metres per second (dynamic bodies; wakes the body).
    void setVelocity(Vec3 v);
    /// Adds a change of velocity (metres per second), whatever the mass (dynamic bodies; wakes it).
    void addVelocityChange(Vec3 dv);
    /// Moves the body to a world position at the next physics step. A kinematic body moves there
    /// within the step, with the velocity that takes (so dynamic bodies it meets are pushed); a
    /// dynamic one is placed there.
    void movePosition(Vec3 world);
    /// Puts a dynamic body to sleep (it stays put until touched or given a velocity), or wakes it.
    void setSleeping(bool asleep);
    bool isSleeping() const;
    /// True while the body is part of a physics world.
    bool isInWorld() const { return slot_ >= 0; }

    void onEnabled() final;
    void onDisabled() final;

private:
    Physics* physics_ = nullptr;
    int32_t slot_ = -1;
    Vec3 pendingVelocity_{};  // kept while out of a world, applied on joining one
};

}  // namespace vm
