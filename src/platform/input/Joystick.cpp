/*
 * Turns touches on on-screen controls into writes to the input service, which is looked up again
 * for each write. The stick pushes its whole value through feed(), while the button tracks its own
 * pressed state and forwards just the changes. Both let go when disabled, so an axis or button
 * does not stay on after its control is hidden.
 */
#include "platform/input/Joystick.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/input/Input.h"

namespace vm {

VM_REGISTER(Joystick)
void Joystick::describe(TypeBuilder<Joystick>& t) {
    t.field("horizontalAxis", &Joystick::horizontalAxis)
        .field("verticalAxis", &Joystick::verticalAxis)
        .method("SetValue", &Joystick::setValue)
        .method("Release", &Joystick::release);
}

void Joystick::setValue(Vec2 v) {
    // Zero passes even while disabled, so release() still works on a hidden stick.
    if (!isActiveAndEnabled() && (v.x != 0.f || v.y != 0.f)) return;
    v.x = std::clamp(v.x, -1.f, 1.f);
    v.y = std::clamp(v.y, -1.f, 1.f);
    // Clamping each component still allows (1, 1), of length 1.41; scaling makes it about (0.71,
    // 0.71).
    if (float l = v.length(); l > 1.f) v = v * (1.f / l);
    value_ = v;
    feed();
}

void Joystick::feed() {
    Input* in = engine().service<Input>();
    if (!in) {
        if (!warned_) logError("joystick '" + name() + "' has no input service to feed");
        warned_ = true;
        return;
    }
    if (!horizontalAxis.empty()) in->setAxis(horizontalAxis, value_.x);
    if (!verticalAxis.empty()) in->setAxis(verticalAxis, value_.y);
}

void Joystick::onDisabled() {
    // A stick at rest writes nothing here, so axis values set by other code survive.
    if (value_.x != 0.f || value_.y != 0.f) {
        value_ = Vec2{};
        feed();
    }
}

VM_REGISTER(VirtualButton)
void VirtualButton::describe(TypeBuilder<VirtualButton>& t) {
    t.field("buttonName", &VirtualButton::buttonName)
        .method("Press", &VirtualButton::press)
        .method("Release", &VirtualButton::release);
}

Input* VirtualButton::input() {
    Input* in = engine().service<Input>();
    if (!in && !warned_) {
        logError("virtual button '" + buttonName + "' on '" + name() + "' has no input service to feed");
        warned_ = true;
    }
    return in;
}

void VirtualButton::press() {
    if (pressed_ || !isActiveAndEnabled()) return;
    pressed_ = true;
    if (Input* in = input()) in->pressButton(buttonName);
}

void VirtualButton::release() {
    if (!pressed_) return;
    // Cleared even when there is no input service, so the next press is accepted.
    pressed_ = false;
    if (Input* in = input()) in->releaseButton(buttonName);
}

void VirtualButton::onDisabled() { release(); }

}  // namespace vm
