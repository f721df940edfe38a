/*
 * Drives a complete car over a flat ground and checks motion, sound, damage, tyre marks and the
 * following camera. The controls go in through Input; VehicleStandardInput passes them to
 * VehicleController, which moves the Body in the physics steps. Time must therefore pass between
 * setting a control and reading its effect, except where a test expects a direct call to act at
 * once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/vehicle/RigidbodyPause.h"
#include "platform/vehicle/VehicleAudio.h"
#include "platform/vehicle/VehicleCamera.h"
#include "platform/vehicle/VehicleController.h"
#include "platform/vehicle/VehicleDamage.h"
#include "platform/vehicle/VehicleStandardInput.h"
#include "platform/vehicle/VehicleTireEffects.h"

namespace vm {
namespace {

// The pointers stay null until SetUp has built the car; the engine owns what they point to.
struct VehicleTest : ::testing::Test {
    Engine engine;
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    Input* input = engine.addService(std::make_unique<Input>());
    SceneObject* car = nullptr;
    Body* body = nullptr;
    VehicleController* drive = nullptr;
    VehicleStandardInput* driver = nullptr;
    RigidbodyPause* pause = nullptr;
    VehicleAudio* audio = nullptr;
    VehicleDamage* damage = nullptr;
    VehicleTireEffects* tyres = nullptr;

    void SetUp() override {
        SceneObject& ground = engine.create("Ground");
        ground.setTag("Ground");
        ground.node().setPosition({0, -0.5f, 0});
        // The box is 1 high and its centre is at -0.5, so the surface lies at y = 0. The car's
        // box, 1.5 high with its centre at 0.75, starts exactly on it.
        ground.add<BoxCollider>()->size = {1000, 1, 1000};

        car = &engine.create("Car");
        car->setTag("Car");
        car->node().setPosition({0, 0.75f, 0});
        body = car->add<Body>();
        body->mass = 1200.f;
        car->add<BoxCollider>()->size = {2, 1.5f, 4};
        drive = car->add<VehicleController>();
        driver = car->add<VehicleStandardInput>();
        pause = car->add<RigidbodyPause>();
        audio = car->add<VehicleAudio>();
        SceneObject& engineSound = engine.create("EngineSound", &car->node());
        audio->engineSource = engineSound.add<AudioSource>();
        audio->engineClip = engine.addClip("engine", 2.0);
        damage = car->add<VehicleDamage>();
        tyres = car->add<VehicleTireEffects>();
        runFor(0.5);  // settle on the ground
    }
    void runFor(double seconds) {
        // Counts game time, so the time scale must be above zero for the loop to end. The small
        // allowance keeps rounding in the summed frame times from adding an extra frame.
        const double end = engine.gameTime() + seconds - 1e-9;
        while (engine.gameTime() < end) engine.tick();
    }
    // The length of the whole velocity, sideways and vertical parts included, and never negative;
    // forwardSpeed has a sign and turns negative in reverse.
    float speed() const { return body->velocity().length(); }
};

TEST_F(VehicleTest, ThrottleAcceleratesAlongTheFacingUpToTopSpeed) {
    const float z0 = car->node().position().z;
    input->setAxis("CarVertical", 1.f);
    runFor(1.0);
    // From rest, one second of full throttle gives a speed equal to the acceleration.
    EXPECT_NEAR(drive->forwardSpeed, drive->acceleration * 1.f, 0.5f);
    EXPECT_GT(car->node().position().z, z0 + 3.f);
    runFor(5.0);
    EXPECT_NEAR(drive->forwardSpeed, drive->maxSpeed, 0.5f);
    // The pitch must have risen more than halfway from its idle to its top value.
    EXPECT_GT(audio->engineSource->pitch, audio->idlePitch + 0.5f * (audio->topPitch - audio->idlePitch));
}

TEST_F(VehicleTest, BrakeStopsAndReverseGoesBackwards) {
    input->pressButton("CarAccelerate");
    runFor(2.0);
    input->releaseButton("CarAccelerate");
    const float before = drive->forwardSpeed;
    input->pressButton("CarBrake");
    engine.tick();
    engine.tick();
    EXPECT_TRUE(drive->braking);
    runFor(0.5);
    // More than 8 lost within about 0.53 s, counting the two single frames above.
    EXPECT_LT(drive->forwardSpeed, before - 8.f);
    EXPECT_FALSE(tyres->skidMarks().empty());  // hard braking at speed marks the road
    runFor(1.0);
    EXPECT_NEAR(drive->forwardSpeed, 0.f, 0.05f);
    // Released first, so that the brake does not work against the reverse gear.
    input->releaseButton("CarBrake");
    input->pressButton("CarReverse");
    runFor(3.0);
    EXPECT_NEAR(drive->forwardSpeed, -drive->maxReverseSpeed, 0.3f);
}

TEST_F(VehicleTest, SteeringTurnsTheCarOnlyWhileItMoves) {
    input->setAxis("CarHorizontal", 1.f);
    runFor(1.0);
    EXPECT_NEAR(car->node().eulerAngles().y, 0.f, 0.5f);  // standing still: no turn
    input->setAxis("CarVertical", 0.5f);
    runFor(2.0);
    const float yaw = car->node().eulerAngles().y;
    EXPECT_GT(yaw, 20.f);
    // A left turn would read as a negative angle or as one above 180, so both bounds together fix
    // the direction.
    EXPECT_LT(yaw, 180.f);  // to the right
}

TEST_F(VehicleTest, ResetInputsStopsTheCarAndPauseFreezesItUntilReleased) {
    input->setAxis("CarVertical", 1.f);
    runFor(1.5);
    ASSERT_GT(speed(), 5.f);
    // Let go before the reset, or the next frame would read the axis and open the throttle again.
    input->setAxis("CarVertical", 0.f);
    pause->pause = true;
    driver->ResetInputs();
    // No frame has passed since ResetInputs(), so throttle and speed must drop within the call
    // itself.
    EXPECT_FLOAT_EQ(drive->throttle, 0.f);
    EXPECT_NEAR(speed(), 0.f, 1e-3f);
    runFor(0.05);  // the next physics step freezes it
    EXPECT_TRUE(pause->frozen());
    EXPECT_TRUE(body->isKinematic);
    const Vec3 at = car->node().position();
    body->addVelocityChange({0, 0, 10});  // a push does nothing to a frozen body
    input->setAxis("CarVertical", 1.f);   // nor does the throttle
    runFor(1.0);
    EXPECT_NEAR(distance(car->node().position(), at), 0.f, 1e-3f);
    pause->pause = false;
    // The axis is still held from the frozen phase, so the car pulls away as soon as it is
    // released.
    runFor(0.5);
    EXPECT_FALSE(pause->frozen());
    EXPECT_FALSE(body->isKinematic);
    EXPECT_GT(car->node().position().z, at.z + 0.3f);
}

TEST_F(VehicleTest, DisabledComponentsFallSilentAndIgnoreTheControls) {
    EXPECT_TRUE(audio->engineSource->isClipPlaying());
    driver->setEnabled(false);
    audio->setEnabled(false);
    drive->setEnabled(false);
    // Read without a tick: disabling the component silences its source immediately.
    EXPECT_FALSE(audio->engineSource->isPlaying());
    input->setAxis("CarVertical", 1.f);
    runFor(1.0);
    EXPECT_NEAR(speed(), 0.f, 0.05f);
    EXPECT_FLOAT_EQ(drive->throttle, 0.f);
}

TEST_F(VehicleTest, HardImpactsCostHealthAndAWreckStopsTheEngine) {
    damage->TakeImpact(3.f);  // below the minimum
    EXPECT_FLOAT_EQ(damage->health, 1000.f);
    damage->TakeImpact(24.f);
    // 24 costs (24 - 4) * 20 = 400 and leaves 600. By the same rule 54 costs 1000, more than is
    // left, and wrecks the car.
    EXPECT_FLOAT_EQ(damage->health, 1000.f - 20.f * 20.f);
    damage->TakeImpact(54.f);
    EXPECT_TRUE(damage->wrecked);
    // Held to the end of the test, so Repair() alone makes the difference between standing and
    // driving.
    input->setAxis("CarVertical", 1.f);
    runFor(1.0);
    EXPECT_NEAR(drive->forwardSpeed, 0.f, 0.05f);
    damage->Repair();
    runFor(1.0);
    EXPECT_GT(drive->forwardSpeed, 5.f);
}

TEST_F(VehicleTest, CameraFollowsBehindAndAboveItsTarget) {
    SceneObject& camObj = engine.create("CarCamera");
    auto* cam = camObj.add<VehicleCamera>();
    cam->setTarget(car->node());
    const Vec3 c = car->node().position();
    // setTarget() puts the camera in place before any tick. The car faces +z, so behind it means
    // -distance along z.
    EXPECT_NEAR(distance(camObj.node().position(), c + Vec3{0, cam->height, -cam->distance}), 0.f, 1e-3f);
    input->setAxis("CarVertical", 1.f);
    runFor(3.0);
    const Vec3 behind = car->node().position() - car->node().forward() * cam->distance;
    // The camera may trail its ideal place while the car speeds up, hence the wide limit of 6.
    EXPECT_LT(distance(camObj.node().position(), behind + Vec3::up() * cam->height), 6.f);
    // A dot product of 0.8 allows about 37 degrees between the two directions.
    EXPECT_GT(dot(camObj.node().forward(), car->node().forward()), 0.8f);
}

}  // namespace
}  // namespace vm
