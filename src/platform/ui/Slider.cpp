/*
 * Keeps a slider's value within its limits and reports changes. Reads and writes both go through
 * fit(), because the limits and the stored value can also be changed as fields, without
 * setValue().
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(Slider)
void Slider::describe(TypeBuilder<Slider>& t) {
    t.field("minValue", &Slider::minValue).range(-1000000, 1000000)
        .field("maxValue", &Slider::maxValue).range(-1000000, 1000000)
        .field("wholeNumbers", &Slider::wholeNumbers)
        .field("interactable", &Slider::interactable)
        .field("value", &Slider::value_).range(-1000000, 1000000)
        .method("SetValue", &Slider::setValue);
}

float Slider::fit(float v) const {
    // The limits may come in either order, but std::clamp needs the lower one first.
    const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}

float Slider::value() const { return fit(value_); }

float Slider::normalizedValue() const {
    const float range = maxValue - minValue;
    // An empty range gives 0 instead of dividing by zero. Reversed limits work: from 10 to 0, a
    // value of 4 gives -6 / -10 = 0.6.
    return std::fabs(range) < 1e-12f ? 0.f : (value() - minValue) / range;
}

void Slider::setValue(float v) {
    // Compares shown values, not stored ones: with a stored 5 and a maximum of 1, setting 1 runs
    // no listener.
    const float before = value();
    value_ = fit(v);
    if (value_ == before) return;
    const auto listeners = listeners_;  // a listener may add or remove listeners
    Ref<Slider> self(this);
    for (const auto& l : listeners) {
        try {
            // Reads the member on each call, so if a listener sets the slider again, those after
            // it get the newer value.
            l(value_);
        } catch (const std::exception& e) {
            logError(fmt::format("value listener of slider '{}' failed: {}", name(), e.what()));
        }
        if (!self) return;
    }
}

void Slider::addValueChangedListener(std::function<void(float)> listener) {
    if (listener) listeners_.push_back(std::move(listener));
}

}  // namespace vm
