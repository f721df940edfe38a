#pragma once
// The on-screen input: named axes (the sticks write them) and named virtual buttons with
// down / held / up per frame. Edges are taken in the frame's input step: a press made between two
// input steps reads as "down" during exactly the next frame, a release as "up" likewise; a press
// and release in between (a tap) gives down and up in that frame without held.
#include <map>
#include <string>
#include <string_view>

#include "platform/core/Engine.h"

namespace vm {

class Input : public Service {
public:
    /// Sets an axis at once (sticks use -1..1; the value is stored as given).
    void setAxis(std::string_view name, float value);
    /// The axis value; 0 for an axis nothing has written.
    float axis(std::string_view name) const;

    /// The button goes down (no effect while it is already down).
    void pressButton(std::string_view name);
    /// The button comes up (no effect while it is already up).
    void releaseButton(std::string_view name);

    /// Pressed since the previous frame's input step.
    bool buttonDown(std::string_view name) const;
    /// Held at this frame's input step.
    bool button(std::string_view name) const;
    /// Released since the previous frame's input step.
    bool buttonUp(std::string_view name) const;

    /// Every axis to 0 and every button up (edges follow in the next frame).
    void releaseAll();

    void onInput() override;

private:
    struct ButtonState {
        bool raw = false;          // as pressed/released right now
        bool pressedSince = false; // a press since the last input step
        bool releasedSince = false;
        bool held = false, down = false, up = false;  // this frame's view
    };
    const ButtonState* find(std::string_view name) const;

    std::map<std::string, float, std::less<>> axes_;
    std::map<std::string, ButtonState, std::less<>> buttons_;
};

}  // namespace vm
