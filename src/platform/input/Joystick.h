#pragma once
// An on-screen stick. Its value (each component -1..1, length at most 1) feeds two named axes of the
// input service. Hiding or disabling the stick lets go of it: the value and its axes return to 0.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class Input;

class Joystick : public Behaviour {
    VM_BEHAVIOUR(Joystick, Behaviour)

public:
    /// The axis fed with the value's x; empty feeds none.
    std::string horizontalAxis = "Horizontal";
    /// The axis fed with the value's y; empty feeds none.
    std::string verticalAxis = "Vertical";

    /// The stick is dragged to `v` (longer than 1 is cut to length 1). Ignored while not active
    /// and enabled, as a hidden stick cannot be touched.
    void setValue(Vec2 v);
    /// The finger lets go: the value returns to 0.
    void release() { setValue(Vec2{}); }
    Vec2 value() const { return value_; }

    void onDisabled() override;

private:
    void feed();
    Vec2 value_{};
    bool warned_ = false;
};

/// A named on-screen button feeding the input service.
class VirtualButton : public Behaviour {
    VM_BEHAVIOUR(VirtualButton, Behaviour)

public:
    std::string buttonName;

    /// The finger goes down on the button (ignored while not active and enabled).
    void press();
    /// The finger comes up.
    void release();
    bool pressed() const { return pressed_; }

    void onDisabled() override;

private:
    Input* input();
    bool pressed_ = false;
    bool warned_ = false;
};

}  // namespace vm
