// The NPC agent's senses: the sight test's warm-up, blind spot, lean pivot, friendly block and
// range; hearing gunfire; dropping a lost target; the search step; the sight overlay.
#include <gtest/gtest.h>

#include <cmath>

#include "NpcTestWorld.h"

namespace vm {
namespace {

using npctest::NpcWorld;

/// NPCs made after the hub's first frame stay dormant: no routine touches their senses, so a test
/// runs the sight test by hand. The warm-up after a spawn (none happened) is over after 1 s.
struct SensesWorld : NpcWorld {
    // withHub has to be set before load(), because the scene build reads it. The two frames then
    // give the hub its first frame before a test adds an NPC.
    SensesWorld() {
        withHub = true;
        load();
        ticks(2);
    }
    AI& watcher(Vec3 at, int faction, float yawDegrees) {
        AI& ai = addNpc("Watcher", at, faction);
        ai.node().setEulerAngles({0, yawDegrees, 0});
        return ai;
    }
    void settle() { runGameSeconds(1.1); }
    // Clears the alert time, the recent hit and the heard shot, then points the NPC back at the
    // player, which has no AI component. The walker's sprint and lean are not reset here, so each
    // test sets those itself.
    void calm(AI& ai) {
        ai.timeout = 0.f;
        ai.attackedTime = -16.f;
        ai.heardPlayer = false;
        ai.targetVisible = false;
        ai.target = player;
        ai.targetEyeHeight = 0.5f;
        ai.TargetAIComponent = nullptr;
    }
};

/// Yaw (degrees) that makes an NPC at `from` face `angle` degrees away from the player at the origin.
float yawAwayFromPlayer(Vec3 from, float angle) {
    // Yaw is measured from +z, hence atan2(x, z). From {0, 0, 10} the vector is {0, 0, -10}, which
    // gives 180 degrees; an angle of 125 then yields a yaw of 305.
    const Vec3 toPlayer = Vec3{0, 0, 0} - from;
    const float towards = std::atan2(toPlayer.x, toPlayer.z) * kRad2Deg;
    return towards + angle;
}

TEST(AIPerception, DuringTheFirstSecondAfterTheSpawnTheSightTestChangesNothing) {
    NpcWorld w;
    w.load();
    AI& npc = w.addNpc("Fresh", {3, 0, 8}, 2);
    ASSERT_TRUE(w.runUntil(1.0, [&] { return npc.spawnFinishedTime() > 0.f; }));
    npc.target = nullptr;
    npc.targetVisible = true;
    npc.heardPlayer = false;
    w.rifle->shootStartTime = w.now();  // loud gunfire right beside it
    npc.CanSeeTarget();
    EXPECT_TRUE(npc.targetVisible);
    EXPECT_FALSE(npc.target);
    EXPECT_FALSE(npc.heardPlayer);
}

// One NPC 10 m from the player is turned and reset for each case. The cases place the edge of the
// blind spot between 110 and 125 degrees, and at 180 degrees a sprint, a recent hit, a running
// alert or a heard shot is each enough to lift it.
TEST(AIPerception, ACalmNpcMissesANonSprintingPlayerBehindItUnlessAlerted) {
    SensesWorld w;
    const Vec3 at{0, 0, 10};
    AI& npc = w.watcher(at, 2, 0);
    w.settle();
    struct Case {
        float offFacing;  // degrees between the NPC's facing and the player
        bool sprint, hitRecently, alert, heard;
        bool visible;
    };
    const Case cases[] = {
        {0, false, false, false, false, true},    {90, false, false, false, false, true},
        {110, false, false, false, false, true},  {125, false, false, false, false, false},
        {180, false, false, false, false, false}, {180, true, false, false, false, true},
        {180, false, true, false, false, true},   {180, false, false, true, false, true},
        {180, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        // The reset comes first, because it would wipe the hit, alert and hearing flags that the
        // case sets below.
        w.calm(npc);
        npc.node().setEulerAngles({0, yawAwayFromPlayer(at, c.offFacing), 0});
        w.walker->sprintActive = c.sprint;
        if (c.hitRecently) npc.attackedTime = w.now() - 1.f;
        if (c.alert) npc.timeout = w.now() + 3.f;
        npc.heardPlayer = c.heard;
        npc.CanSeeTarget();
        EXPECT_EQ(npc.targetVisible, c.visible) << c.offFacing << " deg, sprint " << c.sprint << " hit "
                                                << c.hitRecently << " alert " << c.alert << " heard " << c.heard;
        EXPECT_EQ(npc.playerIsBehind, !c.visible) << c.offFacing << " deg";
        // A player in the blind spot is also reported as blocked sight, though nothing stands
        // between the two.
        EXPECT_EQ(npc.sightWasBlocked(), !c.visible);
    }
}

TEST(AIPerception, ALeaningPlayerBecomesTheLeanPivotTargetOfAnAlertedNpcUntilUprightOrClose) {
    SensesWorld w;
    AI& npc = w.watcher({0, 0, 10}, 2, 180);
    w.settle();
    w.calm(npc);
    npc.attackedTime = w.now();  // alerted by a hit
    w.walker->leanAmt = 0.5f;
    // The player's node is at height 1, so the pivot sits at {0.6, 1.85, 0}. That is outside the
    // body capsule of radius 0.4, as when leaning past a corner.
    w.leanPivot->node().setLocalPosition({0.6f, 0.85f, 0});

    npc.CanSeeTarget();
    EXPECT_EQ(npc.target.get(), w.leanPivot);
    // The pivot is targeted with eye height 0, unlike the player, who gets 0.5. Going back to the
    // player must restore that value too, as checked below.
    EXPECT_EQ(npc.targetEyeHeight, 0.f);
    EXPECT_TRUE(npc.targetVisible);
    EXPECT_TRUE(npc.isPursuingLeanPivot());

    w.walker->leanAmt = 0.05f;  // upright again
    npc.CanSeeTarget();
    EXPECT_EQ(npc.target.get(), w.player);
    EXPECT_FLOAT_EQ(npc.targetEyeHeight, 0.5f);
    EXPECT_FALSE(npc.isPursuingLeanPivot());

    // Closer than 2 m a lean does not count.
    w.walker->leanAmt = 0.5f;
    // With the player's node 1 m up, the distance between the nodes is about 1.56 m, so it is
    // below 2 m even when height counts. The hit from the start still alerts the NPC, so only the
    // distance can rule out the pivot.
    npc.node().setPosition({0, 0, 1.2f});
    w.ticks(1);
    npc.CanSeeTarget();
    EXPECT_EQ(npc.target.get(), w.player);

    // A calm NPC does not switch to the pivot at all.
    npc.node().setPosition({0, 0, 10});
    w.ticks(1);
    // The lean is still 0.5 and the NPC is 10 m away again, so the missing alert is the only thing
    // that differs from the first check.
    w.calm(npc);
    npc.CanSeeTarget();
    EXPECT_EQ(npc.target.get(), w.player);
}

TEST(AIPerception, AFriendlyNpcDoesNotSeeItsTargetThroughThePlayer) {
    SensesWorld w;
    AI& friendNpc = w.watcher({0, 0, 10}, 1, 180);
    AI& enemy = w.addNpc("Enemy", {0, 0, -10}, 2);
    w.settle();
    // The senses are run by hand, so the target, its AI and its eye height must be set together.
    // At eye height 1.5 the line crosses the player's capsule, which spans heights 0 to 2 at the
    // origin.
    friendNpc.target = &enemy.object();
    friendNpc.TargetAIComponent = &enemy;
    friendNpc.targetEyeHeight = enemy.eyeHeight;

    friendNpc.CanSeeTarget();
    EXPECT_FALSE(friendNpc.targetVisible) << "the player stands in the line";
    EXPECT_TRUE(friendNpc.sightWasBlocked());

    w.player->node().setPosition({5, 1, 0});
    // No frame runs between the move and the sight test, so the colliders are brought up to date
    // by hand; otherwise the ray could still meet the player at the old place.
    w.physics->syncTransforms();
    friendNpc.CanSeeTarget();
    EXPECT_TRUE(friendNpc.targetVisible);
    ASSERT_NE(friendNpc.attackHit.collider, nullptr);
    EXPECT_EQ(&friendNpc.attackHit.collider->object(), &enemy.object());
}

TEST(AIPerception, ATargetBeyondRangeIsNeitherSeenNorHeardButABlockedOneNearbyIsHeardFiring) {
    SensesWorld w;
    AI& npc = w.watcher({20, 0, 0}, 1, 90);
    AI& far = w.addNpc("Far", {20, 0, 36}, 2);
    w.settle();
    npc.target = &far.object();
    npc.TargetAIComponent = &far;
    npc.targetEyeHeight = far.eyeHeight;
    // Both halves of the test share this attackTime, so only the distance (36 m, then 20 m) and
    // the wall decide whether the shot is heard.
    far.attackTime = w.now() + 1.5f;  // it just fired

    npc.CanSeeTarget();
    EXPECT_FALSE(npc.targetVisible);
    EXPECT_TRUE(npc.sightWasBlocked());
    EXPECT_FALSE(npc.heardTarget) << "out of range: nothing heard";

    // Within range but behind a wall, and within hearing: heard.
    far.node().setPosition({20, 0, 20});
    // The wall spans x 17 to 23 and heights 0 to 4 at z 10, halfway along the 20 m line between
    // the two NPCs.
    w.addWall({20, 2, 10}, {6, 4, 0.5f});
    w.ticks(1);
    npc.CanSeeTarget();
    EXPECT_FALSE(npc.targetVisible);
    EXPECT_TRUE(npc.heardTarget);
    EXPECT_NEAR(npc.timeout, w.now() + 6.f, 1e-3f);
}

TEST(AIPerception, LoudGunfireIsHeardForTwoSecondsWithinRangeButNotSilentShotsOrRightAfterADrop) {
    SensesWorld w;
    struct Case {
        float firedAgo;
        bool silent;
        float droppedAgo;
        float distance;
        int faction;
        bool hunter;
        bool heard;
    };
    const Case cases[] = {
        {1.0f, false, 100.f, 10.f, 2, false, true},   // loud, fresh
        {2.2f, false, 100.f, 10.f, 2, false, false},  // too long ago
        {1.0f, true, 100.f, 10.f, 2, false, false},   // silent weapon
        {1.0f, false, 2.0f, 10.f, 2, false, false},   // just let go of a carried object
        {1.0f, false, 3.0f, 10.f, 2, false, true},
        {1.0f, false, 100.f, 29.f, 2, false, true},
        {1.0f, false, 100.f, 31.f, 2, false, false},  // beyond the listening range
        {1.0f, false, 100.f, 10.f, 1, false, false},  // a friend the player never hurt
        {1.0f, false, 100.f, 10.f, 3, true, false},   // a hunter never uses its ears
    };
    int i = 0;
    for (const Case& c : cases) {
        AI& npc = w.watcher({c.distance, 0, 0}, c.faction, -90);
        npc.huntPlayer = c.hunter;
        w.settle();
        // Taken after settle(), which moves the clock on by 1.1 s; the ages of the shot and the
        // drop would be wrong if measured from an earlier time.
        const float now = w.now();
        w.rifle->shootStartTime = now - c.firedAgo;
        w.rifle->silentShots = c.silent;
        w.walker->dropTime = now - c.droppedAgo;
        // Starting without a target shows that it is the hearing that picks the player.
        npc.target = nullptr;
        npc.CanSeeTarget();
        EXPECT_EQ(npc.heardPlayer, c.heard) << "case " << i;
        if (c.heard) {
            EXPECT_EQ(npc.target.get(), w.player);
            EXPECT_FLOAT_EQ(npc.targetEyeHeight, 0.5f);
            EXPECT_NEAR(npc.timeout, now + 6.f, 1e-3f);
            EXPECT_FALSE(npc.targetVisible) << "hearing returns before the sight test";
        }
        // The old NPC must be gone before the next case puts one on the same spot.
        w.engine.destroy(npc.object());
        w.ticks(1);
        ++i;
    }
}

// The first pass disables only the enemy's AI, the second deactivates its whole object. Either
// must clear the target, its AI and both sense flags, which are planted as true so that the
// clearing shows.
TEST(AIPerception, ATargetWhoseNpcIsDisabledOrWhoseObjectIsInactiveIsDropped) {
    SensesWorld w;
    AI& npc = w.watcher({0, 0, 10}, 1, 0);
    AI& enemy = w.addNpc("Enemy", {4, 0, 10}, 2);
    w.settle();
    for (int way = 0; way < 2; ++way) {
        npc.target = &enemy.object();
        npc.TargetAIComponent = &enemy;
        npc.targetVisible = true;
        npc.heardTarget = true;
        if (way == 0) enemy.setEnabled(false);
        else enemy.object().setActive(false);
        npc.CanSeeTarget();
        EXPECT_FALSE(npc.target) << way;
        EXPECT_FALSE(npc.TargetAIComponent) << way;
        EXPECT_FALSE(npc.targetVisible);
        EXPECT_FALSE(npc.heardTarget);
        // Both switches are turned back on whichever was used, so the second pass starts with a
        // usable enemy.
        enemy.object().setActive(true);
        enemy.setEnabled(true);
    }
}

TEST(AIPerception, SearchHeadsForWhereTheTargetIsNowAndForgetsAnUnusableOne) {
    SensesWorld w;
    AI& npc = w.watcher({0, 0, 10}, 2, 0);
    AI& enemy = w.addNpc("Enemy", {10, 0, 10}, 3);
    w.settle();
    npc.target = &enemy.object();
    npc.TargetAIComponent = &enemy;
    // The enemy is now 20 m from the point passed to SearchTarget, so the 0.5 m tolerance below
    // clearly tells the live position from the last seen one.
    enemy.node().setPosition({10, 0, -10});
    npc.SearchTarget({10, 0, 10});  // where it was last seen
    NavAgent* agent = npc.object().get<NavAgent>();
    EXPECT_LT(distance(agent->destination(), {10, 0, -10}), 0.5f);
    EXPECT_FLOAT_EQ(npc.chosenSpeed(), npc.runSpeed);

    npc.target = nullptr;
    npc.TargetAIComponent = nullptr;
    // A running alert and the damaged flag are planted here; a search without a target must end
    // both, or the NPC would stay alerted with nobody to look for.
    npc.timeout = w.now() + 5.f;
    npc.damaged = true;
    npc.SearchTarget({});
    EXPECT_EQ(npc.timeout, 0.f);
    EXPECT_FALSE(npc.damaged);
}

TEST(AIPerception, TheSightOverlayShowsTheEyeTheLastSeenPointAndWhetherAWallHidesIt) {
    SensesWorld w;
    AI& npc = w.watcher({0, 0, 10}, 2, 180);
    w.settle();
    EXPECT_TRUE(npc.debugOverlay().empty()) << "only drawn when asked for";

    npc.drawDebugGizmos = true;
    npc.target = w.player;
    npc.targetEyeHeight = 0.5f;
    // The point lies inside the player's capsule, so a check that counted the target's own
    // collider would draw the line red.
    npc.lastVisibleTargetPosition = {0, 1.5f, 0};
    SightOverlay clear = npc.debugOverlay();
    ASSERT_EQ(clear.lines.size(), 2u);
    EXPECT_EQ(clear.lines[0].color, Color::green()) << "the target's own capsule does not hide it";
    EXPECT_NEAR(clear.lines[0].from.y, npc.node().position().y + npc.eyeHeight, 1e-4f);
    EXPECT_EQ(clear.spheres.size(), 6u);

    w.addWall({0, 1.5f, 5}, {3, 3, 0.5f});
    w.physics->syncTransforms();
    EXPECT_EQ(npc.debugOverlay().lines[0].color, Color::red()) << "a wall between them does";
    // The line now runs along x at z 10, clear of the first wall at z 5. It turns green although
    // that wall still hides the player, so the colour follows the last seen point and not the
    // target's position.
    npc.lastVisibleTargetPosition = {6, 1.5f, 10};
    EXPECT_EQ(npc.debugOverlay().lines[0].color, Color::green());
    w.addWall({3, 1.5f, 10}, {0.5f, 3, 3});
    w.physics->syncTransforms();
    EXPECT_EQ(npc.debugOverlay().lines[0].color, Color::red());
}

}  // namespace
}  // namespace vm
