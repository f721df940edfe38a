/*
 * Keeps axes and buttons in two tables keyed by name. Pressing and releasing touch just the raw
 * state and the pending edge flags; onInput turns those into the down, held and up that the
 * queries read, then clears the flags, so button answers stay the same until the next input step.
 * Axes have no such latch: a written value is readable at once.
 */
#include "platform/input/Input.h"

namespace vm {

void Input::setAxis(std::string_view name, float value) {
    auto it = axes_.find(name);
    if (it == axes_.end()) axes_.emplace(std::string(name), value);
    else it->second = value;
}

float Input::axis(std::string_view name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.f : it->second;
}

void Input::pressButton(std::string_view name) {
    auto it = buttons_.find(name);
    if (it == buttons_.end()) it = buttons_.emplace(std::string(name), ButtonState{}).first;
    ButtonState& b = it->second;
    // A repeated press while the button is down must not raise a second down edge.
    if (b.raw) return;
    b.raw = true;
    b.pressedSince = true;
}

void Input::releaseButton(std::string_view name) {
    auto it = buttons_.find(name);
    if (it == buttons_.end() || !it->second.raw) return;
    it->second.raw = false;
    it->second.releasedSince = true;
}

const Input::ButtonState* Input::find(std::string_view name) const {
    auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : &it->second;
}

bool Input::buttonDown(std::string_view name) const {
    auto b = find(name);
    return b && b->down;
}
bool Input::button(std::string_view name) const {
    auto b = find(name);
    return b && b->held;
}
bool Input::buttonUp(std::string_view name) const {
    auto b = find(name);
    return b && b->up;
}

void Input::releaseAll() {
    for (auto& [n, v] : axes_) v = 0.f;
    // Buttons already up are skipped, or they would report an up without a press.
    for (auto& [n, b] : buttons_)
        if (b.raw) {
            b.raw = false;
            b.releasedSince = true;
        }
}

void Input::onInput() {
    for (auto& [n, b] : buttons_) {
        b.down = b.pressedSince;
        b.up = b.releasedSince;
        b.held = b.raw;
        b.pressedSince = b.releasedSince = false;
    }
}

}  // namespace vm
