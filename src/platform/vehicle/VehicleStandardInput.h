#pragma once
// The driver input of a car: reads the on-screen car controls every frame (a steering and a pedal
// axis, and accelerate, reverse, left, right and brake buttons) into the drive's throttle, steering
// and brake. ResetInputs lets go of every control and stops the drive; disabling does the same.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class VehicleController;

class VehicleStandardInput : public Behaviour {
    VM_BEHAVIOUR(VehicleStandardInput, Behaviour)

public:
    /// The drive it steers; found on the car's object when empty.
    Ref<VehicleController> vehicle;
    std::string steerAxis = "CarHorizontal";
    std::string throttleAxis = "CarVertical";
    std::string accelerateButton = "CarAccelerate";
    std::string reverseButton = "CarReverse";
    std::string leftButton = "CarLeft";
    std::string rightButton = "CarRight";
    std::string brakeButton = "CarBrake";

    /// Every control released and the drive's velocity reset.
    void ResetInputs();

    void onEnabled() override;
    void onFrame() override;
    void onDisabled() override;
};

}  // namespace vm
