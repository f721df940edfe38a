/*
 * Computes where a widget lies by placing rectangles inside one another from the outermost
 * ancestor down to the object. place() does one level, and screenBoxOf() chains the levels,
 * starting from the given screen.
 */
#include "platform/ui/ScreenRect.h"

#include <optional>
#include <vector>

#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(ScreenRect)
void ScreenRect::describe(TypeBuilder<ScreenRect>& t) {
    t.field("anchorMin", &ScreenRect::anchorMin)
        .field("anchorMax", &ScreenRect::anchorMax)
        .field("pivot", &ScreenRect::pivot)
        .field("position", &ScreenRect::position)
        .field("size", &ScreenRect::size);
}

ScreenBox ScreenRect::place(const ScreenBox& parent) const {
    const float ax0 = parent.left + anchorMin.x * parent.width(), ax1 = parent.left + anchorMax.x * parent.width();
    const float ay0 = parent.bottom + anchorMin.y * parent.height(), ay1 = parent.bottom + anchorMax.y * parent.height();
    const float w = (ax1 - ax0) + size.x, h = (ay1 - ay0) + size.y;
    // The pivot counts twice: it picks the point in the anchor span and the point of the widget
    // put there. With parent 0..1920, anchors x 1, pivot x 1, position x -60 and width 220, px is
    // 1860 and the box runs from 1640 to 1860.
    const float px = ax0 + (ax1 - ax0) * pivot.x + position.x, py = ay0 + (ay1 - ay0) * pivot.y + position.y;
    ScreenBox b;
    b.left = px - pivot.x * w;
    b.bottom = py - pivot.y * h;
    b.right = b.left + w;
    b.top = b.bottom + h;
    return b;
}

std::optional<ScreenBox> screenBoxOf(const SceneObject& object, const ScreenBox& screen) {
    const ScreenRect* own = object.get<ScreenRect>();
    if (!own) return std::nullopt;
    std::vector<const ScreenRect*> chain;  // from the object up
    for (const Placement* p = &object.node(); p; p = p->parent())
        if (const ScreenRect* r = p->object().get<ScreenRect>()) chain.push_back(r);
    ScreenBox box = screen;
    // The chain was gathered from the object upwards, so it is walked backwards: each box is the
    // parent of the next.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) box = (*it)->place(box);
    return box;
}

std::optional<ScreenBox> screenBoxOf(const SceneObject& object) {
    return screenBoxOf(object, ScreenBox{0.f, 0.f, ScreenRect::kReferenceWidth, ScreenRect::kReferenceHeight});
}

}  // namespace vm
