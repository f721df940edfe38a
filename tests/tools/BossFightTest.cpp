// The boss challenge: the wait, the real-time countdown and dialogue delay while paused, accepting
// and refusing, the elixir and the allies, the layouts, and the challenge timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolsTestRig.h"
#include "npc/AI.h"
#include "analytics/FireBaseManager.h"
#include "platform/kit/npc/NpcDamageReceiver.h"
#include "platform/sdk/AnalyticsSimulator.h"
#include "platform/ui/Image.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "tools/BossFightController.h"
#include "tools/BossStayTimer.h"

namespace vm {
namespace {

using testing::ToolsRig;

// Counts how often two global events are raised: the one that wakes the allies and the one about
// ads during play. The ad event's argument is ignored, so only the number of calls is checked.
struct HubCounter {
    int wakes = 0, adTimer = 0;
    void onWake() { ++wakes; }
    void onAd(bool) { ++adTimer; }
};

/// The gameplay screen with its normal layout, the boss layout (elixir slider, timer bar on the
/// inactive timer object), the countdown panel and the challenge dialogue; the scene controller
/// with a spawned character; the boss (inactive) and two spawn points A and B.
struct BossFightTest : ::testing::Test, ToolsRig {
    HubCounter hub;
    SceneObject* normalUi = nullptr;
    SceneObject* bossUi = nullptr;
    SceneObject* weaponsPart = nullptr;
    SceneObject* panel = nullptr;
    Text* counter = nullptr;
    SceneObject* challenge = nullptr;
    SceneObject* bossObj = nullptr;
    SceneObject* timerObj = nullptr;
    Image* bar = nullptr;
    Slider* elixir = nullptr;
    SceneObject* pointA = nullptr;
    SceneObject* pointB = nullptr;
    SceneObject* carCamera = nullptr;
    BossFightController* fight = nullptr;

    void SetUp() override {
        addAll();
        addGameplayScreen();
        addSceneController();
        SceneObject& canvas = ui->object();
        normalUi = &engine.create("PlayerUI", &canvas.node());
        ui->playerUiParent = normalUi;
        bossUi = &engine.create("BossUI", &canvas.node());
        bossUi->setActive(false);
        elixir = engine.create("Elixir", &bossUi->node()).add<Slider>();
        // The maximum is raised before the value is set, because a slider clamps to the limits it
        // has at that moment; in the other order the 10 could be cut down.
        elixir->maxValue = 10.f;
        elixir->setValue(10.f);
        timerObj = &engine.create("BossTimer", &bossUi->node());
        // The timer has its own switch under the boss layout, so it runs only when both are
        // active. Tests that use the timer without the controller turn on the two of them.
        timerObj->setActive(false);
        bar = timerObj->add<Image>();
        timerObj->add<BossStayTimer>()->timer = bar;
        panel = &engine.create("BossCountdown", &canvas.node());
        panel->setActive(false);
        counter = engine.create("Counter", &panel->node()).add<Text>();
        challenge = &engine.create("BossChallengeDialogue", &canvas.node());
        challenge->setActive(false);
        ui->bossChallengePermissionDialogue = challenge;
        SceneObject& carUi = engine.create("CarUI", &canvas.node());
        carUi.setActive(false);
        ui->carUIParent = &carUi;
        carCamera = &engine.create("CarCamera");
        carCamera->setActive(false);
        controller->carCameraControl = carCamera;
        controller->playerComponents.emplace_back(player);
        // A stand-alone child of the controller, there to be cleared when a test accepts the
        // challenge.
        engine.create("Spawned", &controller->node());
        bossObj = &engine.create("Boss");
        bossObj->setActive(false);
        pointA = &engine.create("A");
        pointA->node().setPosition({-5, 0, 20});
        pointB = &engine.create("B");
        pointB->node().setPosition({5, 0, 20});
        weaponsPart = weapons;

        SceneObject& holder = engine.create("BossChallenge");
        // Switched off before the controller is added, so it does not begin its wait while its
        // references are still empty. A test starts the wait by activating this object.
        holder.setActive(false);
        fight = holder.add<BossFightController>();
        fight->elixerSlider = elixir;
        fight->uiToHide.emplace_back(normalUi);
        fight->bossUiToActive.emplace_back(bossUi);
        fight->fpsPlayerComponentToHide.emplace_back(weaponsPart);
        fight->boss.emplace_back(bossObj);
        // The order of this list is the order in which allies arrive: A, then B, then A again.
        fight->playerSpawningPaositios = {pointA, pointB};
        fight->bossLoadingCounter = counter;
        fight->bossTimer = timerObj;
        EventManager::ActiveAi.add<&HubCounter::onWake>(&hub);
        EventManager::ShowAdsInGamePlay.add<&HubCounter::onAd>(&hub);
        ticks(1);
    }

    /// The boss's body (a damage receiver under the boss object), the win dialogue, and the
    /// analytics facade that hears the win.
    DamageReceiver* bossLife = nullptr;
    SceneObject* winDialogue = nullptr;
    AnalyticsSimulator* analytics = nullptr;
    // Added only by the tests that play the challenge to its end, after the common setup. The
    // boss's body goes under the boss object, so it is inactive until the boss comes out.
    void addBossBodyAndWinDialogue() {
        bossLife = engine.create("BossMutant", &bossObj->node()).add<DamageReceiver>();
        bossLife->hitPoints = 300.f;
        winDialogue = &engine.create("WinDialogue", &ui->object().node());
        winDialogue->setActive(false);
        ui->WinDialogue = winDialogue;
        auto sim = std::make_unique<AnalyticsSimulator>(engine);
        // The plain pointer is taken before ownership moves to the engine. It stays usable for
        // reading the events because the engine keeps the simulator as its service.
        analytics = sim.get();
        engine.addService<AnalyticsSdk>(std::move(sim));
        // Created after the analytics service is registered, so the service is already there when
        // its first frame runs.
        engine.create("FireBaseManager").add<FireBaseManager>();
        ticks(1);
    }
    /// Runs the offer to its dialogue and accepts it.
    void acceptChallenge() {
        startAndWait();
        watchCountdown();
        runReal(5.1);
        fight->playVideoForBossChallenge();
        ticks(1);
    }

    /// Enables the controller and runs its 15 s wait.
    void startAndWait() {
        fight->object().setActive(true);
        // The extra hundredth of a second carries the run just past the end of the wait, so the
        // countdown panel is already up on return.
        runGameSeconds(BossFightController::kWaitSeconds + 0.01);
    }
    /// The digits the countdown panel shows, one entry per change, until the panel hides.
    std::vector<std::string> watchCountdown() {
        std::vector<std::string> shown;
        for (int i = 0; i < 600 && panel->activeSelf(); ++i) {
            if (shown.empty() || shown.back() != counter->text) shown.push_back(counter->text);
            engine.tick();
        }
        return shown;
    }
    /// Runs real seconds (the game is paused while the offer runs).
    void runReal(double seconds) { engine.runFor(seconds); }
};

TEST_F(BossFightTest, TheCountdownShowsFiveFourThreeAndTheDialogueFollowsFiveSecondsLaterWhilePaused) {
    startAndWait();
    ASSERT_TRUE(panel->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 0.f);
    const double start = engine.realTime();
    EXPECT_EQ(watchCountdown(), (std::vector<std::string>{"5", "4", "3"}));
    // Three digits at one second each make 3 s. The game is stopped meanwhile, so the time can
    // only be measured on the real clock.
    EXPECT_NEAR(engine.realTime() - start, 3.0, 0.05) << "one second of real time per digit";
    // The count has gone down once per digit, from 5 to 2, and the panel hides before 2 is shown.
    EXPECT_EQ(fight->delayCount, 2);
    // The boss is out and the boss layout on.
    EXPECT_TRUE(Constants::isBossActive);
    EXPECT_TRUE(bossObj->activeSelf());
    EXPECT_TRUE(bossUi->activeSelf());
    EXPECT_FALSE(normalUi->activeSelf());
    EXPECT_EQ(hub.adTimer, 1);
    EXPECT_FALSE(challenge->activeSelf());
    // The checks at 4.9 s and 5.1 s bracket the delay, which starts when the countdown ends and
    // not when the dialogue is due on some other clock.
    runReal(4.9);
    EXPECT_FALSE(challenge->activeSelf());
    runReal(0.2);
    EXPECT_TRUE(challenge->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 0.f);
}

TEST_F(BossFightTest, AfterARefusalTheNextCountdownStartsAgainFromTheConfiguredValue) {
    startAndWait();
    EXPECT_EQ(watchCountdown(), (std::vector<std::string>{"5", "4", "3"}));
    runReal(5.1);
    ASSERT_TRUE(challenge->activeSelf());
    fight->NotAcceptBoss();
    EXPECT_FLOAT_EQ(engine.timeScale(), 1.f);
    EXPECT_FALSE(bossObj->activeSelf());
    EXPECT_FALSE(Constants::isBossActive);
    // Refusing starts the full wait again: nothing at 14.9 s, the panel at 15.1 s. This wait runs
    // in game time, so it depends on the refusal having set the time scale back to 1.
    runGameSeconds(14.9);
    EXPECT_FALSE(panel->activeSelf());
    runGameSeconds(0.2);
    ASSERT_TRUE(panel->activeSelf());
    // The first round left the count at 2. Without a reset the second one would not start at 5.
    EXPECT_EQ(watchCountdown(), (std::vector<std::string>{"5", "4", "3"}));
    EXPECT_EQ(fight->delayCount, 2);
}

TEST_F(BossFightTest, AcceptingClearsTheSpawnedCharactersStartsTheTimerAndAsksForNoAd) {
    // The ads run here so that a request would be counted; the check at the end relies on those
    // counts.
    startAds();
    startAndWait();
    watchCountdown();
    runReal(5.1);
    fight->playVideoForBossChallenge();
    EXPECT_FALSE(challenge->activeSelf());
    // Asks for the whole hierarchy because the timer sits under the boss layout; its own switch
    // alone would not make it run.
    EXPECT_TRUE(timerObj->activeInHierarchy());
    EXPECT_TRUE(Constants::isBossActive);
    EXPECT_TRUE(bossUi->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 1.f);
    // The spawned characters are gone only after a frame has run, so the children are counted
    // after it.
    ticks(1);
    EXPECT_EQ(controller->node().childCount(), 0u);
    EXPECT_TRUE(bossObj->activeSelf()) << "the boss stays";
    for (const auto& [placement, stats] : sdk.mediation->placementStats()) EXPECT_EQ(stats.requested, 0) << placement;
}

// Won: the boss's death ends the challenge at once, whatever the timer still shows.
TEST_F(BossFightTest, TheBossDeathWinsTheChallenge) {
    addBossBodyAndWinDialogue();
    // Chosen so that the environment in the win event can be checked: the second parameter below
    // must be forest.
    Constants::envSelected = 2;
    acceptChallenge();
    ASSERT_TRUE(fight->challengeUnderWay());
    runGameSeconds(10.0);
    // The boss starts with 300 points, so this hit leaves 100, and the same hit again kills it.
    bossLife->ApplyDamageAmount(200.f);  // hurt, not dead: the challenge goes on
    ticks(2);
    EXPECT_TRUE(Constants::isBossActive);
    EXPECT_FALSE(winDialogue->activeSelf());

    bossLife->ApplyDamageAmount(200.f);
    ticks(1);
    EXPECT_FALSE(fight->challengeUnderWay());
    EXPECT_FALSE(Constants::isBossActive);
    EXPECT_TRUE(normalUi->activeSelf());
    EXPECT_FALSE(bossUi->activeSelf());
    EXPECT_TRUE(weaponsPart->activeSelf());
    EXPECT_FALSE(bossObj->activeSelf());
    EXPECT_TRUE(winDialogue->activeSelf());
    EXPECT_FLOAT_EQ(engine.timeScale(), 0.f);
    EXPECT_TRUE(player->activeSelf());
    // The timer stopped where it was: it neither runs on nor fails the game later.
    EXPECT_FALSE(timerObj->activeSelf());
    EXPECT_FALSE(timerObj->get<BossStayTimer>()->isAnyCallPending());
    const float left = bar->fillAmount();
    // About 10 of the timer's 120 seconds have passed, which leaves roughly 0.9 of the bar. The
    // exact value is kept to show later that it no longer moves.
    EXPECT_GT(left, 0.8f);
    ASSERT_EQ(analytics->events().size(), 1u);
    const LoggedAnalyticsEvent& won = analytics->events()[0];
    EXPECT_EQ(won.name, "level_up");
    ASSERT_EQ(won.params.size(), 3u);
    EXPECT_EQ(std::get<std::string>(won.params[0].value), "vellomark");
    EXPECT_EQ(std::get<std::string>(won.params[1].value), "forest");
    engine.setTimeScale(1.f);  // the dialogue's button resumes play
    // Longer than the 110 seconds or so that were left, so a timer still running would have failed
    // the game by now.
    runGameSeconds(150.0);
    EXPECT_FALSE(failedPanel->activeSelf());
    EXPECT_FLOAT_EQ(bar->fillAmount(), left);
    EXPECT_EQ(analytics->events().size(), 1u);
}

// Lost: the timer ends the challenge and takes the boss flag down (a restart would otherwise find
// it set: no hourglass, no gun offers); a boss that dies after that wins nothing.
TEST_F(BossFightTest, ALostChallengeEndsWithTheBossFlagDown) {
    addBossBodyAndWinDialogue();
    acceptChallenge();
    while (!failedPanel->activeSelf() && engine.gameTime() < 200) engine.tick();
    // The loop above also ends after 200 s of game time, so this tells a real failure from a loop
    // that ran out.
    ASSERT_TRUE(failedPanel->activeSelf());
    EXPECT_FALSE(Constants::isBossActive);
    engine.setTimeScale(1.f);
    // More than the boss's 300 points, so it surely dies, but only after the challenge has been
    // lost.
    bossLife->ApplyDamageAmount(1000.f);
    ticks(2);
    EXPECT_FALSE(fight->challengeUnderWay());
    EXPECT_FALSE(winDialogue->activeSelf());
    // The loss has logged its own event. A win counted by mistake would add a second one.
    EXPECT_TRUE(analytics->events().size() == 1u && analytics->events()[0].name == "level_end");
}

// Left: a scene left with the boss layout on (offered, or during the challenge) does not hand the
// flag to the next scene.
TEST_F(BossFightTest, LeavingTheSceneInAnyStateTakesTheBossFlagDown) {
    for (bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "during the challenge" : "while offered");
        // The second pass finds the object still set up from the first, so it is switched off to
        // make the activation in startAndWait() start a new wait. In the first pass it is off
        // already and this changes nothing.
        fight->object().setActive(false);
        startAndWait();
        watchCountdown();
        runReal(5.1);
        if (accepted) fight->playVideoForBossChallenge();
        ASSERT_TRUE(Constants::isBossActive);
        fight->object().setActive(false);  // what unloading the scene does first
        EXPECT_FALSE(Constants::isBossActive);
        EXPECT_FALSE(fight->challengeUnderWay());
        // Puts back by hand what the next pass needs: running time, the normal layout and a
        // stopped timer. The flag has been checked already, so the layout switch cannot hide a
        // failure.
        engine.setTimeScale(1.f);
        fight->ActiveBossUI(false);
        timerObj->setActive(false);
    }
}

TEST_F(BossFightTest, ARefusalKeepsThePlayerInTheModeHeWasIn) {
    for (bool driving : {false, true}) {
        SCOPED_TRACE(driving ? "in the car" : "on foot");
        // The call toggles between on foot and driving. The pass on foot comes first because that
        // is the state the setup leaves; the second pass needs a single toggle.
        if (driving) controller->ChangeControls();  // gets in
        ASSERT_EQ(controller->isPlayerActive, !driving);
        fight->object().setActive(false);
        startAndWait();
        watchCountdown();
        runReal(5.1);
        fight->NotAcceptBoss();
        EXPECT_EQ(controller->isPlayerActive, !driving);
        // On foot the player and the normal screen are on and the car camera is off; in the car it
        // is the other way round. The weapons part comes back in both cases.
        EXPECT_EQ(player->activeSelf(), !driving);
        EXPECT_EQ(carCamera->activeSelf(), driving);
        EXPECT_EQ(normalUi->activeSelf(), !driving);
        EXPECT_TRUE(weaponsPart->activeSelf());
    }
}

TEST_F(BossFightTest, ARefusalOnFootLeavesThePlayerWhereHeStandsNotAtTheLastCarsSeat) {
    // The player left a car earlier (the controller remembers it); refusing on foot re-applies the
    // on-foot mode without taking him back to that car's seat.
    SceneObject& car = engine.create("Car");
    car.node().setPosition({40, 0, 40});
    // The seat is 2 m to the left of a car at x = 40, which puts it at x = 38 in the world.
    engine.create("PlayerPosition", &car.node()).node().setLocalPosition({-2, 0, 0});
    controller->carTarget = &car;
    controller->fpsPlayer = player->get<PlayerController>();
    ASSERT_NE(controller->fpsPlayer.get(), nullptr);
    controller->ChangeControls();  // in
    controller->ChangeControls();  // out, at the seat
    // Confirms that getting out does move the player to the seat. Without this, the final check
    // could pass simply because the seat was never used.
    ASSERT_NEAR(player->node().position().x, 38.f, 1e-4f);
    // Far from the seat, so a refusal that put the player back at x = 38 could not be missed.
    player->node().setPosition({-7, 0, 3});
    fight->object().setActive(false);
    startAndWait();
    watchCountdown();
    runReal(5.1);
    fight->NotAcceptBoss();
    EXPECT_TRUE(controller->isPlayerActive);
    EXPECT_TRUE(player->activeSelf());
    EXPECT_NEAR(player->node().position().x, -7.f, 1e-4f);
    EXPECT_NEAR(player->node().position().z, 3.f, 1e-4f);
}

TEST_F(BossFightTest, AlliesComeAtTheSpawnPointsInTurnEnlargedWithTheTemplateWritten) {
    SceneObject& ranger = engine.createTemplate("Ranger");
    ranger.node().setLocalScale({1, 1, 1});
    // Points to the template's own component, not to a copy's, so the values checked at the end
    // show what was written into the template.
    auto* receiver = ranger.add<NpcDamageReceiver>();
    receiver->hitPoints = 200.f;
    receiver->bodyStayTime = 60.f;
    ranger.add<AI>()->shootRange = 12.f;
    std::vector<Vec3> at;
    for (int n = 0; n < 3; ++n) {
        // Refilled for each ally, so the price of 3 plays no part in this test.
        elixir->setValue(10.f);
        fight->SpawnAllies(&ranger);
    }
    for (SceneObject* o : engine.objects())
        if (o->name() == "Ranger") at.push_back(o->node().position());
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at, (std::vector<Vec3>{pointA->node().position(), pointB->node().position(), pointA->node().position()}));
    EXPECT_EQ(hub.wakes, 3);
    // The template's own settings are overwritten: the range goes from 12 to 20, the hit points
    // from 200 to 50 and the body's stay from 60 to 2. Copies made later start from these values.
    EXPECT_FLOAT_EQ(ranger.get<AI>()->shootRange, 20.f);
    EXPECT_FLOAT_EQ(receiver->hitPoints, 50.f);
    EXPECT_FLOAT_EQ(receiver->bodyStayTime, 2.f);
    for (SceneObject* o : engine.objects())
        if (o->name() == "Ranger") {
            // The enlargement adds 3 to each axis. From a scale of 1 this cannot be told from a
            // multiplication by 4; the crate in the next test, with unequal axes, settles it.
            EXPECT_EQ(o->node().localScale(), (Vec3{4, 4, 4}));
        }
}

TEST_F(BossFightTest, AnAllyCostsThreeAndLessDoesNothing) {
    SceneObject& crate = engine.createTemplate("Crate");  // no NPC agent: created, enlarged, paid
    crate.node().setLocalScale({2, 1, 1});
    // Just under the price of 3. The refusal must leave everything alone: no object, no wake
    // event, nothing paid, and the same spawn point next.
    elixir->setValue(2.99f);
    fight->SpawnAllies(&crate);
    EXPECT_EQ(engine.find("Crate"), nullptr);
    EXPECT_EQ(hub.wakes, 0);
    EXPECT_FLOAT_EQ(elixir->value(), 2.99f);
    EXPECT_EQ(fight->nextSpawnPoint(), 0);
    // Exactly the price is enough and leaves the slider at 0.
    elixir->setValue(3.f);
    fight->SpawnAllies(&crate);
    ASSERT_NE(engine.find("Crate"), nullptr);
    // The crate's scale of 2, 1, 1 becomes 5, 4, 4, so 3 is added per axis; multiplying by 4 would
    // give 8, 4, 4.
    EXPECT_EQ(engine.find("Crate")->node().localScale(), (Vec3{5, 4, 4}));
    EXPECT_EQ(engine.find("Crate")->node().rotation(), Quat::identity());
    EXPECT_EQ(hub.wakes, 1);
    EXPECT_FLOAT_EQ(elixir->value(), 0.f);
    EXPECT_EQ(fight->nextSpawnPoint(), 1);
}

TEST_F(BossFightTest, TheElixirFillsEveryRenderedFrameAlsoWhilePausedUpToTen) {
    fight->object().setActive(true);
    elixir->setValue(5.f);
    engine.setTimeScale(0.f);
    ticks(160);
    // 160 frames add 1, which is 0.00625 a frame. Since the time scale is 0, the gain cannot come
    // from game time.
    EXPECT_NEAR(elixir->value(), 6.f, 1e-3f);
    engine.setTimeScale(1.f);
    // 1200 frames would add 7.5 and bring 6 to 13.5, so the slider's maximum has to stop it at 10.
    ticks(60 * 20);
    EXPECT_FLOAT_EQ(elixir->value(), 10.f);
}

TEST_F(BossFightTest, TheLayoutSwitch) {
    // Turned off beforehand so that the last check proves the switch back to the normal layout
    // turns the weapons on again.
    weaponsPart->setActive(false);
    fight->ActiveBossUI(true);
    EXPECT_TRUE(Constants::isBossActive);
    EXPECT_FALSE(normalUi->activeSelf());
    EXPECT_TRUE(bossUi->activeSelf());
    fight->ActiveBossUI(false);
    EXPECT_FALSE(Constants::isBossActive);
    EXPECT_TRUE(normalUi->activeSelf());
    EXPECT_FALSE(bossUi->activeSelf());
    EXPECT_TRUE(weaponsPart->activeSelf());
}

TEST_F(BossFightTest, TheTimerFailsTheGameAboutTwoMinutesAfterItsFirstFrame) {
    // The timer is started here without the controller, so the boss layout above it has to be
    // switched on by hand as well.
    bossUi->setActive(true);
    timerObj->setActive(true);
    ticks(1);  // its first frame
    const double start = engine.gameTime();
    while (!failedPanel->activeSelf() && engine.gameTime() < start + 200) engine.tick();
    ASSERT_TRUE(failedPanel->activeSelf());
    const double after = engine.gameTime() - start;
    // The timer cannot fail the game before its full 120 s; the upper bound allows about two
    // seconds more for its start and its last step.
    EXPECT_GE(after, 120.0);
    EXPECT_LE(after, 122.1);
    EXPECT_FLOAT_EQ(bar->fillAmount(), 0.f);
    EXPECT_FLOAT_EQ(engine.timeScale(), 0.f);
    // No scheduled call may be left, or the timer could fail the game a second time once play
    // resumes.
    EXPECT_FALSE(timerObj->get<BossStayTimer>()->isAnyCallPending());
}

TEST_F(BossFightTest, TheTimerStandsStillWhilePaused) {
    bossUi->setActive(true);
    timerObj->setActive(true);
    ticks(1);
    runGameSeconds(30.0);
    const float left = bar->fillAmount();
    // After 30 s the bar has lost about 29 parts of 120, leaving about 0.758. One part is 0.0083,
    // so the tolerance accepts one part more or less.
    EXPECT_NEAR(left, 1.f - 29.f / 120.f, 0.01f);
    engine.setTimeScale(0.f);
    // Sixty real seconds would take half the bar if the timer ignored the pause.
    engine.runFor(60.0);
    EXPECT_FLOAT_EQ(bar->fillAmount(), left);
}

}  // namespace
}  // namespace vm
