/*
 * Switches the window between a visible pointer and a mouse that steers the view, using SDL's
 * relative mouse mode. look() and point() change the mode and SDL together, and hint() and
 * drawHint() turn that same mode into the text on the screen. hover() picks the arrow or the hand,
 * both made at its first call and freed by the destructor.
 */
#include "viewer/MousePointer.h"

#include <algorithm>

#include <SDL.h>
#include <imgui.h>

#include "viewer/ScreenType.h"

namespace vm::viewer {

MousePointer::~MousePointer() {
    if (arrow_) SDL_FreeCursor(arrow_);
    if (hand_) SDL_FreeCursor(hand_);
}

void MousePointer::look(bool held) {
    mode_ = held ? MouseMode::LookHeld : MouseMode::LookToggled;
    SDL_SetRelativeMouseMode(SDL_TRUE);
}

void MousePointer::point() {
    if (mode_ == MouseMode::Point) return;
    mode_ = MouseMode::Point;
    SDL_SetRelativeMouseMode(SDL_FALSE);
}

void MousePointer::hover(bool overWidget) {
    overWidget_ = overWidget;
    setCursor(overWidget);
}

void MousePointer::setCursor(bool hand) {
    // Without the second test the first hover(false) would return here, as handShown_ starts
    // false, and leave the arrow unset.
    if (hand == handShown_ && (arrow_ || hand_)) return;
    if (!arrow_) arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (!hand_) hand_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    if (SDL_Cursor* c = hand ? hand_ : arrow_) SDL_SetCursor(c);
    handShown_ = hand;
}

std::string MousePointer::hint() const {
    switch (mode_) {
        case MouseMode::Point: return {};
        case MouseMode::LookHeld: return "Looking around: let go of the right button for the pointer";
        case MouseMode::LookToggled: return "Looking around: L or Escape for the pointer";
    }
    return {};
}

void MousePointer::drawHint(ImDrawList& list, const ScreenType& type, float width, float height) const {
    const std::string text = hint();
    if (text.empty()) return;
    // A dark strip at the top centre, about a thirtieth of the screen high.
    const float pixels = std::max(14.f, height / 36.f);
    // At a height of 1080 the letters are 30 pixels, so the strip is at most 780 wide and runs
    // from y 12 to 60.
    const float boxWidth = std::min(width - 20.f, pixels * 26.f);
    const float left = (width - boxWidth) * 0.5f, top = pixels * 0.4f;
    const float bottom = top + pixels * 1.6f;
    list.AddRectFilled(ImVec2(left, top), ImVec2(left + boxWidth, bottom), IM_COL32(12, 14, 20, 230), pixels * 0.4f);
    if (type.loaded()) {
        type.drawWords(list, text, left + pixels * 0.4f, top, left + boxWidth - pixels * 0.4f, bottom, pixels,
                       IM_COL32(255, 255, 255, 255), TextAlign::Center);
    } else {
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        list.AddText(ImVec2((width - size.x) * 0.5f, (top + bottom - size.y) * 0.5f), IM_COL32(255, 255, 255, 255), text.c_str());
    }
}

}  // namespace vm::viewer
