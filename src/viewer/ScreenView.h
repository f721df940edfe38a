#pragma once
// The phone's screen over the world: the scene's widgets (images with their fill, buttons, texts,
// sliders, on-screen sticks and virtual buttons) drawn at their anchored screen rectangles, scaled
// so the reference screen's height fills the window, and the mouse as a finger: a click on a
// button presses it as a script's press does, a stick drags, a virtual button holds.
//
// Only widgets with a rectangle (ScreenRect) are shown and touchable; they are drawn in the scene's
// tree order, so later siblings (and children) lie on top and take the touch first. A rectangle on
// an object with no widget (a panel, a dialogue) shows as a plate and keeps touches from what lies
// under it; one that only fills its parent (a layout group such as the HUD) shows nothing. Every
// word on the screen is content (Text widgets); an object's name never shows on it.
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Object.h"
#include "platform/ui/ScreenRect.h"

struct ImDrawList;

namespace vm::viewer {

class Icons;
class ScreenType;

/// One shown widget: its object and its rectangle in window pixels (y down).
struct ShownWidget {
    Ref<SceneObject> object;
    float left = 0, top = 0, right = 0, bottom = 0;
    bool touchable = false;  // takes touches (a button, stick, virtual button, slider, raycast image or panel)
    bool contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

class ScreenView {
public:
    /// Lays out the active widgets for a window of `width` x `height` pixels.
    void layout(const Engine& engine, int width, int height);
    const std::vector<ShownWidget>& widgets() const { return widgets_; }
    /// The shown widget of `object`, or null.
    const ShownWidget* find(const SceneObject& object) const;
    /// Draws the laid-out widgets: their words in `type`, their sprites from `icons`.
    void draw(ImDrawList& list, const ScreenType& type, Icons& icons) const;

    // ---- the mouse as a finger (window pixels) ----
    /// The finger goes down: true when a widget took it.
    bool press(float x, float y);
    void drag(float x, float y);
    /// The finger comes up: a button pressed and released inside is clicked.
    void release(float x, float y);
    /// The widget a touch at (x, y) would reach, or null.
    const ShownWidget* touchableAt(float x, float y) const { return topmostAt(x, y); }
    /// Whether a finger is down on a widget.
    bool holding() const { return static_cast<bool>(held_); }

    /// Window pixel of a reference screen point (x right, y up).
    Vec2 pixelOf(Vec2 reference) const { return {reference.x * scale_, float(height_) - reference.y * scale_}; }

private:
    const ShownWidget* topmostAt(float x, float y) const;
    void dragStick(const ShownWidget& w, float x, float y) const;
    void dragSlider(const ShownWidget& w, float x) const;

    std::vector<ShownWidget> widgets_;
    float scale_ = 1.f;
    int height_ = 0;
    Ref<SceneObject> held_;
    ShownWidget heldBox_;
};

}  // namespace vm::viewer
