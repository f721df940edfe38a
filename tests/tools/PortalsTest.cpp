// The portals: the interval clock (and a long frame running several attempts), the portal pair and
// its placement 3 m either side of the ground hit in each environment, the retry state after a ray
// meets something other than ground, a ray that meets nothing, the hide after 10 s, and the clocks
// standing still while play is paused.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "tools/CheckInFrontOfPlayer.h"

namespace vm {
namespace {

/// Ground tagged "Ground" round the origin, a building to the north, the player with the behaviour
/// and its ray point 6 m in front and 1 m up, and the three portals, hidden.
struct PortalScene : ::testing::Test {
    Engine engine;
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    SceneObject* player = nullptr;
    CheckInFrontOfPlayer* portals = nullptr;
    std::array<SceneObject*, 3> portal{};  // by environment: landscape, city, forest

    void SetUp() override {
        Constants::resetRunState();
        SceneObject& ground = engine.create("Ground");
        ground.setTag("Ground");
        ground.node().setPosition({0, -0.5f, 0});
        ground.add<BoxCollider>()->size = {100, 1, 100};
        SceneObject& tower = engine.create("Tower");
        tower.setTag("building");
        tower.setLayer(4);
        tower.node().setPosition({0, 0.75f, 30});  // low: the ray starts above it
        tower.add<BoxCollider>()->size = {10, 1.5f, 10};

        const char* names[] = {"LandscapePortal", "CityPortal", "ForestPortal"};
        for (size_t i = 0; i < 3; ++i) {
            portal[i] = &engine.create(names[i]);
            portal[i]->setActive(false);
        }
        player = &engine.create("Player");
        player->node().setPosition({0, 1, 0});
        SceneObject& point = engine.create("PortalRayPoint", &player->node());
        point.node().setLocalPosition({0, 1, 6});
        portals = player->add<CheckInFrontOfPlayer>();
        portals->portalRayCastPoint = &point;
        portals->landscapePortal = portal[0];
        portals->cityPortal = portal[1];
        portals->forestPortal = portal[2];
    }
    void TearDown() override { Constants::resetRunState(); }

    void runFor(double seconds) {
        const double end = engine.gameTime() + seconds - 1e-9;
        while (engine.gameTime() < end) engine.tick();
    }
    int attempts(const std::string& line) const {
        int n = 0;
        for (const LogLine& l : const_cast<Engine&>(engine).log().lines()) n += l.text == line;
        return n;
    }
    bool shown(size_t env) const { return portal[env]->activeSelf(); }
};

TEST_F(PortalScene, WithDefaultsThePortalsOpenAfterAMinuteAndCloseTenSecondsLater) {
    Constants::envSelected = 1;
    engine.tick();  // first frame
    runFor(59.9);
    EXPECT_FALSE(shown(0) || shown(1) || shown(2));
    EXPECT_EQ(attempts("Ground layer is  0"), 0);
    runFor(0.2);
    EXPECT_EQ(attempts("Ground layer is  0"), 1);
    EXPECT_TRUE(shown(0));
    EXPECT_TRUE(shown(2));
    EXPECT_FALSE(shown(1));
    runFor(9.8);
    EXPECT_TRUE(shown(0));
    runFor(0.2);
    EXPECT_FALSE(shown(0) || shown(1) || shown(2));
    runFor(50.0);  // the next attempt counts from the first
    EXPECT_EQ(attempts("Ground layer is  0"), 2);
    EXPECT_TRUE(shown(0));
}

TEST_F(PortalScene, EachEnvironmentOpensTheOtherTwoThreeMetresEitherSideOfTheGroundHit) {
    struct Case {
        int env;
        size_t plusX, minusX, hidden;
    };
    portals->portalShow_interval = 1.f;
    portals->portalHideTime = 0.8f;  // closed again before the next attempt
    engine.tick();
    runFor(0.5);  // half way between attempts
    float x = 0.f;
    for (Case c : {Case{0, 1, 2, 0}, Case{1, 0, 2, 1}, Case{2, 1, 0, 2}, Case{7, 1, 0, 2}}) {
        SCOPED_TRACE(c.env);
        Constants::envSelected = c.env;
        x += 4.f;
        player->node().setPosition({x, 1, -10});  // the hit point moves with the player
        runFor(1.0);
        ASSERT_TRUE(shown(c.plusX));
        ASSERT_TRUE(shown(c.minusX));
        EXPECT_FALSE(shown(c.hidden));
        const Vec3 hitPoint{x, 0, -4};
        EXPECT_LT(distance(portal[c.plusX]->node().position(), hitPoint + Vec3{3, 0, 0}), 1e-3f);
        EXPECT_LT(distance(portal[c.minusX]->node().position(), hitPoint - Vec3{3, 0, 0}), 1e-3f);
        EXPECT_LT(distance(portals->lastPortalHit().point, hitPoint), 1e-3f);
    }
    runFor(0.4);
    EXPECT_FALSE(shown(0) || shown(1) || shown(2));
}

TEST_F(PortalScene, ARayOnABuildingRetriesAfterFiveSecondsThenEverySecondUntilItFindsGround) {
    Constants::envSelected = 0;
    portals->portalShow_interval = 10.f;
    player->node().setPosition({0, 1, 20});  // the ray point stands over the tower
    engine.tick();
    runFor(10.05);
    const std::string onTower = "Tower layer is  4";
    EXPECT_EQ(attempts(onTower), 1);
    EXPECT_TRUE(portals->retrying());
    runFor(4.9);  // 14.95 s: no retry yet, and the interval clock is ignored
    EXPECT_EQ(attempts(onTower), 1);
    runFor(0.1);
    EXPECT_EQ(attempts(onTower), 2);
    runFor(3.0);  // retries at 16 s, 17 s, 18 s
    EXPECT_EQ(attempts(onTower), 5);
    runFor(2.0);  // 20 s: the interval passed too, and still only the retries try
    EXPECT_EQ(attempts(onTower), 7);
    EXPECT_FALSE(shown(1) || shown(2));

    player->node().setPosition({0, 1, -10});  // the next retry meets the ground
    const double moved = engine.gameTime();
    while (attempts("Ground layer is  0") == 0 && engine.gameTime() < moved + 2.0) engine.tick();
    EXPECT_NEAR(engine.gameTime(), 21.0, 0.02);  // the retry a second after the one at 20 s
    EXPECT_TRUE(shown(1) && shown(2));
    EXPECT_FALSE(portals->retrying());
    EXPECT_FALSE(portals->isCallPending("ShowPortal"));
    EXPECT_TRUE(portals->isCallPending("hidePortal"));
    // The interval clock counted on through the retries: it is past the interval, so the next frame
    // makes the attempt that was due and the clock counts from there.
    EXPECT_GE(portals->timePortal(), 10.f);
    engine.tick();
    EXPECT_EQ(attempts("Ground layer is  0"), 2);
    EXPECT_LT(portals->timePortal(), 2.f);
    EXPECT_EQ(attempts(onTower), 7);
}

TEST_F(PortalScene, ARayThatMeetsNothingWaitsForTheNextInterval) {
    portals->portalShow_interval = 10.f;
    player->node().setPosition({500, 1, 0});  // beyond the ground
    engine.tick();
    runFor(10.1);
    EXPECT_FALSE(portals->retrying());
    EXPECT_FALSE(portals->isCallPending("ShowPortal"));
    for (const LogLine& l : engine.log().lines()) EXPECT_EQ(l.text.find(" layer is  "), std::string::npos) << l.text;
    player->node().setPosition({0, 1, 0});
    runFor(5.0);
    EXPECT_FALSE(shown(0) || shown(1) || shown(2));  // no retry in between
    runFor(5.0);
    EXPECT_EQ(attempts("Ground layer is  0"), 1);
    EXPECT_TRUE(shown(0) && shown(2));  // the city, by default
}

TEST_F(PortalScene, ALongFrameRunsEveryAttemptItCoversAndKeepsTheRest) {
    Constants::envSelected = 2;
    engine.tick();
    // 130 s of game time in one frame: a third of a second at 390 times the speed.
    engine.setTimeScale(390.f);
    engine.tick(1.0 / 3.0);
    engine.setTimeScale(1.f);
    EXPECT_EQ(attempts("Ground layer is  0"), 2);
    // What is left: the 10 s past the second attempt and the first frame's own delta.
    EXPECT_NEAR(portals->timePortal(), 10.f + float(engine.frameDelta()), 1e-3f);
    EXPECT_TRUE(shown(1) && shown(0));
}

TEST_F(PortalScene, AFrameAtAHugeTimeScaleMakesAFewAttemptsAndDropsTheRestOfItsBacklog) {
    Constants::envSelected = 2;
    engine.tick();
    // A million intervals in one frame: the frame ends, after a few attempts, with less than one
    // interval left on the clock.
    engine.setTimeScale(1e9f);
    engine.tick(0.06);
    engine.setTimeScale(1.f);
    EXPECT_EQ(attempts("Ground layer is  0"), CheckInFrontOfPlayer::kMostAttemptsPerFrame);
    EXPECT_GE(portals->timePortal(), 0.f);
    EXPECT_LT(portals->timePortal(), portals->portalShow_interval);
}

TEST_F(PortalScene, AnIntervalOfZeroTriesOnceAFrameInsteadOfLoopingForEver) {
    portals->portalShow_interval = 0.f;
    engine.tick();
    const int before = attempts("Ground layer is  0");
    for (int i = 0; i < 5; ++i) engine.tick();
    EXPECT_EQ(attempts("Ground layer is  0"), before + 5);
    EXPECT_TRUE(shown(0) && shown(2));
}

TEST_F(PortalScene, WhilePausedNoPortalOpensAndOpenOnesStayOpen) {
    portals->portalShow_interval = 2.f;
    engine.tick();
    engine.setTimeScale(0.f);
    for (int i = 0; i < 300; ++i) engine.tick();
    EXPECT_FALSE(shown(0) || shown(2));
    engine.setTimeScale(1.f);
    runFor(2.1);
    ASSERT_TRUE(shown(0) && shown(2));
    engine.setTimeScale(0.f);
    for (int i = 0; i < 1200; ++i) engine.tick();  // 20 s of real time
    EXPECT_TRUE(shown(0) && shown(2));
    engine.setTimeScale(1.f);
    runFor(10.0);
    EXPECT_FALSE(shown(0) || shown(2));
}

TEST_F(PortalScene, TheBossSightingIsNeverScheduledButPlacesItsBossOnTheGroundWhenRun) {
    SceneObject& brute = engine.createTemplate("Brute");
    SceneObject& point = engine.create("BossRayPoint", &player->node());
    point.node().setLocalPosition({0, 1, 10});
    portals->boss = &brute;
    portals->bossRayCastPoint = &point;
    engine.tick();
    runFor(30.0);  // well past its 20 s interval
    EXPECT_FALSE(engine.find("Brute"));
    auto field = [&](const char* name) { return portals->typeInfo().field(name)->get(*portals); };
    ASSERT_TRUE(field("_timeBoss").as<float>());
    EXPECT_GT(*field("_timeBoss").as<float>(), 29.f);  // its clock grows all the same

    portals->typeInfo().method("ShowBoss")->invoke(*portals, Value());
    const SceneObject* placed = engine.find("Brute");
    ASSERT_NE(placed, nullptr);
    EXPECT_LT(distance(placed->node().position(), Vec3{0, 0, 10}), 1e-3f);
    EXPECT_EQ(placed->node().rotation(), Quat::identity());
    ASSERT_TRUE(field("stopBossTimer").as<bool>());
    EXPECT_TRUE(*field("stopBossTimer").as<bool>());
}

}  // namespace
}  // namespace vm
