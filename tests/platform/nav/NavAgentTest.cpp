/*
 * Checks nav agents from the outside: a scene is built in code, agents get destinations or changed
 * fields, time is run on, and the nodes and the agents' own answers are compared with plain
 * geometry. Navigation is added to the engine before a scene loads, since agents are placed on the
 * mesh during the load and can take orders straight after it. Waiting goes through runUntil, which
 * ends early once its condition holds; a condition that returns false just lets the given seconds
 * pass. A few tests also look into the crowd, to see what an agent's state has become there.
 */
#include <DetourCrowd.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "NavTestWorld.h"
#include "platform/core/TypeRegistry.h"
#include "platform/nav/NavSettings.h"

using namespace vm;
using namespace vm::navtest;

namespace {

// A 60 m square of ground with one 10 m building in the middle.
void yardWithBuilding(Engine& e) {
    ground(e, {0, 0, 0}, 60, 60);
    // Centred on the origin, the footprint runs from -5 to 5 in x and z; the 5.1 limits in the
    // tests are these walls plus 10 cm.
    building(e, {0, 0, 0}, {10, 10, 10});
}

// GoogleTest makes a new fixture for each test, so no scene, agent or logged line carries over.
// Members are built in declaration order: `engine` has to stay above `nav`, whose initialiser uses
// it.
struct NavAgentTest : ::testing::Test {
    Engine engine;
    Navigation& nav = addNavigation(engine);

    // Loads the yard with one agent and returns that agent, which the scene owns. The builder
    // captures `made`, `at` and `name` by reference, so it may only run during this call:
    // loadSceneNow has to run it before `made` is dereferenced, and a test that uses this helper
    // must not load "Yard" again later.
    NavAgent& loadWithAgent(Vec3 at, const char* name = "Walker") {
        NavAgent* made = nullptr;
        engine.addScene("Yard", [&](Engine& e) {
            yardWithBuilding(e);
            made = &agent(e, name, at);
        });
        engine.loadSceneNow("Yard");
        return *made;
    }
};

TEST_F(NavAgentTest, WalksAroundTheBuildingAndArrives) {
    NavAgent& walker = loadWithAgent({-15, 0, 0});
    ASSERT_TRUE(walker.isOnNavMesh());
    const Vec3 goal{15, 0, 0};
    ASSERT_TRUE(walker.setDestination(goal));
    // Setting a destination only asks for a path. It is still pending here because no step has run
    // yet.
    EXPECT_TRUE(walker.pathPending());

    // The largest sideways distance from the straight line along z = 0, kept over the whole walk
    // so that the detour can be checked after arrival.
    float widest = 0.f;
    bool enteredBuilding = false;
    const bool arrived = runUntil(engine, 30, [&] {
        Vec3 p = walker.node().position();
        widest = std::max(widest, std::fabs(p.z));
        // The agent's centre stays off the building's footprint (the mesh keeps about its radius
        // from the walls, less what simplifying the outline cuts off corners).
        if (std::fabs(p.x) < 5.1f && std::fabs(p.z) < 5.1f) enteredBuilding = true;
        // Arrival means that no path is left and none is awaited. Without the pathPending check,
        // an agent still waiting for its first path could pass for one that has arrived.
        return !walker.pathPending() && !walker.hasPath();
    });
    ASSERT_TRUE(arrived);
    EXPECT_FALSE(enteredBuilding);
    EXPECT_GT(widest, 5.1f) << "the straight line runs through the building; the path must go round it";
    const Vec3 end = walker.node().position();
    EXPECT_LT(flatDistance(end, goal), 0.1f);
    EXPECT_NEAR(end.y, 0.f, 0.05f) << "the node stands on the ground";
    EXPECT_FLOAT_EQ(walker.remainingDistance(), 0.f);
    EXPECT_LT(walker.velocity().length(), 1.f);
    EXPECT_LT(flatDistance(walker.destination(), goal), 0.05f);
    // Heading follows the walk: it ended walking towards +x.
    EXPECT_GT(walker.node().forward().x, 0.5f);
}

TEST_F(NavAgentTest, RemainingDistanceFollowsThePathNotTheStraightLine) {
    NavAgent& walker = loadWithAgent({-15, 0, 0});
    ASSERT_TRUE(walker.setDestination({15, 0, 0}));
    // Waits only until the path is known, so the agent is still close to its start and nearly the
    // whole detour lies ahead.
    ASSERT_TRUE(runUntil(engine, 2, [&] { return !walker.pathPending(); }));
    const float remaining = walker.remainingDistance();
    const float straight = flatDistance(walker.node().position(), {15, 0, 0});
    // Straight through is 30 m. Round the corners at (-5, 5) and (5, 5) it is about 11.2 + 10 +
    // 11.2 = 32.4 m, plus a little for the distance kept from the walls, so the path is clearly
    // more than 0.5 m longer.
    EXPECT_GT(remaining, straight + 0.5f);  // around the corner is longer
    EXPECT_LT(remaining, straight + 12.f);
}

TEST_F(NavAgentTest, StoppingDistanceEndsTheWalkEarly) {
    NavAgent& walker = loadWithAgent({-20, 0, 20});
    walker.stoppingDistance = 3.f;
    ASSERT_TRUE(walker.setDestination({10, 0, 20}));
    ASSERT_TRUE(runUntil(engine, 20, [&] { return !walker.pathPending() && !walker.hasPath(); }));
    const float left = flatDistance(walker.node().position(), {10, 0, 20});
    // The walk should end about 3 m short. The upper bound allows 10 cm of slack, and the lower
    // one catches an agent that ignores the distance or slides on towards the goal.
    EXPECT_LE(left, 3.1f);
    EXPECT_GT(left, 2.f);
}

TEST_F(NavAgentTest, FarOffTheMeshReportsNotOnTheMesh) {
    // The ground ends at 30 in x and z, so this spot is far beyond any reach for the nearest point
    // on the mesh.
    NavAgent& lost = loadWithAgent({200, 0, 200}, "Lost");
    EXPECT_FALSE(lost.isOnNavMesh());
    EXPECT_EQ(linesContaining(engine, "'Lost' is not on the navigation mesh"), 1);
    EXPECT_FALSE(lost.setDestination({0, 0, 20}));
    EXPECT_FALSE(lost.hasPath());
    runUntil(engine, 1, [] { return false; });
    // Compared exactly: an agent off the mesh must leave its node alone, not even nudge it.
    EXPECT_EQ(lost.node().position(), (Vec3{200, 0, 200}));
    EXPECT_EQ(lost.velocity(), Vec3{});
    EXPECT_EQ(linesContaining(engine, "'Lost' is not on the navigation mesh"), 1) << "reported once, not every frame";
}

TEST_F(NavAgentTest, DisablingLeavesTheMeshAndEnablingPlacesItAnew) {
    NavAgent& walker = loadWithAgent({-20, 0, -20});
    ASSERT_TRUE(walker.setDestination({20, 0, -20}));
    runUntil(engine, 1, [] { return false; });

    walker.setEnabled(false);
    EXPECT_FALSE(walker.isOnNavMesh());
    EXPECT_FALSE(walker.hasPath());
    const Vec3 frozen = walker.node().position();
    runUntil(engine, 1, [] { return false; });
    EXPECT_EQ(walker.node().position(), frozen) << "a disabled agent does not move its node";

    // Moved while disabled, and lifted 0.7 m, so that the checks below can tell placement on the
    // mesh from merely keeping the node's position.
    walker.node().setPosition({12, 0.7f, 15});
    walker.setEnabled(true);
    ASSERT_TRUE(walker.isOnNavMesh());
    const Vec3 placed = walker.node().position();
    EXPECT_LT(flatDistance(placed, {12, 0, 15}), 0.05f);
    EXPECT_NEAR(placed.y, 0.f, 0.15f) << "placed on the mesh surface, not where the node floated";
    EXPECT_FALSE(walker.hasPath()) << "the old path went with the disable";
    // A second of running shows that the earlier order to walk to (20, 0, -20) does not come back
    // to life.
    runUntil(engine, 1, [] { return false; });
    EXPECT_LT(flatDistance(walker.node().position(), placed), 0.01f);

    // Enabled again somewhere with no mesh near: off the mesh, said once.
    walker.setEnabled(false);
    walker.node().setPosition({0, 0, 100});
    walker.setEnabled(true);
    EXPECT_FALSE(walker.isOnNavMesh());
    // The count covers the whole test, so it also shows that the load and the first enabling
    // reported nothing.
    EXPECT_EQ(linesContaining(engine, "'Walker' is not on the navigation mesh"), 1);
    // ... and back on it through a warp.
    EXPECT_TRUE(walker.warp({-20, 0, 20}));
    EXPECT_TRUE(walker.isOnNavMesh());
    EXPECT_LT(flatDistance(walker.node().position(), {-20, 0, 20}), 0.05f);
}

TEST_F(NavAgentTest, DeactivatingTheObjectTakesTheAgentOffLikeDisabling) {
    NavAgent& walker = loadWithAgent({-20, 0, -20});
    ASSERT_TRUE(walker.isOnNavMesh());
    EXPECT_EQ(nav.agentsOnMesh(), 1);
    walker.object().setActive(false);
    EXPECT_FALSE(walker.isOnNavMesh());
    EXPECT_EQ(nav.agentsOnMesh(), 0);
    walker.object().setActive(true);
    EXPECT_TRUE(walker.isOnNavMesh());
    engine.destroy(walker.object());
    // The count is read after a tick, which gives the destruction time to be carried out.
    engine.tick();
    EXPECT_EQ(nav.agentsOnMesh(), 0);
}

TEST_F(NavAgentTest, AStoppedAgentStaysUntilSetGoingAgain) {
    NavAgent& walker = loadWithAgent({-25, 0, -20});
    const Vec3 goal{25, 0, -20};
    ASSERT_TRUE(walker.setDestination(goal));
    runUntil(engine, 2, [] { return false; });
    // The agent must really be walking first, or holding still afterwards would prove nothing.
    ASSERT_GT(walker.velocity().length(), 1.f);

    walker.setStopped(true);
    EXPECT_TRUE(walker.isStopped());
    // Taken right after the stop, with no step between, so the 1 mm limit below leaves no room for
    // coasting to a halt.
    const Vec3 held = walker.node().position();
    runUntil(engine, 3, [] { return false; });
    EXPECT_LT(distance(walker.node().position(), held), 1e-3f);
    EXPECT_LT(walker.velocity().length(), 1e-3f);
    EXPECT_TRUE(walker.hasPath()) << "stopping keeps the path";
    // A new destination does not set it going either.
    ASSERT_TRUE(walker.setDestination(goal));
    runUntil(engine, 1, [] { return false; });
    EXPECT_LT(distance(walker.node().position(), held), 1e-3f);

    walker.setStopped(false);
    ASSERT_TRUE(runUntil(engine, 30, [&] { return !walker.hasPath() && !walker.pathPending(); }));
    EXPECT_LT(flatDistance(walker.node().position(), goal), 0.1f);
}

// The crowd agent standing where `a` stands (the crowd does not know our agents by name).
const nav::CrowdAgent* crowdAgentOf(const Navigation& nav, const NavAgent& a) {
    const nav::Crowd* crowd = nav.crowd();
    const Vec3 p = a.node().position();
    for (int i = 0; i < crowd->getAgentCount(); ++i) {
        const nav::CrowdAgent* ag = crowd->getAgent(i);
        // Heights are left out of the comparison, and the first active agent within 0.1 mm wins.
        // That needs agents standing apart and a node not moved since the crowd last placed it;
        // otherwise the result is null or the wrong agent.
        if (ag->active && flatDistance(Vec3{ag->npos[0], ag->npos[1], ag->npos[2]}, p) < 1e-4f) return ag;
    }
    return nullptr;
}

// Standing agents (arrived, stopped, at zero speed) plan nothing in the crowd: no target and no
// steering; they keep their destinations and walk on from where they stand once set going.
TEST_F(NavAgentTest, StandingAgentsLeaveSteeringAndWalkOnWhenSetGoing) {
    // Four lanes at least 10 m apart, so the agents do not get in each other's way and each
    // differs only in why it stands or walks.
    NavAgent *arrives = nullptr, *stops = nullptr, *stalls = nullptr, *walks = nullptr;
    engine.addScene("Field", [&](Engine& e) {
        ground(e, {0, 0, 0}, 60, 60);
        arrives = &agent(e, "Arrives", {-20, 0, -20});
        stops = &agent(e, "Stops", {-20, 0, 0});
        stalls = &agent(e, "Stalls", {-20, 0, 10});
        walks = &agent(e, "Walks", {-20, 0, 20});
    });
    engine.loadSceneNow("Field");
    const Vec3 goal[4] = {{-17, 0, -20}, {20, 0, 0}, {20, 0, 10}, {25, 0, 20}};
    NavAgent* all[4] = {arrives, stops, stalls, walks};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(all[i]->setDestination(goal[i]));
    runUntil(engine, 2, [] { return false; });
    stops->setStopped(true);
    stalls->speed = 0.f;
    // Lets the stop and the zero speed reach the crowd, and gives the 3 m walk time to finish.
    runUntil(engine, 1, [] { return false; });

    ASSERT_FALSE(arrives->hasPath()) << "a 3 m walk is over after 3 s";
    struct Case {
        const NavAgent* agent;
        bool steered;
    };
    // Flags, target and steering record must agree in each case: all present for the walker, all
    // absent for the three that stand, whatever their reason.
    for (const Case& c : {Case{arrives, false}, Case{stops, false}, Case{stalls, false}, Case{walks, true}}) {
        const nav::CrowdAgent* ag = crowdAgentOf(nav, *c.agent);
        ASSERT_NE(ag, nullptr) << c.agent->name();
        EXPECT_EQ(ag->params.updateFlags != 0, c.steered) << c.agent->name();
        EXPECT_EQ(ag->targetState != DT_CROWDAGENT_TARGET_NONE, c.steered) << c.agent->name();
        EXPECT_EQ(ag->steering != nullptr, c.steered) << c.agent->name() << ": walls and corners only while steering";
    }
    // What the agents say is unchanged: the stopped and the stalled keep their paths.
    EXPECT_TRUE(stops->hasPath());
    EXPECT_TRUE(stalls->hasPath());
    // The way was 40 m, and 2 s at 3.5 m/s cover at most 7 m, so about 33 m should be left. A
    // value near 40 would mean it never set off, and 0 that its path was lost.
    EXPECT_GT(stops->remainingDistance(), 20.f);
    EXPECT_LT(stops->remainingDistance(), 36.f);
    const Vec3 heldStops = stops->node().position(), heldStalls = stalls->node().position();
    runUntil(engine, 2, [] { return false; });
    EXPECT_LT(distance(stops->node().position(), heldStops), 1e-3f);
    // Zero speed is not the same as being stopped: this agent is allowed 5 cm of drift where the
    // stopped one gets 1 mm.
    EXPECT_LT(distance(stalls->node().position(), heldStalls), 0.05f);

    stops->setStopped(false);
    stalls->speed = 3.5f;
    EXPECT_TRUE(runUntil(engine, 30, [&] { return !stops->hasPath() && !stalls->hasPath(); }));
    EXPECT_LT(flatDistance(stops->node().position(), goal[1]), 0.1f);
    EXPECT_LT(flatDistance(stalls->node().position(), goal[2]), 0.1f);
}

// How far agents look for neighbours is the scene's setting, in their own radii.
TEST_F(NavAgentTest, TheNeighbourRangeComesFromTheScenesSettings) {
    struct Case {
        float settingRadii;  // < 0: the scene has no NavSettings
        float radius, expectedRange;
    };
    // The range is setting times radius: 12 x 0.5 = 6 m and 4 x 0.4 = 1.6 m. With no settings in
    // the scene, 3 m at radius 0.5 means a default of 6 radii.
    for (const Case& c : {Case{-1.f, 0.5f, 3.f}, Case{12.f, 0.5f, 6.f}, Case{4.f, 0.4f, 1.6f}}) {
        // Each case has an engine of its own, so settings from one scene cannot reach the next;
        // the fixture's engine stays idle.
        Engine e;
        Navigation& n = addNavigation(e);
        NavAgent* a = nullptr;
        e.addScene("Field", [&](Engine& s) {
            ground(s, {0, 0, 0}, 30, 30);
            if (c.settingRadii >= 0) s.create("Settings").add<NavSettings>()->neighbourRangeRadii = c.settingRadii;
            a = &agent(s, "A", {0, 0, 0});
            a->radius = c.radius;
        });
        e.loadSceneNow("Field");
        const nav::CrowdAgent* ag = crowdAgentOf(n, *a);
        ASSERT_NE(ag, nullptr);
        EXPECT_FLOAT_EQ(ag->params.collisionQueryRange, c.expectedRange) << "setting " << c.settingRadii;
    }
}

// A walker still steers round an agent that stands in its way.
TEST_F(NavAgentTest, AWalkerGoesRoundAStandingAgent) {
    NavAgent *standing = nullptr, *walker = nullptr;
    engine.addScene("Field", [&](Engine& e) {
        ground(e, {0, 0, 0}, 60, 60);
        standing = &agent(e, "Standing", {0, 0, 0});
        // The 5 cm offset keeps the approach from being perfectly symmetrical, which would favour
        // neither side for passing.
        walker = &agent(e, "Walker", {-15, 0, 0.05f});
    });
    engine.loadSceneNow("Field");
    standing->setStopped(true);
    ASSERT_TRUE(walker->setDestination({15, 0, 0}));
    float closest = 1e9f;
    EXPECT_TRUE(runUntil(engine, 30, [&] {
        closest = std::min(closest, flatDistance(standing->node().position(), walker->node().position()));
        return !walker->hasPath() && !walker->pathPending();
    }));
    EXPECT_GT(closest, 0.8f);
    EXPECT_LT(flatDistance(walker->node().position(), {15, 0, 0}), 0.2f);
}

// Data and bindings reach the flag through the registry rather than setStopped.
TEST_F(NavAgentTest, TheStoppedFieldSetByNameStopsAndStartsTheAgent) {
    NavAgent& walker = loadWithAgent({-25, 0, -20});
    ASSERT_TRUE(walker.setDestination({25, 0, -20}));
    runUntil(engine, 1, [] { return false; });
    const FieldInfo* field = NavAgent::staticType().field("isStopped");
    ASSERT_NE(field, nullptr);
    std::string why;
    ASSERT_TRUE(field->set(walker, Value(true), why)) << why;
    // The flag was written directly, without setStopped, so the agent gets one tick to notice it
    // before its position is noted.
    engine.tick();
    const Vec3 held = walker.node().position();
    runUntil(engine, 1, [] { return false; });
    EXPECT_TRUE(walker.isStopped());
    EXPECT_LT(distance(walker.node().position(), held), 1e-3f);
    ASSERT_TRUE(field->set(walker, Value(false), why)) << why;
    runUntil(engine, 1, [] { return false; });
    EXPECT_GT(distance(walker.node().position(), held), 1.f);
}

TEST_F(NavAgentTest, NothingMovesAtTimeScaleZero) {
    NavAgent& walker = loadWithAgent({-25, 0, 20});
    ASSERT_TRUE(walker.setDestination({25, 0, 20}));
    engine.setTimeScale(0.f);
    runUntil(engine, 1, [] { return false; });
    // The height is compared with itself, so only x and z must be unchanged; y may have been set
    // by placing the agent on the mesh.
    EXPECT_EQ(walker.node().position(), (Vec3{-25, walker.node().position().y, 20}));
    engine.setTimeScale(1.f);
    runUntil(engine, 1, [] { return false; });
    EXPECT_GT(walker.node().position().x, -24.f);
}

TEST_F(NavAgentTest, FieldChangesReachTheCrowd) {
    NavAgent& walker = loadWithAgent({-25, 0, 20});
    ASSERT_TRUE(walker.setDestination({25, 0, 20}));
    runUntil(engine, 2, [] { return false; });
    EXPECT_NEAR(walker.velocity().length(), 3.5f, 0.2f);
    walker.speed = 1.f;
    // One second is enough to brake from 3.5 to 1 m/s, so the reading is the new steady speed.
    runUntil(engine, 1, [] { return false; });
    EXPECT_NEAR(walker.velocity().length(), 1.f, 0.1f);
}

TEST_F(NavAgentTest, MovingTheNodeElsewhereWarpsTheAgentAndKeepsItsDestination) {
    NavAgent& walker = loadWithAgent({-25, 0, -20});
    const Vec3 goal{25, 0, 20};
    ASSERT_TRUE(walker.setDestination(goal));
    runUntil(engine, 1, [] { return false; });
    walker.node().setPosition({20, 0, -20});
    // The agent finds out on its next tick that something else moved its node. The allowed 0.5 m
    // covers the walking it may do within that tick.
    engine.tick();
    EXPECT_LT(flatDistance(walker.node().position(), {20, 0, -20}), 0.5f);
    ASSERT_TRUE(runUntil(engine, 20, [&] { return !walker.hasPath() && !walker.pathPending(); }));
    EXPECT_LT(flatDistance(walker.node().position(), goal), 0.1f);
    // Turning the node is not a move.
    walker.node().setEulerAngles({0, 90, 0});
    const Vec3 before = walker.node().position();
    engine.tick();
    EXPECT_EQ(walker.node().position(), before);
}

TEST_F(NavAgentTest, TheNodeHeightFollowsTheMesh) {
    NavAgent* walker = nullptr;
    engine.addScene("Steps", [&](Engine& e) {
        ground(e, {0, 0, 0}, 40, 20);
        // Covers x from 10 to 20 with its top at 0.3, so the goal lies in the middle of the raised
        // part and the walker has to climb its edge.
        ground(e, {15, 0.3f, 0}, 10, 20, "Porch");  // a low step up, within the climb
        walker = &agent(e, "Walker", {-15, 0, 0});
    });
    engine.loadSceneNow("Steps");
    ASSERT_TRUE(walker->setDestination({15, 0.3f, 0}));
    ASSERT_TRUE(runUntil(engine, 20, [&] { return !walker->hasPath() && !walker->pathPending(); }));
    EXPECT_NEAR(walker->node().position().y, 0.3f, 0.05f);
}

TEST_F(NavAgentTest, AgentsAvoidEachOther) {
    NavAgent *a = nullptr, *b = nullptr;
    engine.addScene("Field", [&](Engine& e) {
        ground(e, {0, 0, 0}, 60, 60);
        a = &agent(e, "A", {-15, 0, 0});
        b = &agent(e, "B", {15, 0, 0.05f});
    });
    engine.loadSceneNow("Field");
    ASSERT_TRUE(a->setDestination({15, 0, 0}));
    ASSERT_TRUE(b->setDestination({-15, 0, 0}));
    float closest = 1e9f;
    const bool bothArrived = runUntil(engine, 40, [&] {
        closest = std::min(closest, flatDistance(a->node().position(), b->node().position()));
        return !a->hasPath() && !b->hasPath() && !a->pathPending() && !b->pathPending();
    });
    EXPECT_TRUE(bothArrived);
    EXPECT_GT(closest, 0.8f) << "two 0.5 m agents passing head-on keep (nearly) a metre apart";
    EXPECT_LT(flatDistance(a->node().position(), {15, 0, 0}), 0.2f);
    EXPECT_LT(flatDistance(b->node().position(), {-15, 0, 0}), 0.2f);
}

TEST_F(NavAgentTest, ManyAgentsGrowTheCrowd) {
    std::vector<NavAgent*> crowd;
    engine.addScene("Square", [&](Engine& e) {
        ground(e, {0, 0, 0}, 100, 100);
        // Fills 10 rows of 15, 4 m apart: x from -30 to 26 and z from -20 to 16. Walking 10 m
        // along z ends at 26 at most, well inside the ground's edge at 50.
        for (int i = 0; i < 150; ++i)
            crowd.push_back(&agent(e, fmt::format("A{}", i), {float(i % 15) * 4 - 30, 0, float(i / 15) * 4 - 20}));
    });
    engine.loadSceneNow("Square");
    EXPECT_EQ(nav.agentsOnMesh(), 150);
    for (NavAgent* a : crowd) ASSERT_TRUE(a->setDestination(a->node().position() + Vec3{0, 0, 10}));
    runUntil(engine, 10, [] { return false; });
    int arrived = 0;
    for (NavAgent* a : crowd) arrived += !a->hasPath();
    EXPECT_EQ(arrived, 150);
}

TEST_F(NavAgentTest, AnAgentKeptAcrossLoadsLandsOnTheNextScenesMesh) {
    NavAgent* keeper = nullptr;
    engine.addScene("First", [&](Engine& e) {
        ground(e, {0, 0, 0}, 40, 40);
        keeper = &agent(e, "Keeper", {5, 0, 5});
        // Marked while the first scene is being built, so the object outlives the load of the
        // second and `keeper` stays valid.
        e.keepAcrossLoads(keeper->object());
    });
    // This ground is 1 m higher, so the node's height shows which scene's mesh the agent stands
    // on.
    engine.addScene("Second", [&](Engine& e) { ground(e, {0, 1, 0}, 40, 40); });
    engine.loadSceneNow("First");
    ASSERT_TRUE(keeper->isOnNavMesh());
    // No step runs before the next load, so the order is still unfulfilled when its mesh goes
    // away.
    ASSERT_TRUE(keeper->setDestination({-5, 0, -5}));
    engine.loadSceneNow("Second");
    EXPECT_TRUE(keeper->isOnNavMesh());
    EXPECT_NEAR(keeper->node().position().y, 1.f, 0.05f);
    EXPECT_FALSE(keeper->hasPath()) << "a destination on the old mesh means nothing on the new one";
}

}  // namespace
