// The NPC agent's movement: patrol routes walked back and forth, one-waypoint and patrol-once
// routes, a first waypoint outside the route, the spawned NPC's run to its route, following the
// player, travel orders refused mid-shot or while carried, the hold after a shot, turns (also one
// that faces its aim and is turned away or moved), the model's yaw and footsteps.
#include <gtest/gtest.h>

#include <vector>

#include "NpcTestWorld.h"
#include "platform/kit/npc/PatrolRoute.h"

namespace vm {
namespace {

using npctest::NpcWorld;

// A world with a patrol route, built in the constructor so that a test can add patrollers at once.
// The index of an entry in points is the waypoint's place in the route, which is what record()
// returns. The raw pointers belong to the engine's scene and are valid as long as this world.
struct RouteWorld : NpcWorld {
    PatrolRoute* route = nullptr;
    std::vector<SceneObject*> points;

    /// A route of waypoints at `at` (children of one route object), then the player far away so
    /// nothing distracts the patrol.
    explicit RouteWorld(const std::vector<Vec3>& at) {
        load([&](NpcWorld& w) {
            SceneObject& r = w.engine.create("Route");
            for (size_t i = 0; i < at.size(); ++i) {
                SceneObject& p = w.engine.create(std::string("WP").append(std::to_string(i)), &r.node());
                p.node().setPosition(at[i]);
                points.push_back(&p);
            }
            // The route component is added after its waypoints. Nothing here fills its list, so
            // the children have to be in place for it to find them.
            route = r.add<PatrolRoute>();
        });
    }
    // The extra settings run last and can therefore override the defaults. An empty function is
    // skipped, since calling one would throw.
    AI& patroller(Vec3 at, const std::function<void(AI&)>& more = {}) {
        return addNpc("Patroller", at, 1, [&](AI& ai) {
            ai.waypointGroup = route;
            ai.walkSpeed = 4.f;
            ai.runSpeed = 6.f;
            if (more) more(ai);
        });
    }
    // Gives -1 for an object that is not on the route, and also for null, which is what an NPC
    // without a current waypoint reports.
    int indexOf(const SceneObject* o) const {
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i] == o) return int(i);
        return -1;
    }
    /// The waypoints the NPC heads for, in order, over `seconds`.
    std::vector<int> record(const AI& ai, double seconds) {
        // Samples once per frame and notes changes only: 0, 0, 1, 1, 2 becomes {0, 1, 2}. Frames
        // without a waypoint are skipped, so leaving a waypoint and heading for the same one again
        // adds no second entry.
        std::vector<int> seen;
        const double end = engine.gameTime() + seconds;
        while (engine.gameTime() < end) {
            engine.tick();
            const int i = indexOf(ai.currentWaypoint());
            if (i >= 0 && (seen.empty() || seen.back() != i)) seen.push_back(i);
        }
        return seen;
    }
};

TEST(AIMovement, APatrolWalksTheRouteBackAndForth) {
    RouteWorld w({{-8, 0, 20}, {0, 0, 20}, {8, 0, 20}});
    AI& npc = w.patroller({-8, 0, 16});
    const std::vector<int> seen = w.record(npc, 16.0);
    // Has to stop the test here, because begin() + 5 on a shorter list would be undefined. At 4
    // m/s the NPC covers the 28 m up to its second arrival at waypoint 1 in about 7 s, well within
    // the 16 s recorded.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 5), (std::vector<int>{0, 1, 2, 1, 0}));
    EXPECT_FLOAT_EQ(npc.chosenSpeed(), npc.walkSpeed) << "walkOnPatrol";
}

TEST(AIMovement, AnNpcAttackedOnPatrolOrOnWatchSearchesSixTimesAsFarForSixSeconds) {
    for (bool patrols : {true, false}) {
        SCOPED_TRACE(patrols ? "patrol" : "watch");
        RouteWorld w({{-8, 0, 20}, {0, 0, 20}, {8, 0, 20}});
        AI& npc = patrols ? w.patroller({-8, 0, 16}) : w.addNpc("Guard", {-8, 0, 16}, 1);  // the player's side: nobody to fight
        w.runGameSeconds(2.0);
        EXPECT_FLOAT_EQ(npc.attackRangeAmt, npc.attackRange);
        npc.noteHit(w.now());  // what a hit from anyone does
        w.runGameSeconds(0.5);
        EXPECT_FLOAT_EQ(npc.attackRangeAmt, npc.attackRange * 6.f) << "widened on its next pass";
        // With the half second above this makes 6.5 s since the hit, just past the six seconds of
        // wider search.
        w.runGameSeconds(6.0);
        EXPECT_FLOAT_EQ(npc.attackRangeAmt, npc.attackRange) << "back after six seconds";
    }
}

TEST(AIMovement, ATwoWaypointRouteAlternatesAndPatrolOnceStopsAtItsLastWaypoint) {
    {
        RouteWorld w({{-6, 0, 20}, {6, 0, 20}});
        AI& npc = w.patroller({-6, 0, 16});
        const std::vector<int> seen = w.record(npc, 14.0);
        ASSERT_GE(seen.size(), 4u);
        EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4), (std::vector<int>{0, 1, 0, 1}));
    }
    {
        RouteWorld w({{-8, 0, 20}, {0, 0, 20}, {8, 0, 20}});
        AI& npc = w.patroller({-8, 0, 16}, [](AI& ai) { ai.patrolOnce = true; });
        const std::vector<int> seen = w.record(npc, 14.0);
        // The whole list is compared, so turning back would show as a fourth entry. The route is
        // about 20 m long, or 5 s at 4 m/s, which leaves some 9 s in which that could happen.
        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
        EXPECT_LT(distance(npc.node().position(), {8, 0, 20}), 2.5f) << "it stands watch at the last waypoint";
        EXPECT_LT(distance(npc.homePosition(), {8, 0, 20}), 1e-4f);
    }
}

TEST(AIMovement, AOneWaypointRouteEndsInAWatchAtThatWaypoint) {
    RouteWorld w({{10, 0, 20}});
    AI& npc = w.patroller({-5, 0, 10});
    w.runGameSeconds(8.0);
    EXPECT_LT(distance(npc.node().position(), {10, 0, 20}), 2.5f);
    // Reaching the waypoint has to move the home position too, since the watch returns to home;
    // the push below relies on it.
    EXPECT_LT(distance(npc.homePosition(), {10, 0, 20}), 1e-4f);
    // Pushed away, the watch brings it home again.
    npc.object().get<NavAgent>()->warp({0, 0, 20});
    w.runGameSeconds(6.0);
    EXPECT_LT(distance(npc.node().position(), {10, 0, 20}), 2.6f);
}

TEST(AIMovement, AFirstWaypointOutsideTheRouteOrOnAnEmptyEntryFallsBackToStandingWatch) {
    // firstWaypoint counts from one: with three waypoints, 0, -3, 4 and 40 lie outside the route,
    // while 2 means entry 1, which is emptied below.
    for (int first : {0, -3, 4, 40, 2}) {
        RouteWorld w({{-8, 0, 20}, {0, 0, 20}, {8, 0, 20}});
        if (first == 2) w.route->wayPoints[1] = nullptr;  // the entry is empty
        // Home is more than 15 m from the nearest waypoint, so an NPC that set off on the route
        // would be well over 1 m away after 4 s.
        const Vec3 home{-12, 0, 5};
        AI& npc = w.patroller(home, [&](AI& ai) { ai.firstWaypoint = first; });
        w.runGameSeconds(4.0);
        EXPECT_TRUE(npc.spawnFinishedTime() > 0.f) << first;
        EXPECT_EQ(npc.currentWaypoint(), nullptr) << first;
        EXPECT_LT(distance(npc.node().position(), home), 1.f) << "it stands watch at home, first " << first;
    }
}

TEST(AIMovement, ASpawnedNpcRunsToItsFirstWaypointAndWalksTheRestOfTheRoute) {
    RouteWorld w({{-8, 0, 30}, {8, 0, 30}});
    AI& npc = w.patroller({-8, 0, 10}, [&](AI& ai) {
        SpawnOrders orders;
        orders.route = w.route;
        ai.prepareSpawn(orders);
    });
    // Preparing the spawn with a route has already switched the patrol from walking to running;
    // the spawn itself starts with the next call.
    EXPECT_FALSE(npc.walkOnPatrol);
    npc.startSpawn();
    w.runGameSeconds(1.0);
    EXPECT_FLOAT_EQ(npc.chosenSpeed(), npc.runSpeed);
    // Heading for the second waypoint means that the first was reached, and that is the moment the
    // NPC goes back to walking.
    ASSERT_TRUE(w.runUntil(10.0, [&] { return npc.currentWaypoint() == w.points[1]; }));
    EXPECT_TRUE(npc.walkOnPatrol);
    // The flag changes at once, but the speed is chosen by the running patrol, so it gets a moment
    // to pick it up.
    w.runGameSeconds(0.7);
    EXPECT_FLOAT_EQ(npc.chosenSpeed(), npc.walkSpeed);
}

TEST(AIMovement, AFollowerRunsWhenFarKeepsRunningForTwoSecondsWalksWhenNearAndStopsBesideThePlayer) {
    NpcWorld w;
    w.load();
    AI& npc = w.addNpc("Buddy", {0, 0, 20}, 1, [](AI& ai) {
        ai.followPlayer = true;
        ai.walkSpeed = 0.5f;
        ai.runSpeed = 1.5f;
    });
    auto gap = [&] { return distance(npc.node().position(), w.player->node().position()); };
    // From far away: runs, and keeps running for 2 s after it was last farther than 5 m.
    bool walkedTooEarly = false, keptRunningNear = false;
    // The last moment the NPC was farther than 5 m away; the two seconds of further running count
    // from here.
    float lastFar = 0.f;
    ASSERT_TRUE(w.runUntil(30.0, [&] {
        const float d = gap();
        if (d > 5.f) lastFar = w.now();
        // Between stopping and running distance. At 1.5 m/s these 2.5 m take about 1.7 s, less
        // than the two seconds of further running, so the NPC should run through the whole band.
        if (d > 2.5f && d < 5.f) {
            if (npc.chosenSpeed() == npc.walkSpeed && w.now() < lastFar + 1.7f) walkedTooEarly = true;
            // The 0.4 s margin keeps a run that merely awaits the next speed choice from counting
            // as deliberate.
            if (npc.chosenSpeed() == npc.runSpeed && w.now() > lastFar + 0.4f) keptRunningNear = true;
        }
        // The speed is also 0 before the NPC has spawned, so the finished spawn is needed to tell
        // a real stop from that.
        return npc.chosenSpeed() == 0.f && npc.spawnFinishedTime() > 0.f;
    }));
    EXPECT_FALSE(walkedTooEarly);
    EXPECT_TRUE(keptRunningNear);
    EXPECT_LT(gap(), 2.5f + 0.3f);
    EXPECT_EQ(npc.footstepInterval(), -1.f) << "standing";

    // The player steps 4 m away: long after its last run, it walks.
    const Vec3 p = w.player->node().position();
    const Vec3 away = (p - npc.node().position());
    // Puts the player 4 m away on the same side as before. The height is dropped before
    // normalizing so that the 4 m are horizontal, and 1 m is added upwards. The real distance is
    // about 4.1 m, between the 2.5 m of stopping and the 5 m of running.
    w.player->node().setPosition(npc.node().position() + Vec3{away.x, 0, away.z}.normalized() * 4.f + Vec3{0, 1, 0});
    w.runGameSeconds(2.5);
    // In 2.9 s at 0.5 m/s the NPC covers at most 1.45 m, so it is still more than 2.5 m from the
    // player and has not stopped yet.
    w.runGameSeconds(0.4);
    EXPECT_FLOAT_EQ(npc.chosenSpeed(), npc.walkSpeed);
    EXPECT_EQ(npc.footstepInterval(), npc.walkStepTime);
}

TEST(AIMovement, TravelOrdersAreRefusedWhileTheAgentIsDisabledAndAfterAShotTheNpcHoldsStill) {
    NpcWorld w;
    w.load();
    AI& npc = w.addNpc("N", {0, 0, 20}, 1);
    w.runGameSeconds(0.5);
    NavAgent* agent = npc.object().get<NavAgent>();
    agent->setEnabled(false);  // carried by the grab laser
    npc.TravelToPoint({10, 0, 20});
    // Enabled again before the destination is read, which also shows that the refused order was
    // not kept for later.
    agent->setEnabled(true);
    EXPECT_GT(distance(agent->destination(), {10, 0, 20}), 1.f);

    // The same order again, now accepted: the disabled agent was the reason for the refusal, not
    // the point.
    npc.TravelToPoint({10, 0, 20});
    EXPECT_LT(distance(agent->destination(), {10, 0, 20}), 0.5f);

    // Home is elsewhere now, but for 2 s after a shot the watch leaves the NPC where it is.
    npc.GoToPosition({-10, 0, 20}, false);
    // Drops the path of the travel order above, which would otherwise carry the NPC along during
    // the hold.
    npc.object().get<NavAgent>()->resetPath();
    // Stands in for a real shot, which leaves the same value: the time at which the hold ends.
    npc.attackTime = w.now() + 2.f;
    const Vec3 before = npc.node().position();
    w.runGameSeconds(1.5);
    EXPECT_LT(distance(npc.node().position(), before), 0.3f);
    // 4.5 s since the hold was set, so the NPC has had about 2.5 s to set off for home.
    w.runGameSeconds(3.0);
    EXPECT_GT(distance(npc.node().position(), before), 2.f);
}

TEST(AIMovement, AnOrderedMoveWhileFollowingIsWalkedHomeAndStopsThere) {
    NpcWorld w;
    w.load();
    AI& npc = w.addNpc("N", {0, 0, 20}, 1, [](AI& ai) { ai.followPlayer = true; });
    w.runGameSeconds(0.5);
    npc.GoToPosition({12, 0, 24}, true);
    EXPECT_TRUE(npc.orderedMove);
    w.runGameSeconds(1.0);
    EXPECT_FLOAT_EQ(npc.chosenSpeed(), npc.runSpeed);
    w.runGameSeconds(6.0);
    EXPECT_LT(distance(npc.node().position(), {12, 0, 24}), 2.5f);
    // Standing still here, far from the player, shows that the order won over following.
    EXPECT_EQ(npc.chosenSpeed(), 0.f);
}

TEST(AIMovement, ATurnWhoseAimLiesOnTheNpcsOwnLineEndsAtOnce) {
    NpcWorld w;
    w.withHub = true;
    w.load();
    w.ticks(2);
    AI& npc = w.addNpc("N", {0, 0, 10}, 1);
    npc.node().setEulerAngles({0, 90, 0});
    w.ticks(1);
    npc.RotateTowards({0, 0, 30}, 10.f, 2.f, false);  // exactly ahead on z: dx is 0
    w.ticks(2);
    EXPECT_FALSE(npc.isTurning());
    // The aim lies at yaw 0 while the NPC faces 90, so the turn ended without turning it at all.
    EXPECT_NEAR(npc.node().eulerAngles().y, 90.f, 1e-3f);

    npc.turnTowards({5, 0, 15}, 10.f, 2.f);
    w.ticks(1);
    EXPECT_TRUE(npc.isTurning());
    w.runGameSeconds(2.1);
    EXPECT_FALSE(npc.isTurning());
    // From {0, 0, 10} the aim is 5 m along x and 5 m along z, a yaw of 45.
    EXPECT_NEAR(npc.node().eulerAngles().y, 45.f, 1.f);
}

TEST(AIMovement, ATurnThatFacesItsAimTurnsAgainWhenTurnedAwayOrMoved) {
    NpcWorld w;
    w.withHub = true;
    w.load();
    w.ticks(2);
    AI& npc = w.addNpc("N", {0, 0, 10}, 1);
    w.ticks(1);
    // The time limit of 6 s covers the three seconds of checks below, so the same turn has to make
    // the later corrections.
    npc.turnTowards({10, 0, 20}, 10.f, 6.f);  // north-east: a yaw of 45
    w.runGameSeconds(1.0);
    ASSERT_TRUE(npc.isTurning());
    EXPECT_NEAR(npc.node().eulerAngles().y, 45.f, 0.5f);
    w.ticks(3);  // facing it, and nothing moves: the passes leave the rotation alone

    npc.node().setEulerAngles({0, 200, 0});  // turned away by something else
    w.runGameSeconds(1.0);
    EXPECT_NEAR(npc.node().eulerAngles().y, 45.f, 0.5f);

    npc.node().setPosition({20, 0, 10});  // moved: the aim now lies to the north-west
    w.runGameSeconds(1.0);
    ASSERT_TRUE(npc.isTurning());
    // The aim is now at -10 in x and +10 in z from the NPC: a yaw of -45, read back as 315.
    EXPECT_NEAR(npc.node().eulerAngles().y, 315.f, 0.5f);
}

TEST(AIMovement, TheModelChildTurnsToTheMovingYawWhileWalkingAndFootstepsFollowThePace) {
    NpcWorld w;
    w.load();
    const AudioClip* step1 = w.engine.addClip("step1", 0.2);
    const AudioClip* step2 = w.engine.addClip("step2", 0.2);
    SceneObject* model = nullptr;
    AI& npc = w.addNpc("N", {0, 0, 20}, 1, [&](AI& ai) {
        model = &w.engine.create("Model", &ai.node());
        ai.objectWithAnims = model;
        // Both yaws differ from 0, so a model that was left alone would fail either check.
        ai.movingYaw = 90.f;
        ai.idleYaw = 10.f;
        ai.sounds.write().footSteps = {step1, step2};
        ai.walkStepTime = 0.5f;
        ai.walkSpeed = 2.f;
    });
    w.runGameSeconds(1.0);
    EXPECT_NEAR(npc.modelYaw(), 10.f, 1e-3f);
    AudioSource* steps = npc.footstepSource();
    ASSERT_NE(steps, nullptr);
    EXPECT_TRUE(steps->played().empty()) << "standing: no footsteps";

    npc.GoToPosition({0, 0, 35}, false);  // walks home
    // The walk home is 15 m, or 7.5 s at 2 m/s, so the NPC is still under way here. One step per
    // 0.5 s gives about four in this time, and the limits of 3 and 5 allow for the start.
    w.runGameSeconds(2.0);
    EXPECT_NEAR(npc.modelYaw(), 90.f, 1e-3f);
    // Checks the model's own node as well, since modelYaw() is just the NPC's figure and does not
    // show that it was applied.
    EXPECT_NEAR(model->node().localEulerAngles().y, 90.f, 0.01f);
    EXPECT_GE(steps->played().size(), 3u);
    EXPECT_LE(steps->played().size(), 5u);
    for (const AudioSource::Played& p : steps->played()) {
        EXPECT_TRUE(p.clip == step1 || p.clip == step2);
        EXPECT_FLOAT_EQ(p.volume, npc.footStepVol);
    }
}

}  // namespace
}  // namespace vm
