#pragma once
// A picture widget: sprite, colour, whether it takes touches, and a fill amount for bars and radial
// timers. The fill amount is shown clamped to 0..1.
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Value.h"

namespace vm {

class Image : public Behaviour {
    VM_BEHAVIOUR(Image, Behaviour)

public:
    const Sprite* sprite = nullptr;
    Color color = Color::white();
    /// Whether the image receives touches (a button behind it is pressable through it).
    bool raycastTarget = true;

    /// The fill shown, 0..1.
    float fillAmount() const { return clamp01(fillAmount_); }
    /// Sets the fill; values outside 0..1 are clamped.
    void setFillAmount(float amount) { fillAmount_ = clamp01(amount); }

    void setSprite(const Sprite* s) { sprite = s; }
    void setColor(Color c) { color = c; }
    void setRaycastTarget(bool on) { raycastTarget = on; }

private:
    float fillAmount_ = 1.f;  // data may write any value; every read clamps
};

}  // namespace vm
