// Air drops: gift boxes near a player who stands still while a video is ready, the gift popup, the
// character that falls from the sky after a video unlock, and the gun offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolsTestRig.h"
#include "ads/Placements.h"
#include "platform/nav/NavAgent.h"
#include "tools/AirDropGiftBox.h"
#include "tools/AirDropIAPItems.h"
#include "tools/DisappearingGuns.h"
#include "tools/ObjectPickAble.h"

namespace vm {
namespace {

using testing::ToolsRig;

/// The player rig with the drop origin 7 m to its right, the gameplay screen with its gift popup,
/// the scene controller, and the air drops with a gift box template (a falling box).
struct AirDropTest : ::testing::Test, ToolsRig {
    SceneObject* origin = nullptr;
    SceneObject* popup = nullptr;
    SceneObject* box = nullptr;
    AirDropIAPItems* drops = nullptr;

    // The order matters: the popup hangs under the screen that addGameplayScreen makes, and the
    // tests later read the controller from addSceneController. The air drops themselves wait for
    // start(), so each test can choose its ad settings first.
    void SetUp() override {
        addAll();
        addGameplayScreen();
        addSceneController();
        popup = &engine.create("GiftBoxPopup", &ui->object().node());
        popup->setActive(false);
        ui->GiftBoxPopup = popup;
        origin = &engine.create("GiftDropOrigin", &player->node());
        // As a child of the player the origin moves along with it. A box lands at most 5 m from
        // the origin, so 7 m leaves at least 2 m between it and the player, and no box opens the
        // popup by chance.
        origin->node().setLocalPosition({7, 0, 0});
        box = &engine.createTemplate("GiftBox");
        box->add<Body>()->mass = 5.f;
        box->add<BoxCollider>()->size = {0.8f, 0.8f, 0.8f};
        box->add<AirDropGiftBox>();
    }
    /// The ads (with `mediation` settings), then the air drops and their first frame: the gift
    /// clock starts there.
    void start(const nlohmann::json& mediation = nlohmann::json::object()) {
        startAds(mediation);
        drops = engine.create("AirDrops").add<AirDropIAPItems>();
        drops->SpawnOrigin = origin;
        drops->giftBox = box;
        // This frame may already put a little time on the gift clock, which is why tests that need
        // exact times read giftClock() instead of assuming 0.
        ticks(1);
    }
    // Finds the fallen boxes by the template's name, which copies keep; the template itself is not
    // among the engine's objects. Boxes already marked for destruction are left out, since they
    // can stay listed until the engine removes them.
    std::vector<SceneObject*> boxes() const {
        std::vector<SceneObject*> out;
        for (SceneObject* o : engine.objects())
            if (o->name() == "GiftBox" && !o->isDestroying()) out.push_back(o);
        return out;
    }
};

TEST_F(AirDropTest, ABoxFallsOnlyWhileThePlayerNeitherSprintsNorStrafesAndAVideoIsReady) {
    start();
    struct Case {
        const char* what;
        float strafe, forward;
        bool sprint;
        bool drops;
    };
    // Full forward movement still lets a box fall, while a strafe of 0.3 or a held sprint with no
    // movement stops it. So only the sideways input and the sprint button count, not whether the
    // player moves.
    for (const Case& c : {Case{"standing", 0, 0, false, true}, Case{"walking forward", 0, 1, false, true},
                          Case{"strafing", 0.3f, 0, false, false}, Case{"sprinting", 0, 0, true, false}}) {
        SCOPED_TRACE(c.what);
        controls->moveX = c.strafe;
        controls->moveY = c.forward;
        controls->sprintHold = c.sprint;
        const size_t before = boxes().size();
        // Ten seconds is one interval, so each case gets exactly one attempt. No frame runs
        // between the cases and earlier boxes stay, which is why the difference is counted and not
        // the total.
        drops->advanceGiftClock(10.f);
        EXPECT_EQ(boxes().size() - before, c.drops ? 1u : 0u);
    }
}

TEST_F(AirDropTest, WithoutAVideoNoBoxFalls) {
    // A fill rate of 0 means that no rewarded video ever loads.
    start({{"rewardedFill", 0.0}});
    controls->moveX = controls->moveY = 0;
    // Thirty seconds covers three attempts, made while the player stands still, so the missing
    // video is the only thing that can hold the boxes back.
    drops->advanceGiftClock(30.f);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(AirDropTest, ABoxFallsFromTenMetresAboveAPointAtMostFiveMetresFromTheOrigin) {
    start();
    const Vec3 o = origin->node().position();
    // The landing point differs from drop to drop, so one box would say little about the 5 m
    // limit; forty sample it.
    for (int i = 0; i < 40; ++i) {
        controls->moveX = 0;
        controls->sprintHold = false;
        const size_t before = boxes().size();
        drops->advanceGiftClock(10.f);
        ASSERT_EQ(boxes().size(), before + 1);
        // No frame has run since the drop, so the box has not started to fall and its height is
        // exactly the starting one.
        const Vec3 at = boxes().back()->node().position();
        EXPECT_FLOAT_EQ(at.y, o.y + 10.f);
        // The distance is measured on the ground plane only, and the small margin covers float
        // rounding at the rim.
        EXPECT_LE(std::hypot(at.x - o.x, at.z - o.z), 5.f + 1e-4f);
        EXPECT_EQ(boxes().back()->node().rotation(), Quat::identity());
        // Removing the box at once leaves the next one as the only box, so back() is certain to be
        // the new one.
        engine.destroyImmediate(*boxes().back());
    }
}

TEST_F(AirDropTest, AFrameOfTwentyFiveSecondsRunsTwoAttemptsAndLeavesFive) {
    start();
    const float start = drops->giftClock();
    drops->advanceGiftClock(25.f);
    EXPECT_EQ(boxes().size(), 2u);
    // The 25 seconds are added to what the clock already held, and two intervals of 10 are taken
    // off. The part left from the first frame is kept, not reset.
    EXPECT_NEAR(drops->giftClock(), start + 5.f, 1e-4f);
}

TEST_F(AirDropTest, AHugeFrameDropsAFewBoxesAndLeavesLessThanAnInterval) {
    start();
    drops->advanceGiftClock(1e8f);  // ten million intervals in one frame
    EXPECT_EQ(boxes().size(), size_t(AirDropIAPItems::kMostDropsPerFrame));
    // The intervals beyond the cap are discarded. If they stayed on the clock, it would still hold
    // nearly 1e8 seconds and the following frames would go on dropping boxes.
    EXPECT_GE(drops->giftClock(), 0.f);
    EXPECT_LT(drops->giftClock(), 10.f);
}

TEST_F(AirDropTest, TheClockFollowsGameTimeAndStandsStillWhilePaused) {
    start();
    // Takes off what the first frame used, so the clock stands at 9.5 s, half a second before an
    // attempt.
    runGameSeconds(9.5 - drops->giftClock());
    EXPECT_TRUE(boxes().empty());
    engine.setTimeScale(0.f);
    // Twenty real seconds would be two intervals if the clock ran on real time.
    engine.runFor(20.0);
    EXPECT_TRUE(boxes().empty());
    engine.setTimeScale(1.f);
    // Brings the clock to 10.1 s, just past the interval, so the time gathered before the pause
    // still counts.
    runGameSeconds(0.6);
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(AirDropTest, AnUntouchedBoxGoesAfterTenSecondsATouchedOneOpensThePopup) {
    start();
    drops->advanceGiftClock(10.f);
    ASSERT_EQ(boxes().size(), 1u);
    // The reference turns empty once the object is destroyed, so it can be tested after the box
    // has gone, which a plain pointer could not.
    Ref<SceneObject> first = boxes().front();
    // It lies on the ground 2 to 12 m to the right of the player, who stays put.
    runGameSeconds(9.8);
    EXPECT_TRUE(first);
    // The two waits add up to 10.1 s and bracket the box's ten-second life.
    runGameSeconds(0.3);
    EXPECT_FALSE(first);
    EXPECT_FALSE(popup->activeSelf());

    // A box that falls on the player.
    engine.instantiate(*box, player->node().position() + Vec3{0, 3, 0}, Quat::identity());
    Ref<SceneObject> onHead = boxes().back();
    runGameSeconds(1.0);
    EXPECT_TRUE(popup->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 0.f);
    EXPECT_FALSE(onHead);
    bool logged = false;
    // The text is compared as a whole, so changing the logged wording breaks this test.
    for (const auto& l : engine.log().lines()) logged |= l.text == "player triggered";
    EXPECT_TRUE(logged);
}

TEST_F(AirDropTest, ThePopupsButtonsResumePlay) {
    start();
    // Sets up by hand what touching a box leaves behind, the popup open and the game stopped, so
    // that each button starts from the same state.
    auto open = [&] {
        popup->setActive(true);
        engine.setTimeScale(0.f);
    };
    open();
    drops->PlayRewardedAd();
    EXPECT_EQ(adsRequested(Placements::AirDropGift), 1);
    EXPECT_TRUE(popup->activeSelf()) << "until the reward";
    engine.runFor(3.0);  // the video plays in real time
    EXPECT_FALSE(popup->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 1.f);

    engine.runFor(1.0);
    open();
    drops->CloseGiftPanelWithAd();
    // Unlike the rewarded video, this ad is not waited for: the panel closes and play resumes
    // within the call, and the ad request is counted besides.
    EXPECT_FALSE(popup->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 1.f);
    EXPECT_EQ(adsRequested(Placements::InGameAd), 1);

    open();
    drops->CloseGiftPanelWithoutAd();
    EXPECT_FALSE(popup->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 1.f);
}

TEST_F(AirDropTest, AChoiceRightAfterAVideoUnlockAlsoDropsTheCharacterFromTheSky) {
    SceneObject& ranger = engine.createTemplate("Ranger");
    // A quarter turn makes the rotation check below meaningful; with an unturned template, a copy
    // created without any rotation would pass too.
    ranger.node().setRotation(Quat::euler({0, 90, 0}));
    start();
    // Dropped copies hang under the scene controller, so its children are counted by the
    // template's name.
    auto count = [&] {
        int n = 0;
        for (Placement* c : controller->node().children()) n += c->object().name() == "Ranger";
        return n;
    };
    auto lines = [&](const std::string& text) {
        int n = 0;
        for (const auto& l : engine.log().lines()) n += l.text == text;
        return n;
    };
    EventManager::createClone.raise(&ranger);
    EXPECT_EQ(count(), 0);
    // The line with 4 is logged for any choice, and the one with 5 only once the flag lets the
    // drop go on. The odd spelling has to match the logged text.
    EXPECT_EQ(lines("characetr unlocked on video  4 False"), 1);
    EXPECT_EQ(lines("characetr unlocked on video  5 False"), 0);

    Constants::isCharacterUnlockOnVideo = true;
    EventManager::createClone.raise(&ranger);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(lines("characetr unlocked on video  4 True"), 1);
    EXPECT_EQ(lines("characetr unlocked on video  5 True"), 1);
    const SceneObject& copy = controller->node().child(0)->object();
    EXPECT_LT(distance(copy.node().position(), origin->node().position() + Vec3{0, 10, 0}), 1e-4f);
    // A quaternion and its negative describe the same rotation, hence the absolute value. A
    // product above 0.9999 means the two differ by less than about 1.7 degrees.
    EXPECT_GT(std::abs(dot(copy.node().rotation(), ranger.node().rotation())), 0.9999f) << "the template's rotation";
    EXPECT_EQ(controller->objectToInstantiate.get(), &ranger) << "the choice itself still counts";
    // While the flag stays set every choice drops one more; clearing the spawned characters takes them.
    EventManager::createClone.raise(&ranger);
    EXPECT_EQ(count(), 2);
    controller->DestroyAllSpawnedCharacters();
    // The clearing takes effect by the end of a frame, so one has to run before the children are
    // counted.
    ticks(1);
    EXPECT_EQ(count(), 0);
}

TEST_F(AirDropTest, ADroppedPickableCharacterFallsAndLandsBackOnItsAgent) {
    // A character as the game's templates are: a kinematic body its agent moves, and pickable.
    SceneObject& ranger = engine.createTemplate("Ranger");
    ranger.add<Body>()->isKinematic = true;
    ranger.add<CapsuleCollider>()->center = {0, 1, 0};
    ranger.add<NavAgent>();
    ranger.add<ObjectPickAble>();
    start();
    Constants::isCharacterUnlockOnVideo = true;
    EventManager::createClone.raise(&ranger);
    ASSERT_EQ(controller->node().children().size(), 1u);
    SceneObject& copy = controller->node().child(0)->object();
    // For the fall the copy is handed to physics: its body is no longer kinematic, gravity acts on
    // it and the agent is off. Were the agent left on, it and the fall would both move the
    // character.
    EXPECT_FALSE(copy.get<Body>()->isKinematic);
    EXPECT_TRUE(copy.get<Body>()->useGravity);
    EXPECT_FALSE(copy.get<NavAgent>()->enabled());
    EXPECT_TRUE(ranger.get<Body>()->isKinematic) << "the template stays as it is";
    // A fall of 10 m takes about 1.4 s at 9.81 m/s², so 3 s leaves time to land and to give the
    // body back to the agent.
    runGameSeconds(3.0);
    EXPECT_NEAR(copy.node().position().y, 0.f, 0.3f) << "on the ground, not 10 m up";
    EXPECT_TRUE(copy.get<Body>()->isKinematic);
    EXPECT_TRUE(copy.get<NavAgent>()->enabled());
}

// ---- gun offers ---------------------------------------------------------------------------------

struct GunOffersTest : ::testing::Test, ToolsRig {
    std::vector<SceneObject*> buttons;
    DisappearingGuns* guns = nullptr;
    /// The ads (with `mediation` settings), then the offers and their first frame.
    void start(const nlohmann::json& mediation = nlohmann::json::object()) {
        startAds(mediation);
        SceneObject& holder = engine.create("GunOffers");
        for (const char* n : {"LMG", "Carbine", "BattleRifle"}) {
            SceneObject& b = engine.create(n, &holder.node());
            // The buttons start hidden, so any button seen later was shown by the offers.
            b.setActive(false);
            buttons.push_back(&b);
        }
        guns = engine.create("Guns").add<DisappearingGuns>();
        // The list is filled before the first frame, in the same order as buttons, so chosen() can
        // index either of them.
        for (SceneObject* b : buttons) guns->gunsButtons.emplace_back(b);
        ticks(1);
    }
    // Counts the visible buttons instead of asking whether there is one, so two showing at once
    // would fail the tests.
    int shown() const {
        int n = 0;
        for (SceneObject* b : buttons) n += b->activeSelf();
        return n;
    }
};

TEST_F(GunOffersTest, OneButtonShowsForFiveSecondsInEveryThirtyFive) {
    start();
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        // The checks sit 0.1 s either side of each change: at 29.9 s nothing shows, at 30.1 s one
        // button does, and at 34.9 s it still does. The last step completes 35 s, so the next
        // round starts level.
        runGameSeconds(29.9);
        EXPECT_EQ(shown(), 0);
        runGameSeconds(0.2);
        EXPECT_EQ(shown(), 1);
        EXPECT_TRUE(buttons[size_t(guns->chosen())]->activeSelf());
        runGameSeconds(4.8);
        EXPECT_EQ(shown(), 1);
        runGameSeconds(0.1);  // 35 s from the cycle's start
    }
    EXPECT_EQ(shown(), 0);
}

TEST_F(GunOffersTest, DuringABossChallengeOrWithoutAVideoNoButtonShows) {
    start();
    Constants::isBossActive = true;
    for (int i = 0; i < 3; ++i) {
        runGameSeconds(35.0);
        EXPECT_EQ(shown(), 0);
    }
    Constants::isBossActive = false;
    std::string why;
    ASSERT_TRUE(sdk.mediation->configure({{"rewardedFill", 0.0}}, why));
    // The new fill rate affects only later loads. The video loaded before it has to be played
    // first, or a video would still be ready and the offers would have no reason to stay hidden.
    AdManager::Instance->ShowRewardedAd([](int) {}, Placements::HourglassFreeze);  // uses up the loaded one
    engine.runFor(3.0);
    ASSERT_FALSE(AdManager::Instance->IsLoadedRV());
    for (int i = 0; i < 3; ++i) {
        runGameSeconds(35.0);
        EXPECT_EQ(shown(), 0);
    }
}

}  // namespace
}  // namespace vm
