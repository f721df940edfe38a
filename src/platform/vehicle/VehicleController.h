#pragma once
// The drive of a car: a physics body moved as a simple car would be. Every physics step it takes the
// driver's throttle, steering and brake, speeds the car up along its facing (up to `maxSpeed`, or
// `maxReverseSpeed` backwards), brakes, lets it roll out against drag, turns it like a car with
// `wheelBase` between its axles, and bleeds off sideways sliding through the tyres' grip. While the
// body is kinematic (parked, paused) the drive does nothing.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/physics/Body.h"

namespace vm {

class VehicleController : public Behaviour {
    VM_BEHAVIOUR(VehicleController, Behaviour)

public:
    /// A difference between the body's speed and the wheels' larger than this (metres per second)
    /// is taken as something that happened to the car (a crash, a push).
    static constexpr float kImpactChange = 1.5f;

    /// The car's body; found on the car's object when empty.
    Ref<Body> body;
    /// Metres per second squared at full throttle.
    float acceleration = 8.f;
    /// Metres per second.
    float maxSpeed = 30.f;
    float maxReverseSpeed = 8.f;
    /// Deceleration at full brake (metres per second squared).
    float brakeDeceleration = 20.f;
    /// Deceleration while rolling without throttle.
    float rollingDrag = 1.5f;
    /// Largest steering angle of the front wheels (degrees).
    float maxSteerAngle = 35.f;
    /// Metres between the axles.
    float wheelBase = 2.6f;
    /// Share of sideways speed the tyres take away per second.
    float grip = 8.f;
    /// Sideways speed above which the tyres count as sliding (metres per second).
    float slideThreshold = 2.f;
    /// Without a running engine the throttle does nothing (a wrecked car).
    bool engineOn = true;

    // ---- driver input, each set by the driver input ----
    float throttle = 0.f;  // -1 (reverse) .. 1
    float steer = 0.f;     // -1 (left) .. 1
    float brake = 0.f;     // 0 .. 1

    // ---- state ----
    /// Signed speed along the car's facing (metres per second).
    float forwardSpeed = 0.f;
    /// Sideways speed at the last step.
    float lateralSpeed = 0.f;
    bool sliding = false;
    /// Braking hard at speed this step.
    bool braking = false;

    Body* carBody() const { return body.get(); }
    /// The car comes to a stop: inputs and velocity to zero.
    void ResetVelocity();

    void onEnabled() override;
    void onFixedStep() override;
};

}  // namespace vm
