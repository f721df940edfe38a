#pragma once
// An arrow (or bolt) in flight: moves along its velocity each physics step, drops under gravity,
// and on its first solid hit sticks into what it hit (becoming its child, its box collider a trigger)
// and damages it. A stuck arrow that is set falling drops to the ground and lies there.
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class ArrowProjectile : public Behaviour {
    VM_BEHAVIOUR(ArrowProjectile, Behaviour)

public:
    Vec3 velocity{};
    float damage = 30.f;
    float gravity = 9.81f;
    /// Seconds before an arrow that hit nothing is removed.
    float lifetime = 20.f;
    LayerMask hitMask{};
    /// Dropping to the ground (loosed from what it stuck in).
    bool falling = false;
    bool stuck = false;
    /// The object that launched it (never hit by its own arrow).
    Ref<SceneObject> owner;

    void onEnabled() override;
    void onFixedStep() override;

private:
    bool ignored(const class Collider& c) const;
    double launched_ = 0.0;
};

}  // namespace vm
