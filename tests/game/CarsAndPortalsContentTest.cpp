// The shipped gameplay scene's cars, trigger zones and portals: in every environment a drivable car
// whose controls are its own copy's, its "Car" volume and "PlayerPosition"; a failure volume under
// the map; a climbable edge that switches its climbing trigger on, up which the player climbs onto
// its wall's top, where a gun lies; the three portals and the portal ray point on the player.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/ActiveOrDeActiveComponents.h"
#include "game/EdgeClimbTriggerActivate.h"
#include "game/GameController.h"
#include "game/GameFailedTrigger.h"
#include "game/GameUIController.h"
#include "game/ImmortalArea.h"
#include "game/PlayerTriggers.h"
#include "platform/data/EngineSetup.h"
#include "platform/input/Input.h"
#include "platform/kit/PlayerWalker.h"
#include "tools/WeaponPickup.h"
#include "platform/physics/Collider.h"
#include "platform/vehicle/RigidbodyPause.h"
#include "platform/vehicle/VehicleController.h"
#include "tools/CheckInFrontOfPlayer.h"
#include "tools/GameWeaponUnit.h"
#include "GameSceneTestWorld.h"

namespace vm {
namespace {

constexpr int kIgnoreRaysLayer = 2;

TEST(GamePlayContent, EveryEnvironmentHasADrivableCarAFailureVolumeAndAClimbableEdge) {
    const auto content = testing::shippedGamePlayContent();
    for (int env : {0, 1, 2}) {
        SCOPED_TRACE(env);
        testing::GameSceneWorld w;
        runEngineSetups(w.engine);
        Input* input = w.engine.addService(std::make_unique<Input>());
        data::installContent(w.engine, content);
        Constants::envSelected = env;
        w.engine.loadSceneNow("GamePlay");
        w.engine.tick();
        const SceneObject* root = GameController::instance->envirnoments[size_t(env)].get();
        ASSERT_TRUE(root && root->activeInHierarchy());

        // The car: parked, its controls those of its own copy, its volume and where the player gets out.
        SceneObject* car = root->findChild("Car");
        ASSERT_NE(car, nullptr);
        const auto* controls = car->get<ActiveOrDeActiveComponents>();
        ASSERT_NE(controls, nullptr);
        EXPECT_EQ(&controls->vehicleController->object(), car);
        EXPECT_EQ(&controls->rigidbodyPause->object(), car);
        EXPECT_TRUE(controls->rigidbodyPause->pause);
        EXPECT_FALSE(controls->vehicleController->enabled());
        const SceneObject* volume = car->findChild("Trigger");
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->tag(), PlayerTriggers::kCarTag);
        EXPECT_EQ(volume->layer(), kIgnoreRaysLayer);
        EXPECT_TRUE(volume->get<BoxCollider>()->isTrigger);
        ASSERT_NE(car->findChild(GameController::kPlayerPosition), nullptr);

        // Getting in and out through the controller works on this car.
        GameController& gc = *GameController::instance;
        gc.carTarget = car;
        gc.ChangeControls();
        EXPECT_TRUE(controls->vehicleController->enabled());
        EXPECT_FALSE(controls->rigidbodyPause->pause);
        gc.ChangeControls();
        EXPECT_LT(distance(w.engine.find("Player")->node().position(), car->findChild("PlayerPosition")->node().position()), 1e-4f);
        EXPECT_TRUE(controls->rigidbodyPause->pause);

        // Under the map, a failure volume.
        const SceneObject* pit = root->findChild("FailZone");
        ASSERT_NE(pit, nullptr);
        EXPECT_NE(pit->get<GameFailedTrigger>(), nullptr);
        EXPECT_LT(pit->node().position().y, -10.f);

        // A climbable edge: the player reaching it switches its climbing trigger on.
        SceneObject* edge = root->findChild("ClimbingEdge");
        ASSERT_NE(edge, nullptr);
        const BoxCollider* climb = edge->get<EdgeClimbTriggerActivate>()->triggerToActivate.get();
        ASSERT_NE(climb, nullptr);
        EXPECT_EQ(climb->object().node().parent(), &edge->node());
        EXPECT_FALSE(climb->enabled());
        SceneObject& player = *w.engine.find("Player");
        player.node().setPosition(edge->node().position() + Vec3{0, 1, 0});
        for (int i = 0; i < 3; ++i) w.engine.tick();
        EXPECT_TRUE(climb->enabled());

        // Facing the wall (west) and walking on, the player climbs it and stands on its top.
        Vec3 lo, hi;
        climb->worldBounds(lo, hi);
        const SceneObject* wall = nullptr;
        Vec3 wallLo, wallHi;
        for (const Placement* p : root->findChild("Buildings")->node().children()) {
            const SceneObject* b = &p->object();
            b->get<BoxCollider>()->worldBounds(wallLo, wallHi);
            const Vec3 face{(lo.x + hi.x) * 0.5f - 0.5f, 1.f, (lo.z + hi.z) * 0.5f};
            if (face.x > wallLo.x && face.x < wallHi.x && face.z > wallLo.z && face.z < wallHi.z) {
                wall = b;
                break;
            }
        }
        ASSERT_NE(wall, nullptr) << "the climbing trigger stands against no building";
        EXPECT_NEAR(hi.y, wallHi.y, 0.01f) << "the climb reaches the wall's top";
        // Something worth the climb: a gun lies up there.
        int gunsOnTop = 0;
        for (const WeaponPickup* gun : root->getInChildren<WeaponPickup>()) {
            const Vec3 at = gun->node().position();
            gunsOnTop += at.y > wallHi.y - 0.01f && at.x > wallLo.x && at.x < wallHi.x && at.z > wallLo.z && at.z < wallHi.z;
        }
        EXPECT_EQ(gunsOnTop, 1);
        player.node().setRotation(Quat::euler(0.f, 270.f, 0.f));
        input->setAxis("Vertical", 1.f);
        bool climbed = false;
        for (int i = 0; i < 60 * 8 && !(climbed && !player.get<PlayerWalker>()->climbing); ++i) {
            w.engine.tick();
            climbed = climbed || player.get<PlayerWalker>()->climbing;
        }
        input->setAxis("Vertical", 0.f);
        for (int i = 0; i < 30; ++i) w.engine.tick();
        EXPECT_TRUE(climbed);
        const Vec3 on = player.node().position();
        EXPECT_NEAR(on.y, wallHi.y + 1.f, 0.1f);
        EXPECT_TRUE(on.x > wallLo.x && on.x < wallHi.x && on.z > wallLo.z && on.z < wallHi.z) << "on the roof";
    }
}

TEST(GamePlayContent, ThePortalsTheirRayPointAndTheImmortalGunsZone) {
    const auto content = testing::shippedGamePlayContent();
    testing::GameSceneWorld w;
    runEngineSetups(w.engine);
    data::installContent(w.engine, content);
    w.engine.loadSceneNow("GamePlay");
    w.engine.tick();
    SceneObject* player = w.engine.find("Player");
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player->get<PlayerTriggers>(), nullptr);
    const auto* portals = player->get<CheckInFrontOfPlayer>();
    ASSERT_NE(portals, nullptr);
    ASSERT_TRUE(portals->portalRayCastPoint);
    EXPECT_EQ(portals->portalRayCastPoint->node().parent(), &player->node());
    EXPECT_FLOAT_EQ(portals->portalShow_interval, 60.f);
    EXPECT_FLOAT_EQ(portals->portalHideTime, 10.f);
    struct Case {
        const Ref<SceneObject>& portal;
        const char* tag;
    };
    for (Case c : {Case{portals->cityPortal, "city"}, Case{portals->landscapePortal, "landscape"},
                   Case{portals->forestPortal, "forest"}}) {
        SCOPED_TRACE(c.tag);
        ASSERT_TRUE(c.portal);
        EXPECT_EQ(c.portal->tag(), c.tag);
        EXPECT_FALSE(c.portal->activeSelf());
        EXPECT_EQ(c.portal->layer(), kIgnoreRaysLayer);
        EXPECT_TRUE(c.portal->get<BoxCollider>()->isTrigger);
    }
    // The dialogue's watch button runs the portal change; the car button the control switch.
    const GameUIController& ui = *GameUIController::instance;
    EXPECT_NE(ui.portalPermissionVideoDialogue->findChild("Watch"), nullptr);
    EXPECT_EQ(ui.carInOutButton->node().parent(), &ui.node());  // outside both UI groups

    // The immortal gun plants a protection zone kept out of ray queries.
    const SceneObject* gun = player->findChild("MainCamera/Weapons/ImmortalGun");
    ASSERT_NE(gun, nullptr);
    const SceneObject* zone = gun->get<GameWeaponUnit>()->immortalPrefab.get();
    ASSERT_NE(zone, nullptr);
    EXPECT_NE(zone->get<ImmortalArea>(), nullptr);
    EXPECT_EQ(zone->layer(), kIgnoreRaysLayer);
}

}  // namespace
}  // namespace vm
