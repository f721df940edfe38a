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

namespace vm::viewer {

namespace {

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

/// What a button says: nothing when a label child shows its own text, else its name.
std::string buttonLabel(const SceneObject& o) {
    for (const Placement* c : o.node().children()) {
        const SceneObject& child = c->object();
        if (!child.activeInHierarchy()) continue;
        if (const Text* t = child.get<Text>(); t && t->enabled() && child.get<ScreenRect>()) return {};
    }
    return o.name();
}

void centredText(ImDrawList& list, const ShownWidget& w, const std::string& text, ImU32 colour) {
    if (text.empty()) return;
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    list.AddText(ImVec2((w.left + w.right - size.x) * 0.5f, (w.top + w.bottom - size.y) * 0.5f), colour, text.c_str());
}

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

void ScreenView::draw(ImDrawList& list) const {
    for (const ShownWidget& w : widgets_) {
        const SceneObject* o = w.object.get();
        if (!o) continue;
        const ImVec2 a(w.left, w.top), b(w.right, w.bottom);
        const Image* image = o->get<Image>();
        const Button* button = o->get<Button>();
        if (!isWidget(*o)) {
            // A panel or dialogue: no widget of its own, so a backdrop shows where it lies (opaque,
            // as a dialogue covers what is under it).
            list.AddRectFilled(a, b, IM_COL32(196, 202, 214, 255), 10.f);
            list.AddRect(a, b, IM_COL32(50, 56, 72, 220), 10.f, 0, 1.5f);
            list.AddText(ImVec2(w.left + 8, w.top + 6), IM_COL32(40, 44, 60, 230), o->name().c_str());
            continue;
        }
        if (image && image->enabled()) {
            const Color c = image->color;
            const float fill = image->fillAmount();
            // A picture that takes no touches (a reticle, an icon) is outlined, so the world shows
            // through it; panels, bars (anything partly filled) and button faces are filled as far
            // as their fill goes.
            const bool solid = image->raycastTarget || !image->sprite || fill < 1.f;
            if (solid && fill > 0.f) list.AddRectFilled(a, ImVec2(w.left + (w.right - w.left) * fill, w.bottom), rgba(c, 0.85f), 6.f);
            if (!solid || fill < 1.f) list.AddRect(a, b, rgba(c, 0.8f), 6.f, 0, 1.5f);
            if (image->sprite && !button && !o->get<VirtualButton>()) centredText(list, w, image->sprite->name, IM_COL32(20, 20, 20, 200));
        }
        if (button && button->enabled()) {
            if (!image) list.AddRectFilled(a, b, IM_COL32(235, 235, 240, 215), 8.f);
            list.AddRect(a, b, button->interactable ? IM_COL32(30, 30, 40, 255) : IM_COL32(120, 120, 120, 200), 8.f, 0, 2.f);
            if (!o->get<Text>()) centredText(list, w, buttonLabel(*o), IM_COL32(15, 15, 25, 255));
        }
        if (const VirtualButton* v = o->get<VirtualButton>(); v && v->enabled()) {
            const ImVec2 c((w.left + w.right) * 0.5f, (w.top + w.bottom) * 0.5f);
            const float r = std::min(w.right - w.left, w.bottom - w.top) * 0.5f;
            list.AddCircleFilled(c, r, v->pressed() ? IM_COL32(255, 210, 60, 200) : IM_COL32(245, 245, 245, 120), 32);
            list.AddCircle(c, r, IM_COL32(30, 30, 40, 230), 32, 2.f);
            centredText(list, w, v->buttonName, IM_COL32(15, 15, 25, 255));
        }
        if (const Joystick* j = o->get<Joystick>(); j && j->enabled()) {
            const ImVec2 c((w.left + w.right) * 0.5f, (w.top + w.bottom) * 0.5f);
            const float r = std::min(w.right - w.left, w.bottom - w.top) * 0.5f;
            list.AddCircleFilled(c, r, IM_COL32(245, 245, 245, 70), 40);
            list.AddCircle(c, r, IM_COL32(30, 30, 40, 200), 40, 2.f);
            const Vec2 v = j->value();
            list.AddCircleFilled(ImVec2(c.x + v.x * r, c.y - v.y * r), r * 0.35f, IM_COL32(40, 40, 50, 200), 24);
        }
        if (const Slider* s = o->get<Slider>(); s && s->enabled()) {
            const float y = (w.top + w.bottom) * 0.5f;
            list.AddRectFilled(ImVec2(w.left, y - 4), ImVec2(w.right, y + 4), IM_COL32(60, 60, 70, 220), 4.f);
            const float x = w.left + (w.right - w.left) * s->normalizedValue();
            list.AddCircleFilled(ImVec2(x, y), std::max(6.f, (w.bottom - w.top) * 0.35f), IM_COL32(250, 250, 250, 240), 20);
        }
        if (const Text* t = o->get<Text>(); t && t->enabled()) centredText(list, w, t->text, rgba(t->color));
    }
}

const ShownWidget* ScreenView::topmostAt(float x, float y) const {
    for (auto it = widgets_.rbegin(); it != widgets_.rend(); ++it)
        if (it->touchable && it->object && it->contains(x, y)) return &*it;
    return nullptr;
}

bool ScreenView::press(float x, float y) {
    const ShownWidget* w = topmostAt(x, y);
    if (!w) return false;
    held_ = w->object;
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
    const float r = std::max(1.f, std::min(w.right - w.left, w.bottom - w.top) * 0.5f);
    j->setValue(Vec2{(x - cx) / r, (cy - y) / r});
}

void ScreenView::dragSlider(const ShownWidget& w, float x) const {
    SceneObject* o = w.object.get();
    Slider* s = o ? o->get<Slider>() : nullptr;
    if (!s || !s->interactable) return;
    const float t = std::clamp((x - w.left) / std::max(1.f, w.right - w.left), 0.f, 1.f);
    s->setValue(s->minValue + (s->maxValue - s->minValue) * t);
}

}  // namespace vm::viewer
