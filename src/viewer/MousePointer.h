#pragma once
// What the mouse does in the window, always shown on the screen:
//
//  - pointing (the default): the cursor shows, a hand over a widget that takes touches and an arrow
//    elsewhere; a click goes to the widget under it (or the inspector) and nowhere else: a click on
//    empty space does nothing, so a button that has just closed never turns into a click in the world.
//  - looking: the cursor hides and the mouse steers the view (the player's look, or the free camera).
//    It is entered only on purpose: while the right button is held, or by the look key (L), which
//    toggles it; Escape or the look key again ends it, and so do a dialogue that pauses play and a new
//    scene. A hint at the top of the screen says how to get the pointer back.
#include <string>

struct ImDrawList;
struct SDL_Cursor;

namespace vm::viewer {

class ScreenType;

enum class MouseMode { Point, LookHeld, LookToggled };

class MousePointer {
public:
    MousePointer() = default;
    ~MousePointer();
    MousePointer(const MousePointer&) = delete;
    MousePointer& operator=(const MousePointer&) = delete;

    MouseMode mode() const { return mode_; }
    bool looking() const { return mode_ != MouseMode::Point; }
    /// Starts looking: `held` while the right button is down, else until toggled off.
    void look(bool held);
    /// Back to pointing.
    void point();
    /// While pointing: the cursor over a widget that takes touches (a hand) or not (an arrow).
    void hover(bool overWidget);
    bool overWidget() const { return overWidget_; }

    /// The hint while the mouse steers the view; empty while pointing.
    std::string hint() const;
    /// Draws the hint at the top centre of a window `width` pixels wide.
    void drawHint(ImDrawList& list, const ScreenType& type, float width, float height) const;

private:
    void setCursor(bool hand);
    MouseMode mode_ = MouseMode::Point;
    bool overWidget_ = false, handShown_ = false;
    SDL_Cursor* arrow_ = nullptr;
    SDL_Cursor* hand_ = nullptr;
};

}  // namespace vm::viewer
