// The hourglass freeze bought with a rewarded video, and the grenade counter with its video refill.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ToolsTestRig.h"
#include "ads/Placements.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "tools/HourGlass.h"
#include "tools/ShowGrenadeCount.h"

namespace vm {
namespace {

using testing::ToolsRig;

/// Stands in for the NPC agents: records every FreezeAllies with the game time it came at.
struct FreezeListener {
    Engine* engine = nullptr;
    std::vector<std::pair<bool, double>> calls;
    void onFreeze(bool st) { calls.emplace_back(st, engine->gameTime()); }
};

struct AdRestartListener {
    int count = 0;
    void onShow(bool) { ++count; }
};

/// The hourglass control: its button with the fill image and the video marker below it.
struct HourGlassTest : ::testing::Test, ToolsRig {
    FreezeListener agents{&engine, {}};
    AdRestartListener adTimer;
    Button* button = nullptr;
    Image* fill = nullptr;
    Image* marker = nullptr;

    void SetUp() override {
        engine.addService(std::make_unique<Tweens>(engine));
        EventManager::ShowAdsInGamePlay.add<&AdRestartListener::onShow>(&adTimer);
    }

    HourGlass& addHourGlass() {
        SceneObject& control = engine.create("HourGlass");
        button = control.add<Button>();
        fill = engine.create("Fill", &control.node()).add<Image>();
        marker = engine.create("VideoIcon", &control.node()).add<Image>();
        auto* h = control.add<HourGlass>();
        h->hourGlassButton = button;
        h->hourGlassFillImage = fill;
        h->videoIcon = marker;
        return *h;
    }
    void agentsAwake() { EventManager::FreezeAllies.add<&FreezeListener::onFreeze>(&agents); }
    bool offered() const { return button->interactable && marker->object().activeSelf() && fill->object().activeSelf(); }
};

TEST_F(HourGlassTest, TheAgentsStopAtTheRequestAndMoveAgainFifteenSecondsAfterTheReward) {
    startAds();
    HourGlass& h = addHourGlass();
    agentsAwake();
    runGameSeconds(1.1);  // the first check finds the video
    ASSERT_TRUE(offered());
    EXPECT_FALSE(h.isCallPending("checkVideoAvailable"));

    h.FreezeAllAllies();
    ASSERT_EQ(agents.calls.size(), 1u);
    EXPECT_TRUE(agents.calls[0].first);  // before the video starts
    EXPECT_FALSE(button->interactable);
    EXPECT_FALSE(marker->object().activeSelf());
    EXPECT_EQ(adsRequested(Placements::HourglassFreeze), 1);
    EXPECT_EQ(adTimer.count, 1);

    // The video plays (1 s of real time); the reward empties the fill and starts it.
    double rewardAt = -1;
    for (int i = 0; i < 600 && rewardAt < 0; ++i) {
        engine.tick();
        if (fill->fillAmount() == 0.f) rewardAt = engine.gameTime();
    }
    ASSERT_GE(rewardAt, 0) << "no reward";
    runGameSeconds(14.9);
    EXPECT_EQ(agents.calls.size(), 1u) << "still frozen";
    EXPECT_NEAR(fill->fillAmount(), 14.9f / 15.f, 0.01f);
    runGameSeconds(0.2);
    ASSERT_EQ(agents.calls.size(), 2u);
    EXPECT_FALSE(agents.calls[1].first);
    EXPECT_NEAR(agents.calls[1].second - rewardAt, 15.0, 0.05);
    EXPECT_FLOAT_EQ(fill->fillAmount(), 1.f);

    // Checking starts again with the unfreeze: a second after it the next video is offered.
    EXPECT_TRUE(h.isCallPending("checkVideoAvailable"));
    runGameSeconds(1.1);
    EXPECT_TRUE(offered());
}

TEST_F(HourGlassTest, APauseStopsTheFreezeCountdown) {
    startAds();
    HourGlass& h = addHourGlass();
    agentsAwake();
    runGameSeconds(1.1);
    h.FreezeAllAllies();
    engine.runFor(3.0);  // video and reward
    ASSERT_LT(fill->fillAmount(), 1.f);
    engine.setTimeScale(0.f);
    engine.runFor(30.0);
    EXPECT_EQ(agents.calls.size(), 1u);
    engine.setTimeScale(1.f);
    runGameSeconds(15.0);
    EXPECT_EQ(agents.calls.size(), 2u);
}

TEST_F(HourGlassTest, WithoutAnAgentOrWithoutAVideoThePressDoesNothing) {
    // No agent is awake: nothing is frozen, no video is asked for.
    startAds();
    HourGlass& h = addHourGlass();
    runGameSeconds(1.1);
    ASSERT_TRUE(offered());
    h.FreezeAllAllies();
    EXPECT_TRUE(button->interactable);
    EXPECT_EQ(adsRequested(Placements::HourglassFreeze), 0);
    EXPECT_EQ(adTimer.count, 0);
}

TEST_F(HourGlassTest, NoVideoKeepsTheButtonOffAndTheCheckGoingOn) {
    startAds({{"rewardedFill", 0.0}});
    HourGlass& h = addHourGlass();
    agentsAwake();
    runGameSeconds(3.1);
    EXPECT_FALSE(button->interactable);
    EXPECT_FALSE(marker->object().activeSelf());
    EXPECT_FALSE(fill->object().activeSelf());
    EXPECT_TRUE(h.isCallPending("checkVideoAvailable"));
    h.FreezeAllAllies();
    EXPECT_TRUE(agents.calls.empty());
}

TEST_F(HourGlassTest, DuringABossChallengeTheCheckNeverTurnsTheButtonOn) {
    startAds();
    Constants::isBossActive = true;
    HourGlass& h = addHourGlass();
    agentsAwake();
    for (int i = 0; i < 5; ++i) {
        runGameSeconds(1.0);
        EXPECT_FALSE(button->interactable);
        EXPECT_FALSE(marker->object().activeSelf());
    }
    // The check found a video and stopped: the button stays off after the boss too, until the
    // behaviour is enabled again.
    EXPECT_FALSE(h.isCallPending("checkVideoAvailable"));
    Constants::isBossActive = false;
    runGameSeconds(2.0);
    EXPECT_FALSE(button->interactable);
    h.setEnabled(false);
    h.setEnabled(true);
    runGameSeconds(1.1);
    EXPECT_TRUE(offered());
    // A boss that starts once the button is on leaves it on.
    Constants::isBossActive = true;
    runGameSeconds(2.0);
    EXPECT_TRUE(button->interactable);
}

// ---- grenades -----------------------------------------------------------------------------------

/// The grenade button (image and button on one object) with its count text and video marker, and
/// the grenade weapon with two grenades in reserve.
struct GrenadeCountTest : ::testing::Test, ToolsRig {
    AdRestartListener adTimer;
    WeaponUnit* grenades = nullptr;
    Image* buttonImage = nullptr;
    Button* button = nullptr;
    Text* count = nullptr;
    SceneObject* marker = nullptr;
    ShowGrenadeCount* counter = nullptr;

    void SetUp() override {
        addAll();
        grenades = &addWeapon("Grenade");
        grenades->ammo = 2;
        SceneObject& b = engine.create("GrenadeButton");
        buttonImage = b.add<Image>();
        button = b.add<Button>();
        count = engine.create("Count", &b.node()).add<Text>();
        marker = &engine.create("VideoIcon", &b.node());
        marker->setActive(false);
        counter = b.add<ShowGrenadeCount>();
        counter->grenadeCountText = count;
        counter->grenadeScript = grenades;
        counter->grenadeButton = buttonImage;
        counter->videoIcon = marker;
        EventManager::ShowAdsInGamePlay.add<&AdRestartListener::onShow>(&adTimer);
    }
    void step() { runGameSeconds(0.05); }
};

TEST_F(GrenadeCountTest, TheCountFollowsTheReserveUntilItIsEmptyAndTheVideoAddsThree) {
    startAds();
    step();
    EXPECT_EQ(count->text, "2");
    grenades->ammo = 1;
    step();
    EXPECT_EQ(count->text, "1");
    EXPECT_FALSE(counter->emptyState());

    grenades->ammo = 0;
    step();
    EXPECT_EQ(count->text, "0");
    EXPECT_FALSE(count->object().activeSelf());
    EXPECT_FALSE(buttonImage->raycastTarget);
    EXPECT_FALSE(button->interactable);
    EXPECT_TRUE(marker->activeSelf());
    EXPECT_TRUE(counter->emptyState());
    // Suspended: the text no longer follows the reserve.
    grenades->ammo = 5;
    step();
    EXPECT_EQ(count->text, "0");
    grenades->ammo = 0;

    counter->PlayRewardedVideo();
    EXPECT_EQ(adsRequested(Placements::MoreGrenades), 1);
    engine.runFor(3.0);
    EXPECT_EQ(grenades->ammo, 3);
    EXPECT_EQ(count->text, "3");
    EXPECT_TRUE(count->object().activeSelf());
    EXPECT_TRUE(buttonImage->raycastTarget);
    EXPECT_TRUE(button->interactable);
    EXPECT_FALSE(marker->activeSelf());
    EXPECT_FALSE(counter->emptyState());
    EXPECT_EQ(adTimer.count, 1);
}

TEST_F(GrenadeCountTest, WithoutAVideoTheOfferDoesNothingAndStaysOpen) {
    startAds({{"rewardedFill", 0.0}});
    grenades->ammo = 0;
    step();
    ASSERT_TRUE(counter->emptyState());
    counter->PlayRewardedVideo();
    engine.runFor(3.0);
    EXPECT_EQ(adsRequested(Placements::MoreGrenades), 0);
    EXPECT_EQ(grenades->ammo, 0);
    EXPECT_TRUE(marker->activeSelf());
    EXPECT_TRUE(counter->emptyState());
}

}  // namespace
}  // namespace vm
