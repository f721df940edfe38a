#pragma once
// Where a widget lies on the phone's screen: an anchored rectangle in the reference screen of
// 1920 x 1080 points (landscape; x right, y up), laid out inside the rectangle of the nearest
// ancestor that has one, or the whole screen.
//
// The anchors are fractions of the parent rectangle (0,0 its lower left corner, 1,1 the upper
// right). Equal anchors pin the widget to one point of the parent; the widget then has `size`, and
// its `pivot` (a fraction of its own rectangle) sits `position` points away from that point. Apart
// anchors stretch the widget with the parent: `size` is then added to the span between them
// (0 fits it exactly). So a panel that fills its parent is anchors (0,0)-(1,1), size (0,0), and a
// fire button in the lower right corner is anchors (1,0), pivot (1,0), position (-60, 60),
// size (220, 220).
//
// Widgets without a rectangle are not shown on the screen and take no touches (a script still
// presses them by path); their children lay out in the rectangle the widget would inherit, so a
// plain grouping object needs none.
#include <optional>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

/// A rectangle in reference screen points: left, bottom, right, top (y up).
struct ScreenBox {
    float left = 0.f, bottom = 0.f, right = 0.f, top = 0.f;
    float width() const { return right - left; }
    float height() const { return top - bottom; }
    Vec2 center() const { return {(left + right) * 0.5f, (bottom + top) * 0.5f}; }
    bool contains(Vec2 p) const { return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top; }
    constexpr bool operator==(const ScreenBox&) const = default;
};

class ScreenRect : public Behaviour {
    VM_BEHAVIOUR(ScreenRect, Behaviour)

public:
    /// The reference screen the content is laid out on, in points.
    static constexpr float kReferenceWidth = 1920.f;
    static constexpr float kReferenceHeight = 1080.f;

    /// Lower left anchor, as a fraction of the parent rectangle.
    Vec2 anchorMin{0.5f, 0.5f};
    /// Upper right anchor; equal to anchorMin for a widget of fixed size.
    Vec2 anchorMax{0.5f, 0.5f};
    /// The widget's own reference point, as a fraction of its rectangle.
    Vec2 pivot{0.5f, 0.5f};
    /// Points from the anchors' reference point to the pivot.
    Vec2 position{};
    /// Points of width and height (added to the anchors' span when they stretch).
    Vec2 size{100.f, 100.f};

    /// The rectangle inside `parent` (reference points).
    ScreenBox place(const ScreenBox& parent) const;
    /// Whether the rectangle is exactly its parent's: a layout group, not a panel of its own.
    bool fillsParent() const {
        return anchorMin == Vec2{0.f, 0.f} && anchorMax == Vec2{1.f, 1.f} && size == Vec2{0.f, 0.f} && position == Vec2{0.f, 0.f};
    }
};

/// The rectangle of `object` on a screen of `screen` (by default the reference screen), following
/// its ancestors' rectangles; null when the object has no rectangle of its own.
std::optional<ScreenBox> screenBoxOf(const SceneObject& object, const ScreenBox& screen);
std::optional<ScreenBox> screenBoxOf(const SceneObject& object);

}  // namespace vm
