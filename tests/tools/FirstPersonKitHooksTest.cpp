/*
 * Checks the rules laid over the first-person kit: flight on stamina, the choice of look stick,
 * failure after death, the hourglass button, the starting gun, weapon changes and the shot that
 * wakes the NPCs. A test builds a ToolsRig, sets input, a Constants value or raises an event, runs
 * frames and then reads the resulting state from the rig. Constants and EventManager are static,
 * so the rig, the hooks and the listeners share them, and a value has to be in place before the
 * tick or call that reads it. Frames last 1/60 s, which is what the numbers per frame rest on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ToolsTestRig.h"
#include "platform/kit/DamageReceiver.h"

namespace vm {
namespace {

using testing::ToolsRig;

/// Counts the hub's fly events and the values they carried.
struct FlyListener {
    std::vector<float> values;
    void onFly(float v) { values.push_back(v); }
};

// Has the rig as a base, so test bodies use walker, body and input directly. The listener joins
// only after the player has settled on the ground, so its list starts with the flight under test.
struct FlightTest : ::testing::Test, ToolsRig {
    FlyListener fly;
    void SetUp() override {
        addAll();
        addGameplayScreen();
        walker->jumpSpeed = 0.f;  // only the flight lifts
        runGameSeconds(0.5);      // standing on the ground
        EventManager::fly.add<&FlyListener::onFly>(&fly);
    }
    // The button stays down on return: further ticks go on holding it until the test calls
    // releaseButton.
    void holdJumpFrames(int frames) {
        input->pressButton("Jump");
        ticks(frames);
    }
};

TEST_F(FlightTest, HoldingJumpWithStaminaLiftsWithGravityOffAndSpendsStaminaPerFrame) {
    setStamina(0.5f);
    const float y0 = player->node().position().y;
    holdJumpFrames(10);
    // A frame of flight costs 0.004, so ten frames take 0.5 to 0.46 and the first event carries
    // 0.496, the stamina left after that frame's cost.
    EXPECT_NEAR(stamina(), 0.46f, 1e-5f);  // stored by the gameplay screen's fly handler
    ASSERT_EQ(fly.values.size(), 10u);
    EXPECT_NEAR(fly.values.front(), 0.496f, 1e-6f);
    EXPECT_FALSE(body->useGravity);
    // sqrt(0.04 × 9.81) ≈ 0.626 m/s more each frame, with nothing pulling down.
    EXPECT_GT(body->velocity().y, 4.f);
    // With frame n moving at n × 0.626 m/s for 1/60 s, ten frames climb about 0.626 × 55 / 60 ≈
    // 0.57 m, so 0.3 m leaves a margin.
    EXPECT_GT(player->node().position().y, y0 + 0.3f);
    // Flying keeps the player grounded in the walker's eyes (the timeout rule waits for stamina 0).
    runGameSeconds(0.5);
    EXPECT_TRUE(walker->grounded);
    input->releaseButton("Jump");
    // The release takes effect in a frame, so gravity is looked at only after one more tick.
    ticks(1);
    EXPECT_TRUE(body->useGravity);
}

TEST_F(FlightTest, WithoutStaminaThereIsNoLiftAndNoFlyEvent) {
    setStamina(0.f);
    holdJumpFrames(10);
    EXPECT_TRUE(fly.values.empty());
    EXPECT_TRUE(body->useGravity);
    EXPECT_NEAR(body->velocity().y, 0.f, 0.1f);
    EXPECT_FLOAT_EQ(stamina(), 0.f);
}

TEST_F(FlightTest, GravityStaysOffWhileJumpIsHeldPastTheLastStaminaAndReturnsOnRelease) {
    setStamina(0.008f);  // two frames of flight
    holdJumpFrames(2);
    EXPECT_EQ(fly.values.size(), 2u);
    EXPECT_NEAR(stamina(), 0.f, 1e-6f);
    ticks(20);
    EXPECT_EQ(fly.values.size(), 2u);  // no more events, no more lift...
    EXPECT_FALSE(body->useGravity);    // ...but gravity stays off
    const float vy = body->velocity().y;
    // Two frames of lift give about 1.25 m/s, and with gravity off nothing takes it away during
    // the 20 frames without stamina.
    EXPECT_GT(vy, 1.f);
    input->releaseButton("Jump");
    ticks(1);
    EXPECT_TRUE(body->useGravity);
    runGameSeconds(0.3);
    // 0.3 s of gravity takes off about 2.9 m/s, which leaves room over the 2 m/s asked for.
    EXPECT_LT(body->velocity().y, vy - 2.f);  // falling back
}

// Frames run at time scale 0 while a dialogue waits (the boss challenge's dialogue, say): holding
// jump then spends nothing and adds no lift, and play resumes from where it stood.
TEST_F(FlightTest, APausedFrameSpendsNoStaminaAndAddsNoLift) {
    setStamina(0.5f);
    holdJumpFrames(2);
    ASSERT_EQ(fly.values.size(), 2u);
    const float vy = body->velocity().y;
    engine.setTimeScale(0.f);
    // Counts frames, not game time, so the button is really held through 300 updates at time scale
    // 0.
    ticks(300);
    EXPECT_EQ(fly.values.size(), 2u);
    // Still the value after the two frames before the pause: 0.5 − 2 × 0.004.
    EXPECT_NEAR(stamina(), 0.492f, 1e-5f);
    EXPECT_FLOAT_EQ(body->velocity().y, vy);
    engine.setTimeScale(1.f);
    ticks(1);
    EXPECT_EQ(fly.values.size(), 3u);
    EXPECT_LT(body->velocity().y, vy + 1.f);  // one frame's lift, not three hundred
}

// Jump is never pressed here: stamina above 0 is enough to keep the walker grounded with no floor
// below it, and two frames after it reaches 0 the flag has dropped.
TEST_F(FlightTest, GroundedTimeoutAppliesOnlyOnceStaminaIsSpent) {
    ground->setActive(false);  // nothing underfoot from now on
    setStamina(0.3f);
    runGameSeconds(1.0);
    EXPECT_TRUE(walker->grounded);
    setStamina(0.f);
    ticks(2);
    EXPECT_FALSE(walker->grounded);
}

TEST(LookAxesHook, TheGrabStickTurnsTheViewWhileSomethingIsCarried) {
    ToolsRig rig;
    rig.addAll();
    rig.ticks(1);
    rig.input->setAxis("Horizontal1", 1.f);
    rig.input->setAxis("Vertical1", 0.5f);
    // The two sticks hold different values, so lookX and lookY show which one was read.
    rig.input->setAxis("SpiderHorizontal", -0.25f);
    rig.input->setAxis("SpiderVertical", 0.f);
    rig.ticks(1);
    EXPECT_FLOAT_EQ(rig.controls->lookX, 1.f);
    EXPECT_FLOAT_EQ(rig.controls->lookY, 0.5f);
    // This flag alone picks the stick. The controls read it during a frame, hence the tick after
    // either change.
    Constants::objectInhand = true;
    rig.ticks(1);
    EXPECT_FLOAT_EQ(rig.controls->lookX, -0.25f);
    EXPECT_FLOAT_EQ(rig.controls->lookY, 0.f);
    const float yaw = rig.look->yaw;
    // Horizontal1 is still at 1 here, so a yaw that stays put for ten frames shows that it is
    // ignored.
    rig.input->setAxis("SpiderHorizontal", 0.f);
    rig.ticks(10);
    EXPECT_FLOAT_EQ(rig.look->yaw, yaw);  // the standard stick does nothing now
    // The axes have not been touched since, so lookX goes straight back to the 1 still set on
    // Horizontal1.
    Constants::objectInhand = false;
    rig.ticks(1);
    EXPECT_FLOAT_EQ(rig.controls->lookX, 1.f);
}

TEST(DeathHook, DeathCallsGameFailedAfterTheFadeAndTheFadeStaysWhilePaused) {
    ToolsRig rig;
    rig.addAll();
    rig.addGameplayScreen();
    rig.ticks(2);
    const double diedAt = rig.engine.gameTime();
    rig.playerController->ApplyDamage(1000.f);
    double failedAt = -1;
    // A negative failedAt means the panel has not been seen yet. The limit of 3 game seconds ends
    // the loop if it never opens, and the assertion below then fails.
    while (rig.engine.gameTime() - diedAt < 3.0 && failedAt < 0) {
        rig.engine.tick();
        if (rig.failedPanel->activeSelf()) failedAt = rig.engine.gameTime();
    }
    ASSERT_GE(failedAt, 0.0);
    // The panel is looked at once a frame, so the 1.2 s can be seen up to one frame off.
    EXPECT_NEAR(failedAt - diedAt, 1.2, 1.0 / 60 + 1e-6);
    // Game time stands still from here, so the wait that follows uses runFor and not game seconds.
    EXPECT_FLOAT_EQ(rig.engine.timeScale(), 0.f);
    rig.engine.runFor(5.0);  // the failure panel keeps play paused
    EXPECT_TRUE(rig.fadeObject->activeSelf());
    EXPECT_FLOAT_EQ(rig.fadeImage->color.a, 1.f);
    rig.engine.setTimeScale(1.f);  // play resumes: the fade object goes a second later
    rig.runGameSeconds(1.05);
    EXPECT_FALSE(rig.fadeObject->activeSelf());
}

TEST(LastNpcGoneHook, HidesTheHourglassButtonWhenTheScreenExists) {
    ToolsRig rig;
    KitHooks::of(rig.engine).lastNpcGone();  // no screen: nothing to do
    rig.addGameplayScreen();
    rig.ticks(1);
    // Switched on first, so that finding it inactive afterwards can only come from the call.
    rig.hourGlass->setActive(true);
    KitHooks::of(rig.engine).lastNpcGone();
    EXPECT_FALSE(rig.hourGlass->activeSelf());
}

// ---- weapons ----------------------------------------------------------------------------------

/// A rig whose inventory holds the game's weapon order: 19 guns, numbers 0..18, none held.
struct GameWeaponsRig : ToolsRig {
    std::vector<GameWeaponUnit*> guns;
    void build() {
        addAll();
        // The order of creation matters: the tests use guns[i] as the weapon with number i.
        for (int i = 0; i < 19; ++i) guns.push_back(&addWeapon<GameWeaponUnit>("Gun" + std::to_string(i)));
    }
    // Gives the weapon numbers of the active gun objects, so comparing with a list of one proves
    // both that the right gun shows and that no other does.
    std::vector<int> visible() const {
        std::vector<int> out;
        for (GameWeaponUnit* g : guns)
            if (g->object().activeSelf()) out.push_back(g->weaponNumber);
        return out;
    }
};

TEST(StartingGunHook, TheInventoryStartsWithTheShopsGunHeldAndInHand) {
    struct Case {
        int selected;
        int expected;
        bool logged;
    };
    // 0 and 18 are the ends of the valid range. 19 and −1 lie just outside it: they fall back to
    // firstWeapon, 2, and leave a line in the log.
    for (const Case& c : {Case{0, 0, false}, Case{5, 5, false}, Case{18, 18, false}, Case{19, 2, true}, Case{-1, 2, true}}) {
        SCOPED_TRACE(c.selected);
        GameWeaponsRig rig;
        rig.build();
        rig.inventory->firstWeapon = 2;  // the kit's own start weapon
        // Has to be set before the first tick, in which the inventory picks its starting gun.
        Constants::selectedGunNumber = c.selected;
        rig.ticks(1);
        EXPECT_EQ(rig.inventory->currentWeapon, c.expected);
        EXPECT_TRUE(rig.guns[size_t(c.expected)]->haveWeapon);
        EXPECT_EQ(rig.visible(), std::vector<int>{c.expected});
        // Only the gun chosen is owned; the kit's own start weapon is not added beside it.
        EXPECT_EQ(rig.inventory->totalWeapons, 1);
        EXPECT_EQ(rig.engine.log().contains("is not in the weapon order"), c.logged);
    }
}

TEST(StartingGunHook, ASecondGameplaySceneStartsWithTheGunChosenSince) {
    GameWeaponsRig rig;
    rig.engine.addScene("GamePlay", [&rig](Engine&) {
        // The builder runs on both loads. Without the clear, build() would append the new guns
        // behind the old ones, and guns[7] would still point into the scene that was unloaded.
        rig.guns.clear();
        rig.inventory = nullptr;
        rig.build();
    });
    Constants::selectedGunNumber = 3;
    rig.engine.loadSceneNow("GamePlay");
    rig.ticks(1);
    EXPECT_EQ(rig.inventory->currentWeapon, 3);
    Constants::selectedGunNumber = 7;  // the shop, between two runs
    rig.engine.loadScene("GamePlay");
    rig.ticks(2);
    EXPECT_EQ(rig.inventory->currentWeapon, 7);
    EXPECT_TRUE(rig.guns[7]->haveWeapon);
    EXPECT_FALSE(rig.guns[3]->haveWeapon);
}

TEST(WeaponChangeHook, ZeroDoesNotSwitchOthersAreHeldAndPutInHand) {
    GameWeaponsRig rig;
    rig.build();
    rig.inventory->backupWeapon = 1;
    // Owned beforehand, so that the change to 0 has something to let go.
    rig.guns[1]->haveWeapon = true;
    Constants::selectedGunNumber = 4;
    rig.ticks(1);
    ASSERT_EQ(rig.inventory->currentWeapon, 4);

    EventManager::WeaponChange.raise(0);
    rig.ticks(2);
    EXPECT_EQ(rig.inventory->currentWeapon, 4);
    EXPECT_FALSE(rig.guns[0]->haveWeapon);
    EXPECT_FALSE(rig.guns[1]->haveWeapon);  // the backup weapon is let go on every change

    // Cleared first, so the true found below must have been set by the change.
    rig.guns[9]->cycleSelect = false;
    EventManager::WeaponChange.raise(9);
    rig.ticks(2);
    EXPECT_EQ(rig.inventory->currentWeapon, 9);
    EXPECT_TRUE(rig.guns[9]->haveWeapon);
    EXPECT_TRUE(rig.guns[9]->cycleSelect);
    // Guns 4 and 9: a change adds the new gun and keeps the one held before, unless it is the
    // backup weapon.
    EXPECT_EQ(rig.inventory->totalWeapons, 2);
    EXPECT_EQ(rig.visible(), std::vector<int>{9});

    // Disabled, the inventory no longer listens.
    rig.inventory->setEnabled(false);
    EventManager::WeaponChange.raise(5);
    EXPECT_FALSE(rig.guns[5]->haveWeapon);
}

TEST(WeaponChangeHook, ScalingWeaponsSetTheScalingMode) {
    GameWeaponsRig rig;
    rig.build();
    rig.ticks(1);
    struct Case {
        int weapon;
        const char* scale;
    };
    // The cases share one rig and their order counts: 3 and 0 expect the mode left by 17 and 18
    // before them. The mode is read with no tick between, so it has to be set within raise().
    for (const Case& c : {Case{17, "down"}, Case{3, "down"}, Case{16, "up"}, Case{18, "booster"}, Case{0, "booster"}}) {
        EventManager::WeaponChange.raise(c.weapon);
        EXPECT_EQ(Constants::scale, c.scale) << "after weapon " << c.weapon;
    }
    rig.ticks(2);
    // The last value raised was 0, which does not switch, so the gun from the raise before it
    // stays in hand.
    EXPECT_EQ(rig.inventory->currentWeapon, 18);
}

// ---- the first ordinary shot ------------------------------------------------------------------

struct ShotListener {
    int wakes = 0;
    void onWake() { ++wakes; }
};

TEST(FirstShotRule, OnlyAnOrdinaryShotWithASpawnedCharacterAndAListenerWakesTheNpcs) {
    struct Case {
        const char* what;
        int specialFlag;  // 0 none, 1 alias, 2 revive, 3 injector, 4 immortal
        bool spawned, listener, firstFireBefore;
        bool firstFireAfter;
        int wakes;
    };
    const Case cases[] = {
        {"ordinary shot", 0, true, true, false, true, 1},
        {"spawn gun", 1, true, true, false, false, 0},
        {"revive gun", 2, true, true, false, false, 0},
        {"injector gun", 3, true, true, false, false, 0},
        {"immortal gun", 4, true, true, false, false, 0},
        {"nobody spawned", 0, false, true, false, false, 0},
        {"nobody listening", 0, true, false, false, false, 0},
        {"already woken", 0, true, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolsRig rig;
        rig.addAll();
        GameController& gc = rig.addSceneController();
        auto& gun = rig.addWeapon<GameWeaponUnit>("Gun", true);
        gun.isAliasWeapon = c.specialFlag == 1;
        gun.isReviveWeapon = c.specialFlag == 2;
        gun.isInjectorWeapon = c.specialFlag == 3;
        gun.isImmortalWeapon = c.specialFlag == 4;
        // A child under the scene controller's node is what counts as a spawned character.
        if (c.spawned) rig.engine.create("Spawned", &gc.node());
        ShotListener npcs;
        if (c.listener) EventManager::ActiveAi.add<&ShotListener::onWake>(&npcs);
        rig.ticks(1);
        // Set after the tick and right before the shot, so the shot starts from the value in the
        // table.
        Constants::firstFire = c.firstFireBefore;
        gun.FireStep();
        EXPECT_EQ(Constants::firstFire, c.firstFireAfter);
        EXPECT_EQ(npcs.wakes, c.wakes);
        // The test runs again on the next shot.
        if (!c.firstFireAfter && c.specialFlag == 0 && !c.listener) {
            // Reached only by the "nobody listening" row. Its first shot left firstFire false, so
            // once a listener is there the next shot still wakes the NPCs, exactly once.
            EventManager::ActiveAi.add<&ShotListener::onWake>(&npcs);
            gun.FireStep();
            EXPECT_TRUE(Constants::firstFire);
            EXPECT_EQ(npcs.wakes, 1);
        }
    }
}

TEST(SpecialWeapons, SpecialShotsSkipTheStandardHitHandling) {
    ToolsRig rig;
    rig.addAll();
    auto& gun = rig.addWeapon<GameWeaponUnit>("SpawnGun", true);
    SceneObject& target = rig.engine.create("Target");
    target.node().setPosition({0, 1.85f, 5});
    target.add<BoxCollider>();
    auto* health = target.add<DamageReceiver>();
    rig.ticks(2);
    gun.isAliasWeapon = true;
    gun.FireStep();
    EXPECT_FLOAT_EQ(health->hitPoints, 100.f);
    // The same gun with the same aim, only without the flag. That this shot takes off gun.damage
    // proves the target was in the line of fire, so the full 100 points before came from the flag
    // and not from a miss.
    gun.isAliasWeapon = false;
    gun.FireStep();
    EXPECT_FLOAT_EQ(health->hitPoints, 100.f - gun.damage);
}

}  // namespace
}  // namespace vm
