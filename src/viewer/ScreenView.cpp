#include "viewer/ScreenView.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "platform/core/SceneObject.h"
#include "platform/input/Joystick.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "viewer/Icons.h"
#include "viewer/ScreenType.h"

namespace vm::viewer {

namespace {

// Adding 0.5 before the cut to int rounds to the nearest step: 0.5 becomes 128. `alpha` multiplies
// the colour's own alpha.
ImU32 rgba(Color c, float alpha = 1.f) {
    auto b = [](float v) { return int(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a * alpha));
}

bool isWidget(const SceneObject& o) {
    return o.get<Image>() || o.get<Button>() || o.get<Text>() || o.get<Slider>() || o.get<Joystick>() || o.get<VirtualButton>();
}

/// A panel or dialogue: a rectangle on an object with no widget of its own that is not merely its
/// parent's rectangle again (a layout group).
bool isPanel(const SceneObject& o) {
    const ScreenRect* r = o.get<ScreenRect>();
    return r && !isWidget(o) && !r->fillsParent();
}

bool takesTouches(const SceneObject& o) {
    if (isPanel(o)) return true;  // as its backdrop does on a phone, it keeps touches from what lies under it
    if (const Button* b = o.get<Button>(); b && b->enabled()) return true;
    if (const Joystick* j = o.get<Joystick>(); j && j->enabled()) return true;
    if (const VirtualButton* v = o.get<VirtualButton>(); v && v->enabled()) return true;
    if (const Slider* s = o.get<Slider>(); s && s->enabled()) return true;
    if (const Image* i = o.get<Image>(); i && i->enabled() && i->raycastTarget) return true;
    return false;
}

ImU32 grey(int v, int alpha) { return IM_COL32(v, v, v, alpha); }

/// Whether words in `c` are light enough to need a dark outline to read over the world.
bool light(Color c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b > 0.6f; }

}  // namespace

void ScreenView::layout(const Engine& engine, int width, int height) {
    widgets_.clear();
    height_ = height;
    scale_ = float(height) / ScreenRect::kReferenceHeight;
    const ScreenBox screen{0.f, 0.f, float(width) / scale_, ScreenRect::kReferenceHeight};
    // Depth first from the roots, in creation order, so children lie over their parents.
    std::vector<SceneObject*> stack;
    std::vector<SceneObject*> roots;
    for (SceneObject* o : engine.objects())
        if (!o->node().parent() && o->activeInHierarchy()) roots.push_back(o);
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        if (!o->activeInHierarchy()) continue;
        if (const ScreenRect* rect = o->get<ScreenRect>(); rect && (isWidget(*o) || !rect->fillsParent())) {
            if (auto box = screenBoxOf(*o, screen)) {
                ShownWidget w;
                w.object = o;
                w.left = box->left * scale_;
                w.right = box->right * scale_;
                w.top = float(height) - box->top * scale_;
                w.bottom = float(height) - box->bottom * scale_;
                w.touchable = takesTouches(*o);
                widgets_.push_back(w);
            }
        }
        const auto& children = o->node().children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&(*it)->object());
    }
}

const ShownWidget* ScreenView::find(const SceneObject& object) const {
    for (const ShownWidget& w : widgets_)
        if (w.object.get() == &object) return &w;
    return nullptr;
}

void ScreenView::draw(ImDrawList& list, const ScreenType& type, Icons& icons) const {
    // An icon drawn pixel for pixel into [a, b], its left `part` only (a bar's fill); false without one.
    auto icon = [&](const Sprite* sprite, ImVec2 a, ImVec2 b, ImU32 tint, float part = 1.f) {
        a = ImVec2(std::floor(a.x), std::floor(a.y)), b = ImVec2(std::ceil(b.x), std::ceil(b.y));
        const unsigned tex = sprite ? icons.texture(sprite->name, int(b.x - a.x), int(b.y - a.y)) : 0;
        if (!tex) return false;
        list.AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), a, ImVec2(a.x + (b.x - a.x) * part, b.y),
                      ImVec2(0, 0), ImVec2(part, 1), tint);
        return true;
    };
    for (const ShownWidget& w : widgets_) {
        const SceneObject* o = w.object.get();
        if (!o) continue;
        const ImVec2 a(w.left, w.top), b(w.right, w.bottom);
        const float round = std::min(18.f * scale_, (w.bottom - w.top) * 0.25f);
        if (!isWidget(*o)) {
            // A panel or dialogue: no widget of its own, so a plate shows where it lies (opaque, as
            // a dialogue covers what is under it). Its words are its own Text widgets.
            list.AddRectFilled(a, b, IM_COL32(236, 239, 245, 255), round);
            list.AddRect(a, b, IM_COL32(40, 48, 66, 255), round, 0, std::max(1.5f, 3.f * scale_));
            continue;
        }
        const Image* image = o->get<Image>();
        const Button* button = o->get<Button>();
        const VirtualButton* virtualButton = o->get<VirtualButton>();
        if (virtualButton && virtualButton->enabled()) {
            const ImVec2 c((w.left + w.right) * 0.5f, (w.top + w.bottom) * 0.5f);
            const float r = std::min(w.right - w.left, w.bottom - w.top) * 0.5f;
            list.AddCircleFilled(c, r, virtualButton->pressed() ? IM_COL32(255, 210, 60, 210) : grey(245, 130), 40);
            list.AddCircle(c, r, IM_COL32(30, 30, 40, 230), 40, std::max(1.5f, 3.f * scale_));
            if (image && image->enabled()) {
                // Its image's icon in the middle, and its fill (the stamina on the fly button) as a
                // ring round the disc.
                const float half = r * 0.62f;
                icon(image->sprite, ImVec2(c.x - half, c.y - half), ImVec2(c.x + half, c.y + half), rgba(image->color));
                if (image->fillAmount() < 1.f) {
                    list.AddCircle(c, r - 5.f * scale_, IM_COL32(30, 34, 44, 200), 48, std::max(3.f, 9.f * scale_));
                    if (image->fillAmount() > 0.f) {
                        const float start = -1.5707963f, end = start + 6.2831853f * image->fillAmount();
                        list.PathArcTo(c, r - 5.f * scale_, start, end, 48);
                        list.PathStroke(IM_COL32(80, 200, 255, 255), 0, std::max(3.f, 9.f * scale_));
                    }
                }
            }
        } else if (image && image->enabled()) {
            const Color c = image->color;
            const float fill = image->fillAmount();
            if (fill < 1.f) {
                // A bar or a timer: a dark track, filled from the left as far as its fill goes.
                list.AddRectFilled(a, b, IM_COL32(30, 34, 44, 200), round);
                if (fill > 0.f && !icon(image->sprite, a, b, rgba(c), fill))
                    list.AddRectFilled(a, ImVec2(w.left + (w.right - w.left) * fill, w.bottom), rgba(c, 0.95f), round);
            } else if (image->sprite) {
                if (!icon(image->sprite, a, b, rgba(c))) list.AddRect(a, b, IM_COL32(255, 0, 255, 200), round, 0, 2.f);
            } else {
                list.AddRectFilled(a, b, rgba(c), 0.f);  // a plain colour: a backdrop or a fade
            }
        }
        if (button && button->enabled()) {
            if (!image) {
                // A button with no picture of its own: a plain face.
                list.AddRectFilled(a, b, IM_COL32(250, 250, 252, 245), round);
                list.AddRect(a, b, IM_COL32(30, 30, 40, 255), round, 0, std::max(1.5f, 3.f * scale_));
            }
            if (!button->interactable) list.AddRectFilled(a, b, IM_COL32(90, 90, 96, 150), round);  // greyed out
        }
        if (const Joystick* j = o->get<Joystick>(); j && j->enabled()) {
            const ImVec2 c((w.left + w.right) * 0.5f, (w.top + w.bottom) * 0.5f);
            const float r = std::min(w.right - w.left, w.bottom - w.top) * 0.5f;
            list.AddCircleFilled(c, r, grey(245, 70), 48);
            list.AddCircle(c, r, IM_COL32(30, 30, 40, 200), 48, std::max(1.5f, 3.f * scale_));
            const Vec2 v = j->value();
            list.AddCircleFilled(ImVec2(c.x + v.x * r, c.y - v.y * r), r * 0.35f, IM_COL32(40, 40, 50, 200), 32);
        }
        if (const Slider* s = o->get<Slider>(); s && s->enabled()) {
            const float y = (w.top + w.bottom) * 0.5f, half = std::max(3.f, (w.bottom - w.top) * 0.18f);
            const float x = w.left + (w.right - w.left) * s->normalizedValue();
            list.AddRectFilled(ImVec2(w.left, y - half), ImVec2(w.right, y + half), IM_COL32(40, 40, 50, 220), half);
            list.AddRectFilled(ImVec2(w.left, y - half), ImVec2(x, y + half), IM_COL32(90, 200, 120, 240), half);
            list.AddCircleFilled(ImVec2(x, y), std::max(6.f, (w.bottom - w.top) * 0.4f), grey(250, 245), 24);
            list.AddCircle(ImVec2(x, y), std::max(6.f, (w.bottom - w.top) * 0.4f), IM_COL32(30, 30, 40, 230), 24, 2.f);
        }
        if (const Text* t = o->get<Text>(); t && t->enabled()) {
            const float pad = button || virtualButton ? 8.f * scale_ : 0.f;
            type.drawWords(list, t->text, w.left + pad, w.top, w.right - pad, w.bottom, t->fontSize * scale_, rgba(t->color),
                           t->alignment, !button && light(t->color));
        }
    }
}

// Widgets that take no touches are passed over, so a plain text lying on a button lets the finger
// through to it.
const ShownWidget* ScreenView::topmostAt(float x, float y) const {
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it)
        if (it->touchable && it->object && it->contains(x, y)) return &*it;
    return nullptr;
}

// Sticks and sliders jump to the finger at once, while a button waits for release(). True is
// returned even for an image that does nothing, so the caller treats the touch as used up.
bool ScreenView::press(float x, float y) {
    const ShownWidget* w = topmostAt(x, y);
    if (!w) return false;
    held_ = w->object;
    // The box is copied because layout() rebuilds the list while the finger is down. Dragging goes
    // on against this box even when the finger leaves it.
    heldBox_ = *w;
    SceneObject* o = w->object.get();
    if (VirtualButton* v = o->get<VirtualButton>()) v->press();
    dragStick(*w, x, y);
    dragSlider(*w, x);
    return true;
}

void ScreenView::drag(float x, float y) {
    if (!held_) return;
    dragStick(heldBox_, x, y);
    dragSlider(heldBox_, x);
}

void ScreenView::release(float x, float y) {
    SceneObject* o = held_.get();
    // Cleared before the callbacks below, so holding() is already false when a click runs.
    held_ = nullptr;
    if (!o) return;
    if (VirtualButton* v = o->get<VirtualButton>()) v->release();
    if (Joystick* j = o->get<Joystick>()) j->release();
    // A press: down and up on the same button, as a finger taps it.
    if (Button* b = o->get<Button>(); b && heldBox_.contains(x, y)) b->click();
}

void ScreenView::dragStick(const ShownWidget& w, float x, float y) const {
    SceneObject* o = w.object.get();
    Joystick* j = o ? o->get<Joystick>() : nullptr;
    if (!j) return;
    const float cx = (w.left + w.right) * 0.5f, cy = (w.top + w.bottom) * 0.5f;
    // The floor of one pixel avoids dividing by zero in an empty box.
    const float r = std::max(1.f, std::min(w.right - w.left, w.bottom - w.top) * 0.5f);
    // Offset from the centre in radii: with the centre at 50 and a radius of 50, a finger at x 75
    // gives 0.5. A finger outside the circle gives more than 1, which is passed on as it is.
    j->setValue(Vec2{(x - cx) / r, (cy - y) / r});
}

void ScreenView::dragSlider(const ShownWidget& w, float x) const {
    SceneObject* o = w.object.get();
    Slider* s = o ? o->get<Slider>() : nullptr;
    if (!s || !s->interactable) return;
    // Clamped, so a finger beyond either end holds the slider at its limit. In a box from 100 to
    // 300 with values 0 to 10, x 150 sets 2.5.
    const float t = std::clamp((x - w.left) / std::max(1.f, w.right - w.left), 0.f, 1.f);
    s->setValue(s->minValue + (s->maxValue - s->minValue) * t);
}

}  // namespace vm::viewer
