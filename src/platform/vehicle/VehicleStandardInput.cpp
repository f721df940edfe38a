/*
 * Translates axes and buttons into the drive's throttle, steering and brake. onFrame overwrites
 * all three each frame from the input service, so values set elsewhere last only until the next
 * frame. The drive keeps what it was last given, which is why disabling has to clear it.
 */
#include "platform/vehicle/VehicleStandardInput.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/input/Input.h"
#include "platform/vehicle/VehicleController.h"

namespace vm {

VM_REGISTER(VehicleStandardInput)
void VehicleStandardInput::describe(TypeBuilder<VehicleStandardInput>& t) {
    t.field("vehicle", &VehicleStandardInput::vehicle)
        .field("steerAxis", &VehicleStandardInput::steerAxis)
        .field("throttleAxis", &VehicleStandardInput::throttleAxis)
        .field("accelerateButton", &VehicleStandardInput::accelerateButton)
        .field("reverseButton", &VehicleStandardInput::reverseButton)
        .field("leftButton", &VehicleStandardInput::leftButton)
        .field("rightButton", &VehicleStandardInput::rightButton)
        .field("brakeButton", &VehicleStandardInput::brakeButton)
        .method("ResetInputs", &VehicleStandardInput::ResetInputs);
}

void VehicleStandardInput::onEnabled() {
    if (!vehicle) vehicle = object().get<VehicleController>();
}

void VehicleStandardInput::ResetInputs() {
    if (VehicleController* v = vehicle.get()) v->ResetVelocity();
}

void VehicleStandardInput::onFrame() {
    VehicleController* v = vehicle.get();
    const Input* in = engine().service<Input>();
    // Without a drive or an input service the previous inputs stay as they are.
    if (!v || !in) return;
    // Two opposite buttons held together cancel out to 0.
    auto pair = [&](const std::string& plus, const std::string& minus) {
        return (in->button(plus) ? 1.f : 0.f) - (in->button(minus) ? 1.f : 0.f);
    };
    // Axis and buttons add up, so the clamp keeps the range: an axis at 0.6 plus the accelerate
    // button gives 1.6, cut to 1.
    v->throttle = std::clamp(in->axis(throttleAxis) + pair(accelerateButton, reverseButton), -1.f, 1.f);
    v->steer = std::clamp(in->axis(steerAxis) + pair(rightButton, leftButton), -1.f, 1.f);
    v->brake = in->button(brakeButton) ? 1.f : 0.f;
}

// Otherwise a throttle held at this moment would stay applied.
void VehicleStandardInput::onDisabled() {
    if (VehicleController* v = vehicle.get()) v->throttle = v->steer = v->brake = 0.f;
}

}  // namespace vm
