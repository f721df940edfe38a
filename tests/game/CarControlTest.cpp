// Getting into and out of a car: the scene controller's control switch (player rig, car camera, UI
// groups, the car's "PlayerPosition", the camera target) and the car's hand-over of its vehicle-kit
// components with the stop routine's pause-flag timeline (0 / 0.2 / 2.2 s after getting out).
#include <gtest/gtest.h>

#include <memory>

#include "game/ActiveOrDeActiveComponents.h"
#include "game/GameController.h"
#include "game/GameUIController.h"
#include "platform/audio/AudioSource.h"
#include "platform/input/Input.h"
#include "platform/kit/PlayerController.h"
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
#include "GameSceneTestWorld.h"

namespace vm {
namespace {

/// A parked car (frozen, its components off, as the scene stores it) on a wide ground, the player
/// rig and its UI, the car camera and the scene controller.
struct CarScene : testing::GameSceneTest {
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    Input* input = engine.addService(std::make_unique<Input>());
    SceneObject* car = nullptr;
    SceneObject* seat = nullptr;
    Body* body = nullptr;
    ActiveOrDeActiveComponents* controls = nullptr;
    RigidbodyPause* pause = nullptr;
    VehicleController* drive = nullptr;
    VehicleAudio* audio = nullptr;
    SceneObject* player = nullptr;
    SceneObject* playerUi = nullptr;
    SceneObject* carUi = nullptr;
    SceneObject* carButton = nullptr;
    SceneObject* carCamera = nullptr;
    GameController* controller = nullptr;

    void SetUp() override {
        Constants::envSelected = 0;
        SceneObject& ground = engine.create("Ground");
        ground.setTag("Ground");
        ground.node().setPosition({0, -0.5f, 0});
        ground.add<BoxCollider>()->size = {400, 1, 400};
        SceneObject& start = engine.create("Landscape");
        engine.create("PlayerPosition", &start.node()).node().setPosition({0, 1, -20});

        car = &engine.create("Car");
        car->node().setPosition({10, 0.76f, 0});
        body = car->add<Body>();
        body->mass = 1200.f;
        car->add<BoxCollider>()->size = {2, 1.5f, 4.2f};
        drive = car->add<VehicleController>();
        auto* driver = car->add<VehicleStandardInput>();
        audio = car->add<VehicleAudio>();
        audio->engineSource = engine.create("Engine", &car->node()).add<AudioSource>();
        audio->engineClip = engine.addClip("CarEngine", 2.0);
        auto* damage = car->add<VehicleDamage>();
        pause = car->add<RigidbodyPause>();
        pause->pause = true;
        auto* tyres = car->add<VehicleTireEffects>();
        for (Behaviour* b : std::initializer_list<Behaviour*>{drive, driver, audio, damage, tyres}) b->setEnabled(false);
        controls = car->add<ActiveOrDeActiveComponents>();
        controls->vehicleController = drive;
        controls->vehicleAudio = audio;
        controls->vehicleStandardInput = driver;
        controls->vehicleDamage = damage;
        controls->rigidbodyPause = pause;
        controls->vehicleTireEffects = tyres;
        seat = &engine.create("PlayerPosition", &car->node());
        seat->node().setLocalPosition({-1.8f, 0.25f, 0});

        player = &engine.create("Player");
        player->node().setPosition({0, 1, -20});
        player->add<PlayerController>();
        SceneObject& canvas = engine.create("Canvas");
        playerUi = &engine.create("PlayerUI", &canvas.node());
        carUi = &engine.create("CarUI", &canvas.node());
        carUi->setActive(false);
        carButton = &engine.create("CarInOutButton", &canvas.node());
        carButton->setActive(false);
        GameUIController* ui = canvas.add<GameUIController>();
        ui->playerUiParent = playerUi;
        ui->carUIParent = carUi;
        ui->carInOutButton = carButton;
        carCamera = &engine.create("CarCamera");
        carCamera->add<VehicleCamera>();
        carCamera->setActive(false);

        controller = engine.create("GameController").add<GameController>();
        controller->fpsPlayer = player->get<PlayerController>();
        controller->playerComponents = {player, playerUi};
        controller->carCameraControl = carCamera;
        controller->envirnoments.emplace_back(&start);
        runFor(0.5);  // the car settles, frozen
    }

    void runFor(double seconds) {
        const double end = engine.gameTime() + seconds - 1e-9;
        while (engine.gameTime() < end) engine.tick();
    }
    bool componentsOn(bool on) const {
        for (Behaviour* b : std::initializer_list<Behaviour*>{
                 controls->vehicleController.get(), controls->vehicleAudio.get(), controls->vehicleStandardInput.get(),
                 controls->vehicleDamage.get(), controls->vehicleTireEffects.get()})
            if (b->enabled() != on) return false;
        return pause->enabled();
    }
    /// Gets in and drives off at full throttle for `seconds`, then lets go of the pedal.
    void driveFor(double seconds) {
        input->setAxis("CarVertical", 1.f);
        runFor(seconds);
        input->setAxis("CarVertical", 0.f);
    }
};

TEST_F(CarScene, GettingInHandsTheCarItsControlsAndTheCameraItsTarget) {
    controller->carTarget = car;
    controller->ChangeControls();

    EXPECT_FALSE(controller->isPlayerActive);
    EXPECT_FALSE(player->activeSelf());
    EXPECT_FALSE(playerUi->activeSelf());
    EXPECT_TRUE(carCamera->activeSelf());
    EXPECT_TRUE(carUi->activeSelf());
    EXPECT_TRUE(carButton->activeSelf());
    EXPECT_EQ(carCamera->get<VehicleCamera>()->target.get(), car);
    // Released and all five components on, in the same frame.
    EXPECT_FALSE(pause->pause);
    EXPECT_TRUE(componentsOn(true));
    EXPECT_FALSE(controls->stopping());

    const Vec3 parked = car->node().position();
    driveFor(1.5);
    EXPECT_GT(distance(car->node().position(), parked), 3.f);
    EXPECT_TRUE(audio->engineSource->isClipPlaying());
    // The camera follows behind the car.
    EXPECT_LT(distance(carCamera->node().position(), car->node().position()), 10.f);
}

TEST_F(CarScene, GettingOutStopsTheCarLetsItSettleAndFreezesIt) {
    controller->carTarget = car;
    controller->ChangeControls();
    driveFor(1.5);
    ASSERT_GT(body->velocity().length(), 5.f);

    controller->ChangeControls();  // out, at full speed
    EXPECT_TRUE(controller->isPlayerActive);
    EXPECT_TRUE(player->activeSelf());
    EXPECT_TRUE(playerUi->activeSelf());
    EXPECT_FALSE(carCamera->activeSelf());
    EXPECT_FALSE(carUi->activeSelf());
    EXPECT_FALSE(carButton->activeSelf());
    EXPECT_LT(distance(player->node().position(), seat->node().position()), 1e-4f);
    EXPECT_LT(angleDeg(player->node().rotation(), seat->node().rotation()), 0.01f);
    // At once: frozen, velocity reset, sounds and tyre effects off.
    EXPECT_TRUE(pause->pause);
    EXPECT_NEAR(body->velocity().length(), 0.f, 1e-3f);
    EXPECT_FLOAT_EQ(drive->forwardSpeed, 0.f);
    EXPECT_TRUE(componentsOn(false));
    EXPECT_FALSE(audio->engineSource->isPlaying());
    EXPECT_TRUE(controls->stopping());

    const Vec3 stopped = car->node().position();
    runFor(0.15);
    EXPECT_TRUE(pause->pause);
    EXPECT_LT(distance(car->node().position(), stopped), 1e-3f);
    runFor(0.1);  // 0.25 s: free to settle
    EXPECT_FALSE(pause->pause);
    runFor(1.9);  // 2.15 s
    EXPECT_FALSE(pause->pause);
    runFor(0.1);  // 2.25 s: frozen until the next drive
    EXPECT_TRUE(pause->pause);
    EXPECT_FALSE(controls->stopping());
    runFor(0.1);
    EXPECT_TRUE(pause->frozen());
    EXPECT_TRUE(componentsOn(false));
}

TEST_F(CarScene, GettingBackInWithinTheStopRoutineKeepsTheCarFreeToDrive) {
    controller->carTarget = car;
    controller->ChangeControls();
    driveFor(1.0);
    controller->ChangeControls();  // out
    runFor(0.1);
    controller->ChangeControls();  // straight back in, while the car is still frozen
    EXPECT_FALSE(pause->pause);
    EXPECT_FALSE(controls->stopping());
    runFor(0.5);
    controller->ChangeControls();  // out and in again in the settling window
    runFor(0.5);
    controller->ChangeControls();

    // Well past the 2.2 s of both stop routines: nothing froze the car under the player.
    const Vec3 at = car->node().position();
    driveFor(3.0);
    EXPECT_FALSE(pause->pause);
    EXPECT_FALSE(pause->frozen());
    EXPECT_GT(distance(car->node().position(), at), 10.f);
    EXPECT_TRUE(componentsOn(true));
}

TEST_F(CarScene, TheSwitchWithoutACarStillSwitchesTheRigTheCameraAndTheUi) {
    const Vec3 at = player->node().position();
    controller->ChangeControls();
    EXPECT_FALSE(controller->isPlayerActive);
    EXPECT_FALSE(player->activeSelf());
    EXPECT_TRUE(carCamera->activeSelf());
    EXPECT_TRUE(carUi->activeSelf());
    EXPECT_FALSE(playerUi->activeSelf());
    EXPECT_TRUE(carButton->activeSelf());
    EXPECT_EQ(carCamera->get<VehicleCamera>()->target.get(), nullptr);

    controller->ChangeControls();
    EXPECT_TRUE(controller->isPlayerActive);
    EXPECT_TRUE(player->activeSelf());
    EXPECT_FALSE(carCamera->activeSelf());
    EXPECT_FALSE(carUi->activeSelf());
    EXPECT_TRUE(playerUi->activeSelf());
    EXPECT_FALSE(carButton->activeSelf());
    EXPECT_EQ(player->node().position(), at);  // moved nowhere
    EXPECT_TRUE(pause->pause);                 // the parked car untouched
    EXPECT_TRUE(componentsOn(false));
}

TEST_F(CarScene, ReapplyingTheModeOnFootPutsThePlayerBesideTheRememberedCar) {
    // A refused boss challenge flips the flag and calls the switch to restore the mode it hid.
    controller->carTarget = car;
    player->setActive(false);
    controller->isPlayerActive = !controller->isPlayerActive;
    controller->ChangeControls();
    EXPECT_TRUE(controller->isPlayerActive);
    EXPECT_TRUE(player->activeSelf());
    EXPECT_LT(distance(player->node().position(), seat->node().position()), 1e-4f);
    EXPECT_TRUE(pause->pause);
    EXPECT_TRUE(componentsOn(false));
}

}  // namespace
}  // namespace vm
