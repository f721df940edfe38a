// The environment change through a portal: the watch button asks for the portal video and restarts
// the in-game ad timer; the reward clears the spawned characters, closes the dialogue and runs the
// set-up again in the environment the portal selected, reporting the new mode. No reward, no change.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../ads/AdsTestWorld.h"
#include "analytics/FireBaseManager.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameController.h"
#include "game/GameUIController.h"
#include "platform/kit/PlayerController.h"
#include "platform/sdk/AnalyticsSimulator.h"

namespace vm {
namespace {

struct PortalChange : ::testing::Test {
    // Declared before the engine reference: members are initialised in declaration order, and
    // engine binds to the one inside ads.
    testing::AdsWorld ads{testing::quickAds()};
    Engine& engine = ads.engine;
    std::array<SceneObject*, 3> roots{};
    SceneObject* player = nullptr;
    SceneObject* dialogue = nullptr;
    SceneObject* deer = nullptr;
    GameController* controller = nullptr;
    std::vector<bool> adTimerRestarts;

    // Leaves each test with the forest set up, the deer shown and three spawned characters under
    // the controller.
    void SetUp() override {
        // Run state and event handlers are static and outlive a test, so both are reset here as
        // well as in TearDown.
        Constants::resetRunState();
        EventManager::clearAllHandlers();
        Constants::envSelected = 2;  // the forest
        ads.startAds();
        engine.create("FireBaseManager").add<FireBaseManager>();
        const char* names[] = {"Landscape", "City", "Forest"};
        // The index is the envSelected value: 0 landscape, 1 city, 2 forest. Each start position
        // gets its own x (0, 10, 20), so the player's place tells which environment was set up.
        for (size_t i = 0; i < 3; ++i) {
            roots[i] = &engine.create(names[i]);
            engine.create("PlayerPosition", &roots[i]->node()).node().setLocalPosition({float(i) * 10.f, 1, -40});
        }
        player = &engine.create("Player");
        player->add<PlayerController>();
        deer = &engine.create("Deer", &roots[2]->node());
        // Starts hidden, so finding it active later proves that the set-up switched it on.
        deer->setActive(false);
        SceneObject& canvas = engine.create("Canvas");
        dialogue = &engine.create("PortalDialogue", &canvas.node());
        canvas.add<GameUIController>()->portalPermissionVideoDialogue = dialogue;
        controller = engine.create("GameController").add<GameController>();
        controller->fpsPlayer = player->get<PlayerController>();
        for (SceneObject* r : roots) controller->envirnoments.emplace_back(r);
        controller->Animals.emplace_back(deer);
        controller->objectToInstantiate = &engine.createTemplate("Ranger");
        // The handler captures this fixture, so TearDown must clear it before the fixture goes. It
        // is added ahead of the first frame, so a call made during set-up would show in the list
        // too.
        EventManager::ShowAdsInGamePlay.add(this, [this](bool show) { adTimerRestarts.push_back(show); });
        engine.tick();
        for (Vec3 p : {Vec3{1, 0, 1}, Vec3{2, 0, 2}, Vec3{3, 0, 3}}) controller->InstantiaeObject(p);
    }
    void TearDown() override {
        EventManager::clearAllHandlers();
        Constants::resetRunState();
    }
    // The environments reported so far, oldest first, read from the second parameter of each
    // "level_start". Events with fewer than two parameters are skipped, and std::get throws if the
    // value is not a string.
    std::vector<std::string> modes() const {
        std::vector<std::string> out;
        for (const LoggedAnalyticsEvent& e : ads.sdk.analytics->events())
            if (e.name == "level_start" && e.params.size() >= 2) out.push_back(std::get<std::string>(e.params[1].value));
        return out;
    }
    const MediationSimulator::PlacementStats& portalVideo() const {
        // at() throws when the simulator has no entry under this name, so a misspelt placement
        // fails the test instead of reading zeros.
        return ads.sdk.mediation->placementStats().at("rv_on_teleportal");
    }
};

TEST_F(PortalChange, TheRewardClearsTheSpawnedCharactersAndSetsUpTheNewEnvironment) {
    ASSERT_EQ(controller->node().childCount(), 3u);
    ASSERT_TRUE(deer->activeSelf());
    // Set by hand, as no trigger volume exists here; the forest stays in place until the reward.
    Constants::envSelected = 1;  // the city portal was walked into
    controller->PlayVideoToChangePortal();
    EXPECT_EQ(adTimerRestarts, std::vector<bool>{false});
    EXPECT_EQ(portalVideo().requested, 1);
    EXPECT_TRUE(dialogue->activeSelf());  // until the reward
    ASSERT_TRUE(ads.runUntil([&] { return !dialogue->activeSelf(); }, 5.0));

    engine.tick();  // the clearing takes effect at the end of the frame
    EXPECT_EQ(controller->node().childCount(), 0u);
    EXPECT_FALSE(roots[2]->activeSelf());
    EXPECT_TRUE(roots[1]->activeSelf());
    // The city's start position has x = 10, against 20 in the forest, so a player who was not
    // moved would fail this.
    EXPECT_LT(distance(player->node().position(), roots[1]->findChild("PlayerPosition")->node().position()), 1e-4f);
    EXPECT_EQ(modes(), (std::vector<std::string>{"forest", "city"}));
    EXPECT_TRUE(deer->activeSelf());  // left as it was, in the hidden forest
    EXPECT_FALSE(deer->activeInHierarchy());
}

TEST_F(PortalChange, AVideoClosedEarlyChangesNothingButTheSelectionStands) {
    // Must come before the button, so that the video asked for is the one closed early.
    ads.configure({{"watch", "close"}});
    // Differs from the forest that is set up, so a change applied without the reward would show in
    // the roots and in the reported modes.
    Constants::envSelected = 0;
    controller->PlayVideoToChangePortal();
    EXPECT_EQ(portalVideo().requested, 1);
    ads.runFor(3.0);
    EXPECT_EQ(portalVideo().closedEarly, 1);
    EXPECT_TRUE(dialogue->activeSelf());
    EXPECT_EQ(controller->node().childCount(), 3u);
    EXPECT_TRUE(roots[2]->activeSelf());
    EXPECT_EQ(modes(), std::vector<std::string>{"forest"});
    EXPECT_EQ(Constants::envSelected, 0);
    // The timer restart belongs to the request, not to the reward, so it is seen here as well.
    EXPECT_EQ(adTimerRestarts, std::vector<bool>{false});
}

}  // namespace
}  // namespace vm
