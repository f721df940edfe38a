#pragma once
// Freezes a body in place while `pause` is set: the body turns kinematic with no velocity at the next
// physics step (before the world moves anything) and gets its own kinematic setting back when the
// flag is cleared.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Body;

class RigidbodyPause : public Behaviour {
    VM_BEHAVIOUR(RigidbodyPause, Behaviour)

public:
    bool pause = false;
    /// Found on the object when empty.
    Ref<Body> body;

    /// The freeze is in force on the body now.
    bool frozen() const { return frozen_; }

    void onEnabled() override;
    void onFixedStep() override;
    void onDisabled() override;

private:
    void apply();
    bool frozen_ = false;
    bool wasKinematic_ = false;
};

}  // namespace vm
