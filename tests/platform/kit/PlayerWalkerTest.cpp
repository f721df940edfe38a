/*
 * Drives a player through engine ticks and checks its stances, jumps, leaning, swimming, climbing
 * and view. The fixture is both a gtest test and a KitRig, so the tests use the rig's members
 * directly, and SetUp builds the scene before each one. A test sets buttons, axes or positions,
 * runs ticks or game seconds, and then reads the walker, body, capsule or look controller. Input
 * stays held until it is released, and a change shows only after ticks. The hooks test builds its
 * own rig, as it adds its hooks before the scene objects.
 */
#include <gtest/gtest.h>

#include "KitTestRig.h"
#include "platform/kit/KitHooks.h"
#include "platform/data/SessionScript.h"
#include "platform/kit/ClimbZone.h"
#include "platform/kit/WaterZone.h"

namespace vm {
namespace {

using testing::KitRig;

struct PlayerWalkerTest : ::testing::Test, KitRig {
    void SetUp() override {
        addAll();
        runGameSeconds(0.5);  // settle on the ground
    }
    Vec3 pos() const { return player->node().position(); }
    // Leaves the vertical part out, so that rising or settling does not count as walking speed.
    float horizontalSpeed() const {
        Vec3 v = body->velocity();
        return std::sqrt(v.x * v.x + v.z * v.z);
    }
};

TEST_F(PlayerWalkerTest, StandsOnTheGroundUprightAndGrounded) {
    EXPECT_TRUE(walker->grounded);
    EXPECT_NEAR(pos().y, 1.f, 0.05f);
    EXPECT_NEAR(player->node().up().y, 1.f, 1e-3f);
    // The camera sits at the lean pivot, just below the top of the capsule.
    EXPECT_NEAR(camera->node().position().y, pos().y + 1.f - walker->eyeBelowTop, 0.05f);
}

TEST_F(PlayerWalkerTest, WalksAlongItsFacingAtTheSpeedOfItsStance) {
    struct Case {
        const char* what;
        bool sprint, crouch;
        float speed;
    };
    // The cases share one player, so each has to end standing, with its input released, before the
    // next begins.
    for (const Case& c : {Case{"walk", false, false, 4.f}, Case{"sprint", true, false, 7.f}, Case{"crouch", false, true, 2.f}}) {
        SCOPED_TRACE(c.what);
        if (c.crouch) input->pressButton("Crouch");
        if (c.sprint) input->pressButton("Sprint");
        input->setAxis("Vertical", 1.f);
        runGameSeconds(0.5);
        EXPECT_NEAR(horizontalSpeed(), c.speed, 0.3f);
        EXPECT_EQ(walker->sprintActive, c.sprint);
        EXPECT_EQ(walker->crouched, c.crouch);
        EXPECT_GT(body->velocity().z, 0.f);  // facing +z
        // Crouch must be up before the press below, which has to count as a new press to toggle
        // the stance back.
        input->releaseAll();
        if (c.crouch) {  // toggle back up
            input->pressButton("Crouch");
            ticks(1);
            input->releaseButton("Crouch");
        }
        runGameSeconds(0.5);
    }
    EXPECT_FALSE(walker->crouched);
    EXPECT_FLOAT_EQ(capsule->height, walker->standingHeight);
}

TEST_F(PlayerWalkerTest, CrouchAndProneShrinkTheCapsule) {
    input->pressButton("Crouch");
    ticks(2);
    EXPECT_TRUE(walker->crouched);
    EXPECT_FLOAT_EQ(capsule->height, walker->crouchHeight);
    input->releaseButton("Crouch");
    // Prone is pressed while still crouched, as letting go of Crouch does not stand the player up.
    // The new stance replaces the old one, so crouched must clear.
    input->pressButton("Prone");
    ticks(2);
    EXPECT_TRUE(walker->prone);
    EXPECT_FALSE(walker->crouched);
    EXPECT_FLOAT_EQ(capsule->height, walker->proneHeight);
    input->releaseButton("Prone");
    // The jump control stands the player up instead of jumping.
    input->pressButton("Jump");
    // Jump stays down for both ticks, so the second must not turn the same press into a jump once
    // the player is up.
    ticks(2);
    EXPECT_FALSE(walker->prone);
    EXPECT_FALSE(walker->jumping);
}

TEST_F(PlayerWalkerTest, JumpRisesThenLandsAndTheNextJumpWaitsForTheDelay) {
    const float startY = pos().y;
    input->pressButton("Jump");
    ticks(1);
    EXPECT_TRUE(walker->jumping);
    // Kept to show at the end that one press made one jump: a second take-off would move jumpTime
    // on.
    const float jumpedAt = walker->jumpTime;
    runGameSeconds(0.4);
    EXPECT_GT(pos().y, startY + 0.5f);
    EXPECT_FALSE(walker->grounded);  // no footstep for longer than the timeout
    input->releaseButton("Jump");
    runGameSeconds(1.5);
    EXPECT_TRUE(walker->grounded);
    EXPECT_NEAR(pos().y, startY, 0.05f);
    EXPECT_FLOAT_EQ(walker->jumpTime, jumpedAt);
    // Footsteps are recorded again after the landing, which puts the last one well past the
    // take-off.
    EXPECT_GT(walker->lastFootstepTime, jumpedAt + 0.5f);
}

TEST_F(PlayerWalkerTest, GroundedClearsOnlyAfterNoFootstepForTheTimeout) {
    // Off a ledge: the player is 200 m up in the air with no ground under it.
    player->node().setPosition({50.f, 200.f, 0.f});
    ticks(1);
    // The three checks below bracket the timeout: grounded still holds a little over 0.2 s after
    // the move and has cleared by about 0.4 s.
    const float lastStep = walker->lastFootstepTime;
    EXPECT_TRUE(walker->grounded);  // still within the timeout
    runGameSeconds(0.2);
    EXPECT_TRUE(walker->grounded);
    runGameSeconds(0.2);
    EXPECT_FALSE(walker->grounded);
    EXPECT_FLOAT_EQ(walker->lastFootstepTime, lastStep);
}

TEST_F(PlayerWalkerTest, LeaningMovesThePivotSidewaysAndBack) {
    input->pressButton("LeanRight");
    runGameSeconds(0.5);
    EXPECT_FLOAT_EQ(walker->leanAmt, 1.f);
    EXPECT_NEAR(walker->leanPivot->node().localPosition().x, walker->leanDistance, 1e-4f);
    input->releaseButton("LeanRight");
    input->pressButton("LeanLeft");
    runGameSeconds(0.1);
    // leanAmt runs from -1 to 1. After 0.1 s it must still be on the right-hand side, so the
    // change of side is gradual.
    EXPECT_GT(walker->leanAmt, 0.f);  // on its way back, not there in one frame
    runGameSeconds(0.6);
    EXPECT_FLOAT_EQ(walker->leanAmt, -1.f);
    input->releaseButton("LeanLeft");
    runGameSeconds(0.5);
    EXPECT_FLOAT_EQ(walker->leanAmt, 0.f);
}

TEST_F(PlayerWalkerTest, SwimsInWaterAndRisesOnTheJumpControl) {
    SceneObject& water = engine.create("Water");
    water.node().setPosition({0, 1, 10});
    auto* volume = water.add<BoxCollider>();
    // Centred on y = 1 and z = 10, the box spans y from -2 to 4 and z from 5 to 15. The player at
    // z = 10 is well inside it, and at z = 0 outside.
    volume->size = {10, 6, 10};
    volume->isTrigger = true;
    water.add<WaterZone>();
    player->node().setPosition({0, 1, 10});
    ticks(3);
    EXPECT_TRUE(walker->swimming);
    input->pressButton("Jump");
    runGameSeconds(0.2);
    EXPECT_NEAR(body->velocity().y, walker->swimSpeed, 0.2f);
    input->releaseButton("Jump");
    player->node().setPosition({0, 1, 0});
    ticks(3);
    EXPECT_FALSE(walker->swimming);
}

// A 4 m block ahead of the player (its face at z = 5) with a climbable volume along its face: moving
// forward in the open volume climbs it and steps onto the top; a switched-off volume, or standing in
// it without moving forward, climbs nothing.
TEST_F(PlayerWalkerTest, MovingForwardInAnOpenClimbZoneClimbsTheFaceAndStepsOntoTheTop) {
    struct Case {
        const char* what;
        bool open;
        float forward;
        bool onTop;
    };
    for (const Case& c : {Case{"open, moving forward", true, 1.f, true}, Case{"switched off", false, 1.f, false},
                          Case{"open, standing still", true, 0.f, false}}) {
        SCOPED_TRACE(c.what);
        SceneObject& wall = engine.create("Wall");
        wall.node().setPosition({0, 2, 15});
        wall.add<BoxCollider>()->size = {10, 4, 20};  // deep enough to walk on along the top
        SceneObject& face = engine.create("ClimbFace");
        face.node().setPosition({0, 0, 4.7f});
        auto* volume = face.add<BoxCollider>();
        // With the face object at z = 4.7 the volume spans z from 4.4 to 5.0, right up to the
        // wall, and y from 0 to 4.
        volume->size = {6, 4, 0.6f};
        volume->center = {0, 2, 0};
        volume->isTrigger = true;
        volume->setEnabled(c.open);
        ClimbZone* zone = face.add<ClimbZone>();
        // The moving cases start clear of the volume and walk in. The still one starts at z = 4.4,
        // where its 0.4 m radius reaches 4.8: inside the volume but short of the wall.
        player->node().setPosition({0, 1, c.forward > 0.f ? 2.f : 4.4f});
        runGameSeconds(0.3);
        input->setAxis("Vertical", c.forward);
        bool climbed = false;
        for (int i = 0; i < 60 * 4; ++i) {
            engine.tick();
            // Gathered over the ticks, because a climb can begin and end within the loop and leave
            // no trace in the flag afterwards.
            climbed = climbed || walker->climbing;
        }
        input->releaseAll();
        runGameSeconds(0.5);
        EXPECT_EQ(climbed, c.onTop);
        if (c.onTop) {
            EXPECT_NEAR(pos().y, zone->top() + 1.f, 0.1f);  // standing on the wall's top
            // The face is at z = 5 and the capsule's radius is 0.4, so beyond 5.4 the whole
            // capsule is over the wall.
            EXPECT_GT(pos().z, 5.4f);
            EXPECT_TRUE(walker->grounded);
            EXPECT_TRUE(body->useGravity);
        } else {
            EXPECT_NEAR(pos().y, 1.f, 0.05f);
            // A player pushing against the wall stops with its centre near 4.6, which is 5 less
            // the radius.
            EXPECT_LT(pos().z, 4.7f);
        }
        // Both objects must be gone at once, or the next case would run with two walls and two
        // volumes in the same place.
        engine.destroyImmediate(face);
        engine.destroyImmediate(wall);
        player->node().setPosition({0, 1, 0});
        runGameSeconds(0.5);
    }
}

TEST_F(PlayerWalkerTest, LookStickTurnsThePlayerAndPitchesTheCamera) {
    input->setAxis("Horizontal1", 1.f);
    input->setAxis("Vertical1", 1.f);
    runGameSeconds(0.5);
    const float expected = 0.5f * look->sensitivityAmt * LookController::kDegreesPerSecond;
    EXPECT_NEAR(look->yaw, expected, 1.f);
    EXPECT_NEAR(look->pitch, -expected, 1.f);  // stick up looks up
    EXPECT_NEAR(player->node().eulerAngles().y, expected, 1.f);
    // Above 0.5 means the camera looks more than 30 degrees up.
    EXPECT_GT(camera->node().forward().y, 0.5f);
}

TEST_F(PlayerWalkerTest, AScriptAimTurnsTheViewToThePointAimedAt) {
    auto* aim = engine.addService(std::make_unique<data::ScriptAim>());
    // x and z are equal and the player stands at the origin, so the expected yaw is 45 degrees.
    const Vec3 target{10, 1.85f, 10};
    aim->point = target;
    aim->frame = engine.frameCount();
    ticks(1);
    const Vec3 view = camera->node().forward();
    const Vec3 want = (target - camera->node().position()).normalized();
    EXPECT_GT(dot(view, want), 0.999f);
    EXPECT_NEAR(look->yaw, 45.f, 0.5f);
    EXPECT_NEAR(player->node().eulerAngles().y, 45.f, 0.5f);
}

TEST_F(PlayerWalkerTest, AnOutsideTurnOfThePlayerIsTakenOverByTheView) {
    // The node is turned directly, without the look controller. Its yaw has to follow the node
    // instead of writing its old value back.
    player->node().setRotation(Quat::euler(0.f, 90.f, 0.f));  // a start point, getting out of a car
    ticks(2);
    EXPECT_NEAR(look->yaw, 90.f, 0.01f);
    EXPECT_GT(camera->node().forward().x, 0.99f);
    input->setAxis("Horizontal1", 0.5f);
    runGameSeconds(0.5);
    // Half stick for half a second adds about 30 degrees to the 90 taken over.
    EXPECT_NEAR(look->yaw, 120.f, 1.f);  // and turns on from there
}

TEST_F(PlayerWalkerTest, RisingAndFallingAreLimitedToTheTerminalSpeed) {
    // With gravity off nothing slows the rise, so the speed must sit right at the limit.
    body->useGravity = false;
    body->addVelocityChange({0, 40, 0});
    runGameSeconds(0.1);
    EXPECT_NEAR(body->velocity().y, walker->maxVerticalSpeed, 0.01f);
    body->useGravity = true;
    // From this height the player is still in the air after four seconds of falling at the limited
    // speed.
    player->node().setPosition({0, 500, 0});
    runGameSeconds(4.0);
    EXPECT_NEAR(body->velocity().y, -walker->maxVerticalSpeed, 0.3f);
}

/// Hooks that record what the walker and input controller asked.
struct RecordingHooks : KitHooks {
    int flights = 0, ends = 0;
    bool timeoutApplies = true;
    void flight(PlayerWalker&) override { ++flights; }
    void walkerUpdateEnd(PlayerWalker&) override { ++ends; }
    bool groundedTimeoutApplies(const PlayerWalker&) override { return timeoutApplies; }
    void lookAxes(const InputController&, std::string& h, std::string& v) override {
        h = "OtherX";
        v = "OtherY";
    }
};

TEST(PlayerWalkerHooks, HooksRunEveryFrameAndDecideTheGroundedTimeoutAndLookAxes) {
    KitRig rig;
    // Registered under the base type KitHooks, not the derived one, hence the cast back to reach
    // the counters.
    auto* hooks = static_cast<RecordingHooks*>(rig.engine.addService<KitHooks>(std::make_unique<RecordingHooks>()));
    rig.addAll();
    rig.runGameSeconds(0.3);
    // One flight call and one end call belong to each walker update. At 60 frames a second 0.3 s
    // gives 18 frames, and the bound below allows one fewer.
    EXPECT_EQ(hooks->flights, hooks->ends);
    EXPECT_GE(hooks->flights, 17);

    // The look input reads the hook's axes (plus the swipe), not the configured ones.
    rig.input->setAxis("Horizontal1", 1.f);
    // The three axes have different values, so the sum tells which were read: 0.25 from the hook's
    // axis plus 0.5 from the swipe is 0.75, with nothing from Horizontal1.
    rig.input->setAxis("OtherX", 0.25f);
    rig.input->setAxis("SwipeX", 0.5f);
    rig.ticks(1);
    EXPECT_FLOAT_EQ(rig.controls->lookX, 0.75f);
    EXPECT_FLOAT_EQ(rig.controls->lookInput.x, 0.5f);

    // Without the timeout rule an airborne player keeps its grounded state.
    hooks->timeoutApplies = false;
    // The ground goes away under the player, so no footstep comes for a full second, far past the
    // timeout. Once the rule applies again, that time has already run out and two ticks clear the
    // state.
    rig.ground->setActive(false);
    rig.runGameSeconds(1.0);
    EXPECT_TRUE(rig.walker->grounded);
    hooks->timeoutApplies = true;
    rig.ticks(2);
    EXPECT_FALSE(rig.walker->grounded);
}

}  // namespace
}  // namespace vm
