/*
 * Turns the driver's inputs into a body velocity once per physics step. onFixedStep works out a
 * new speed along the facing, yaws the node, then writes a velocity along the new facing.
 * forwardSpeed carries over from step to step, while sideways speed is measured afresh from the
 * body. VehicleTireEffects reads the resulting sliding and braking flags, and VehicleDamage
 * switches engineOn.
 */
#include "platform/vehicle/VehicleController.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Body.h"

namespace vm {

VM_REGISTER(VehicleController)
void VehicleController::describe(TypeBuilder<VehicleController>& t) {
    t.field("body", &VehicleController::body)
        .field("acceleration", &VehicleController::acceleration).range(0, 1000)
        .field("maxSpeed", &VehicleController::maxSpeed).range(0, 200)
        .field("maxReverseSpeed", &VehicleController::maxReverseSpeed).range(0, 200)
        .field("brakeDeceleration", &VehicleController::brakeDeceleration).range(0, 1000)
        .field("rollingDrag", &VehicleController::rollingDrag).range(0, 1000)
        .field("maxSteerAngle", &VehicleController::maxSteerAngle).range(0, 90)
        .field("wheelBase", &VehicleController::wheelBase).positive(100)
        .field("grip", &VehicleController::grip).range(0, 1000)
        .field("slideThreshold", &VehicleController::slideThreshold).range(0, 1000)
        .field("engineOn", &VehicleController::engineOn)
        .method("ResetVelocity", &VehicleController::ResetVelocity);
}

void VehicleController::onEnabled() {
    if (!body) body = object().get<Body>();
}

void VehicleController::ResetVelocity() {
    throttle = steer = brake = 0.f;
    // The stored speed has to go together with the body's: a leftover 1 m/s would lie within
    // kImpactChange of the body's zero and set the car rolling again.
    forwardSpeed = lateralSpeed = 0.f;
    sliding = braking = false;
    if (Body* b = body.get()) b->setVelocity(Vec3{});
}

void VehicleController::onFixedStep() {
    Body* b = body.get();
    if (!b || b->isKinematic) return;
    const float dt = engine().deltaTime();
    Placement& n = node();
    Vec3 fwd = n.forward();
    fwd.y = 0.f;
    fwd = fwd.normalized();
    // With y up, a facing of +z gives +x here, so a positive side speed is to the car's right.
    const Vec3 right = cross(Vec3::up(), fwd);
    const Vec3 v = b->velocity();
    // The wheels keep the car's own speed: the body's sliding contact with the ground would drag it
    // down every step. Only a real change (a crash, a push) overrides it.
    const float measured = dot(v, fwd);
    // With 20 stored, a measured 19 keeps 20, but a measured 5 after a crash becomes the new
    // speed.
    float speed = std::fabs(measured - forwardSpeed) > kImpactChange ? measured : forwardSpeed;
    float side = dot(v, right);

    // With the engine off the car falls into the rolling-drag branch below; brake and steering
    // still work.
    const float th = engineOn ? std::clamp(throttle, -1.f, 1.f) : 0.f;
    const float br = std::clamp(brake, 0.f, 1.f);
    braking = false;
    if (th > 0.f) {
        // Speeds within 0.5 m/s of zero count as standing, so the car can change direction there
        // without a braking phase.
        if (speed < -0.5f) {  // rolling backwards: throttle brakes first
            speed = moveTowardsf(speed, 0.f, brakeDeceleration * th * dt);
            braking = true;
        } else {
            // The limit applies at once: a car pushed to 35 with a maxSpeed of 30 drops to 30 on
            // the first step with throttle.
            speed = std::min(speed + acceleration * th * dt, maxSpeed);
        }
    } else if (th < 0.f) {
        if (speed > 0.5f) {
            speed = moveTowardsf(speed, 0.f, brakeDeceleration * -th * dt);
            braking = true;
        } else {
            speed = std::max(speed + acceleration * th * dt, -maxReverseSpeed);
        }
    } else {
        speed = moveTowardsf(speed, 0.f, rollingDrag * dt);
    }
    // Comes after the throttle, so with both pressed each acts in the same step.
    if (br > 0.f) {
        speed = moveTowardsf(speed, 0.f, brakeDeceleration * br * dt);
        braking = true;
    }
    // Tested on the speed after this step's change; slow stops do not count as hard braking.
    braking = braking && std::fabs(speed) > 3.f;

    // Steering: the bicycle model's yaw rate, speed / wheel base × tan(steering angle).
    const float steerRad = std::clamp(steer, -1.f, 1.f) * maxSteerAngle * kDeg2Rad;
    // At 10 m/s, wheel base 2.6 and 35 degrees this is about 2.69 rad/s, or 3.1 degrees in a 0.02
    // s step. A standing car does not turn, and a negative speed reverses the yaw.
    const float yawDeg = speed / std::max(wheelBase, 0.1f) * std::tan(steerRad) * dt * kRad2Deg;
    if (yawDeg != 0.f) n.setRotation(Quat::axisAngle(Vec3::up(), yawDeg) * n.rotation());

    // Grip 8 over 0.02 s keeps 0.84 of the side speed. The floor at zero stops a large grip or
    // step from flipping its direction.
    side *= std::max(0.f, 1.f - grip * dt);
    forwardSpeed = speed;
    lateralSpeed = side;
    sliding = std::fabs(side) > slideThreshold;

    // The facing is read again because the yaw above changed it; speed and side carry over onto
    // the new axes.
    Vec3 nf = n.forward();
    nf.y = 0.f;
    nf = nf.normalized();
    const Vec3 nr = cross(Vec3::up(), nf);
    // The vertical speed passes through unchanged, so falls and jumps go on as physics has them.
    b->setVelocity(nf * speed + nr * side + Vec3::up() * v.y);
}

}  // namespace vm
