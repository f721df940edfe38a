#pragma once
// A slider widget: a value kept between a minimum and a maximum. Setting the value clamps it (and
// rounds it with wholeNumbers); a change of the value runs the value-changed listeners.
#include <functional>
#include <vector>

#include "platform/core/Behaviour.h"

namespace vm {

class Slider : public Behaviour {
    VM_BEHAVIOUR(Slider, Behaviour)

public:
    float minValue = 0.f;
    float maxValue = 1.f;
    /// Values are rounded to whole numbers.
    bool wholeNumbers = false;
    bool interactable = true;

    /// The value, within minValue..maxValue.
    float value() const;
    /// Sets the value (clamped, rounded for wholeNumbers); listeners run when the shown value changes.
    void setValue(float v);
    /// Sets the value without running the listeners.
    void setValueWithoutNotify(float v) { value_ = fit(v); }
    /// The value as a fraction of the range, 0..1.
    float normalizedValue() const;

    /// Listeners get the new value, in the order they were added.
    void addValueChangedListener(std::function<void(float)> listener);
    void removeAllListeners() { listeners_.clear(); }

private:
    float fit(float v) const;

    float value_ = 0.f;
    std::vector<std::function<void(float)>> listeners_;
};

}  // namespace vm
