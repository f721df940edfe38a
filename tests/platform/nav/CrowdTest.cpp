// The navigation crowd against DetourCrowd: the same agents, orders and steps move exactly alike,
// bit for bit, and the outcome does not depend on how many threads run the per-agent phases.
#include <DetourCrowd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "helpers/TestRandom.h"
#include "NavTestWorld.h"
#include "platform/core/JobPool.h"
#include "platform/nav/Crowd.h"

using namespace vm;
using namespace vm::navtest;

namespace {

using vm::testing::Lcg;

// A 80 m yard with a grid of buildings: streets to walk, corners to turn, walls to avoid.
struct Yard {
    Engine engine;
    Navigation& nav = addNavigation(engine);
    Yard() {
        engine.addScene("Yard", [](Engine& e) {
            ground(e, {0, 0, 0}, 80, 80);
            // The parity test makes a checkerboard: 13 of the 25 cells get a building, with
            // centres from -30 to 30. A negative odd sum leaves remainder -1, which is not 0
            // either, so the pattern holds on both sides of the origin.
            for (int i = -2; i <= 2; ++i)
                for (int j = -2; j <= 2; ++j)
                    if ((i + j) % 2 == 0) building(e, {i * 15.f, 0, j * 15.f}, {7, 6, 7});
        });
        engine.loadSceneNow("Yard");
    }
};

// Takes exactly three draws per agent, each in a statement of its own, so their order is fixed.
// The ranges scale with the radius: 0.4 gives a query range of 2.4 m and an optimization range of
// 12 m.
dtCrowdAgentParams params(Lcg& rnd) {
    dtCrowdAgentParams p{};
    p.radius = rnd.range(0.3f, 0.5f);
    p.height = 1.8f;
    p.maxAcceleration = 8.f;
    p.maxSpeed = rnd.range(1.5f, 4.f);
    p.collisionQueryRange = p.radius * 6.f;
    p.pathOptimizationRange = p.radius * 30.f;
    p.separationWeight = 1.f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_OBSTACLE_AVOIDANCE | (rnd.next() < 0.3f ? DT_CROWD_SEPARATION : 0);
    p.obstacleAvoidanceType = 0;
    return p;
}

// How the agents of a story behave: they all keep steering, or, as in a battle, many stand now
// and then (no target, no steering flags) and set off again later.
enum class Story { Walk, StandAndGo };

// Drives a crowd of either kind through the same story: agents placed, sent to random points,
// some stopped, re-ordered, removed and added, a few hundred steps in all. Records every agent's
// position, velocity and target state after every step, and calls `afterStep(crowd, ids)`.
template <class C, class F>
std::vector<float> play(C& crowd, int agents, int steps, Story story, F afterStep) {
    dtObstacleAvoidanceParams avoid = *crowd.getObstacleAvoidanceParams(0);
    avoid.velBias = 0.5f;
    avoid.adaptiveDepth = 3;
    crowd.setObstacleAvoidanceParams(0, &avoid);
    const float ext[3] = {2, 2, 2};
    Lcg rnd{77u};
    auto randomPoint = [&](float* p) {
        p[0] = rnd.range(-38, 38);
        p[1] = 0;
        p[2] = rnd.range(-38, 38);
    };
    auto order = [&](int i) {
        float goal[3], onMesh[3];
        randomPoint(goal);
        dtPolyRef ref = 0;
        crowd.getNavMeshQuery()->findNearestPoly(goal, ext, crowd.getFilter(0), &ref, onMesh);
        if (ref) crowd.requestMoveTarget(i, ref, onMesh);
    };
    std::vector<int> ids;
    std::vector<dtCrowdAgentParams> steering;  // each agent's parameters while it steers
    std::vector<bool> stands;
    for (int i = 0; i < agents; ++i) {
        float p[3];
        randomPoint(p);
        steering.push_back(params(rnd));
        stands.push_back(false);
        ids.push_back(crowd.addAgent(p, &steering.back()));
    }
    for (int id : ids) order(id);
    std::vector<float> trace;
    for (int s = 0; s < steps; ++s) {
        if (story == Story::StandAndGo && s % 8 == 4) {
            for (int k = 0; k < agents / 10; ++k) {
                const size_t i = size_t(rnd.next() * float(ids.size())) % ids.size();
                dtCrowdAgentParams p = steering[i];
                if (stands[i]) {
                    crowd.updateAgentParameters(ids[i], &p);
                    order(ids[i]);
                } else {
                    p.updateFlags = 0;
                    crowd.updateAgentParameters(ids[i], &p);
                    crowd.resetMoveTarget(ids[i]);
                }
                stands[i] = !stands[i];
            }
        }
        if (s % 40 == 20) {
            const int i = ids[size_t(rnd.next() * float(ids.size())) % ids.size()];
            if (rnd.next() < 0.5f) crowd.resetMoveTarget(i);
            else order(i);
        }
        if (s == 150) {
            crowd.removeAgent(ids[3]);
            float p[3];
            randomPoint(p);
            steering[3] = params(rnd);
            stands[3] = false;
            ids[3] = crowd.addAgent(p, &steering[3]);
            order(ids[3]);
        }
        crowd.update(1.f / 60.f, nullptr);
        afterStep(crowd, ids);
        for (int id : ids) {
            const auto* ag = crowd.getAgent(id);
            // (Ours looks for the neighbours of an agent that neither avoids nor keeps apart only as
            // far as it could overlap one: their number is DetourCrowd's only for the others.)
            const bool steers = ag->params.updateFlags & (DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION);
            trace.insert(trace.end(), {ag->npos[0], ag->npos[1], ag->npos[2], ag->vel[0], ag->vel[2], float(ag->targetState),
                                       float(ag->ncorners), steers ? float(ag->nneis) : -1.f});
        }
    }
    return trace;
}

template <class C>
std::vector<float> play(C& crowd, int agents, int steps, Story story = Story::Walk) {
    return play(crowd, agents, steps, story, [](C&, const std::vector<int>&) {});
}

// dtCrowd::update takes a debug argument where ours takes the job system.
struct DetourCrowd {
    dtCrowd* c = dtAllocCrowd();
    ~DetourCrowd() { dtFreeCrowd(c); }
    const dtObstacleAvoidanceParams* getObstacleAvoidanceParams(int t) const { return c->getObstacleAvoidanceParams(t); }
    void setObstacleAvoidanceParams(int t, const dtObstacleAvoidanceParams* p) { c->setObstacleAvoidanceParams(t, p); }
    const dtNavMeshQuery* getNavMeshQuery() const { return c->getNavMeshQuery(); }
    const dtQueryFilter* getFilter(int i) const { return c->getFilter(i); }
    int addAgent(const float* p, const dtCrowdAgentParams* ap) { return c->addAgent(p, ap); }
    void removeAgent(int i) { c->removeAgent(i); }
    void updateAgentParameters(int i, const dtCrowdAgentParams* p) { c->updateAgentParameters(i, p); }
    bool requestMoveTarget(int i, dtPolyRef r, const float* p) { return c->requestMoveTarget(i, r, p); }
    bool resetMoveTarget(int i) { return c->resetMoveTarget(i); }
    const dtCrowdAgent* getAgent(int i) { return c->getAgent(i); }
    void update(float dt, void*) { c->update(dt, nullptr); }
};

// Runs `play` on our crowd with the parallel phases on `threads` threads.
struct Threaded {
    nav::Crowd crowd;
    JobPool jobs;
    explicit Threaded(int threads) : jobs(threads) {}
    const dtObstacleAvoidanceParams* getObstacleAvoidanceParams(int t) const { return crowd.getObstacleAvoidanceParams(t); }
    void setObstacleAvoidanceParams(int t, const dtObstacleAvoidanceParams* p) { crowd.setObstacleAvoidanceParams(t, p); }
    const dtNavMeshQuery* getNavMeshQuery() const { return crowd.getNavMeshQuery(); }
    const dtQueryFilter* getFilter(int i) const { return crowd.getFilter(i); }
    int addAgent(const float* p, const dtCrowdAgentParams* ap) { return crowd.addAgent(p, ap); }
    void removeAgent(int i) { crowd.removeAgent(i); }
    void updateAgentParameters(int i, const dtCrowdAgentParams* p) { crowd.updateAgentParameters(i, p); }
    bool requestMoveTarget(int i, dtPolyRef r, const float* p) { return crowd.requestMoveTarget(i, r, p); }
    bool resetMoveTarget(int i) { return crowd.resetMoveTarget(i); }
    const nav::CrowdAgent* getAgent(int i) { return crowd.getAgent(i); }
    void update(float dt, void*) { crowd.update(dt, &jobs); }
};

constexpr int kAgents = 300, kSteps = 400;

// Somebody walked at the end (the story is not one of agents standing still), and the two traces
// are the same bit for bit.
void expectSameMoves(const std::vector<float>& got, const std::vector<float>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    float moved = 0;
    for (size_t i = 8 * kAgents * (kSteps - 1); i < got.size(); i += 8) moved += std::fabs(got[i + 3]) + std::fabs(got[i + 4]);
    EXPECT_GT(moved, 10.f);
    size_t firstDifference = got.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &expected[i], sizeof(float)) != 0) {
            firstDifference = i;
            break;
        }
    EXPECT_EQ(firstDifference, got.size()) << "step " << firstDifference / (8 * kAgents) << ", agent "
                                           << firstDifference / 8 % kAgents << ", field " << firstDifference % 8;
}

// A DetourCrowd and ours on the yard, each with room for the stories' agents.
struct BothCrowds {
    Yard yard;
    DetourCrowd reference;
    Threaded ours{1};
    bool ready() {
        const dtNavMesh* mesh = yard.nav.mesh();
        return mesh && reference.c->init(kAgents, 0.6f, const_cast<dtNavMesh*>(mesh)) &&
               ours.crowd.init(kAgents, 0.6f, mesh, 1);
    }
};

TEST(NavCrowd, MovesAgentsExactlyAsDetourCrowdDoes) {
    BothCrowds both;
    ASSERT_TRUE(both.ready());
    expectSameMoves(play(both.ours, kAgents, kSteps), play(both.reference, kAgents, kSteps));
}

// Agents that stand give their steering records (walls, corners) back and take one when they set
// off again. They still move exactly as DetourCrowd's agents, which keep theirs; no two agents
// ever hold the same record, standing agents hold none, and the crowd never has more records than
// agents steered at once, however often they stand and set off.
TEST(NavCrowd, StandingAgentsGiveTheirSteeringBackAndMoveAsInDetourCrowd) {
    BothCrowds both;
    ASSERT_TRUE(both.ready());
    int mostHeld = 0, fewestHeld = kAgents, sharedRecords = 0, heldWhileStanding = 0, tooManyRecords = 0;
    auto check = [&](Threaded& c, const std::vector<int>& ids) {
        std::set<const void*> records;
        int held = 0;
        for (int id : ids) {
            const nav::CrowdAgent* ag = c.crowd.getAgent(id);
            if (!ag->steering) continue;
            ++held;
            if (!records.insert(ag->steering.get()).second) ++sharedRecords;
            if (!ag->params.updateFlags && ag->targetState == DT_CROWDAGENT_TARGET_NONE) ++heldWhileStanding;
        }
        mostHeld = std::max(mostHeld, held);
        fewestHeld = std::min(fewestHeld, held);
        if (c.crowd.steeringRecords() > mostHeld) ++tooManyRecords;
    };
    const std::vector<float> expected = play(both.reference, kAgents, kSteps, Story::StandAndGo);
    const std::vector<float> got = play(both.ours, kAgents, kSteps, Story::StandAndGo, check);
    expectSameMoves(got, expected);
    EXPECT_EQ(sharedRecords, 0);
    EXPECT_EQ(heldWhileStanding, 0);
    EXPECT_LT(fewestHeld, kAgents * 3 / 4) << "the story has many agents standing at once";
    EXPECT_EQ(tooManyRecords, 0);
}

// Agents set going, then stood (no target, no steering) while still fast and barely able to slow
// down, and moved on by one long step: they coast metres across the mesh, over several polygons,
// with the small corridor of a standing agent (which must have room for all a move visits).
// Returns where each one was before the long step and after it.
template <class C>
std::vector<float> coast(C& crowd, int agents) {
    const float ext[3] = {2, 2, 2};
    Lcg rnd{31u};
    std::vector<int> ids;
    std::vector<dtCrowdAgentParams> ps;
    for (int i = 0; i < agents; ++i) {
        const float from[3] = {rnd.range(-38, 38), 0, rnd.range(-38, 38)};
        const float to[3] = {-from[0], 0, -from[2]};
        ps.push_back(params(rnd));
        ps.back().maxSpeed = 4.f;
        ids.push_back(crowd.addAgent(from, &ps.back()));
        float onMesh[3];
        dtPolyRef ref = 0;
        crowd.getNavMeshQuery()->findNearestPoly(to, ext, crowd.getFilter(0), &ref, onMesh);
        if (ref) crowd.requestMoveTarget(ids.back(), ref, onMesh);
    }
    for (int s = 0; s < 120; ++s) crowd.update(1.f / 60.f, nullptr);
    std::vector<float> trace;
    for (size_t i = 0; i < ids.size(); ++i) {
        ps[i].updateFlags = 0;
        ps[i].maxAcceleration = 0.05f;
        crowd.updateAgentParameters(ids[i], &ps[i]);
        crowd.resetMoveTarget(ids[i]);
    }
    crowd.update(1.f / 60.f, nullptr);  // the first step standing: from now on a standing agent's corridor
    for (int id : ids) {
        const float* p = crowd.getAgent(id)->npos;
        trace.insert(trace.end(), {p[0], p[1], p[2]});
    }
    crowd.update(2.f, nullptr);
    for (int id : ids) {
        const float* p = crowd.getAgent(id)->npos;
        trace.insert(trace.end(), {p[0], p[1], p[2]});
    }
    return trace;
}

TEST(NavCrowd, StandingAgentsThatCoastFarInOneStepEndWhereDetourCrowdsDo) {
    BothCrowds both;
    ASSERT_TRUE(both.ready());
    constexpr int kCoasting = 40;
    const std::vector<float> expected = coast(both.reference, kCoasting);
    const std::vector<float> got = coast(both.ours, kCoasting);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
    float farthest = 0;
    for (size_t i = 0; i < kCoasting; ++i) {
        const float* before = &got[i * 3];
        const float* after = &got[(kCoasting + i) * 3];
        farthest = std::max(farthest, std::hypot(after[0] - before[0], after[2] - before[2]));
    }
    EXPECT_GT(farthest, 5.f) << "somebody coasted a long way";
}

// An agent that leaves the crowd gives its record back: the next agent to steer takes that one,
// without the walls the leaver saw (it looks up its own, though it stands near enough to the
// leaver's spot that walls kept from there would still count as current).
TEST(NavCrowd, AnAgentThatLeavesGivesItsSteeringRecordToTheNextThatSteers) {
    Yard yard;
    nav::Crowd crowd;
    ASSERT_TRUE(crowd.init(8, 0.6f, yard.nav.mesh(), 1));
    Lcg rnd{5u};
    dtCrowdAgentParams walker = params(rnd);
    walker.radius = 0.5f;
    walker.collisionQueryRange = 6.f;  // walls looked up again only 1.5 m from where they were
    walker.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
    dtCrowdAgentParams stander = walker;
    stander.updateFlags = 0;
    const float at[3][3] = {{-30, 0, -37}, {30, 0, -37}, {-28.8f, 0, -37}};
    const int leaves = crowd.addAgent(at[0], &walker), stays = crowd.addAgent(at[1], &walker);
    const int later = crowd.addAgent(at[2], &stander);  // 1.2 m from the leaver: apart, but near
    ASSERT_GE(leaves, 0);
    ASSERT_GE(stays, 0);
    ASSERT_GE(later, 0);
    crowd.update(1.f / 60.f);
    ASSERT_NE(crowd.getAgent(leaves)->steering, nullptr);
    ASSERT_NE(crowd.getAgent(stays)->steering, nullptr);
    EXPECT_EQ(crowd.getAgent(later)->steering, nullptr);
    const nav::CrowdAgent::Steering* given = crowd.getAgent(leaves)->steering.get();
    crowd.removeAgent(leaves);
    for (int round = 0; round < 20; ++round) {
        // Sets off (steers) and stands again, many times: always the record the leaver gave back.
        crowd.updateAgentParameters(later, &walker);
        crowd.update(1.f / 60.f);
        const nav::CrowdAgent* ag = crowd.getAgent(later);
        ASSERT_EQ(ag->steering.get(), given) << round;
        EXPECT_NEAR(given->boundary.getCenter()[0], ag->npos[0], 1e-4f) << round;
        EXPECT_NEAR(given->boundary.getCenter()[2], ag->npos[2], 1e-4f) << round;
        crowd.updateAgentParameters(later, &stander);
        crowd.update(1.f / 60.f);
        EXPECT_EQ(crowd.getAgent(later)->steering, nullptr) << round;
    }
    EXPECT_EQ(crowd.steeringRecords(), 2);
}

// When a crowd that set off at once stands again, most of its steering records go back to the
// heap; when it sets off again, every agent has a record of its own once more.
TEST(NavCrowd, AfterACrowdSetOffAtOnceStandsMostOfItsSteeringRecordsGoBack) {
    Yard yard;
    constexpr int kMany = 120;
    nav::Crowd crowd;
    ASSERT_TRUE(crowd.init(kMany, 0.6f, yard.nav.mesh(), 1));
    Lcg rnd{9u};
    std::vector<dtCrowdAgentParams> steering, standing;
    for (int i = 0; i < kMany; ++i) {
        const float at[3] = {rnd.range(-38, 38), 0, rnd.range(-38, 38)};
        steering.push_back(params(rnd));
        standing.push_back(steering.back());
        standing.back().updateFlags = 0;
        ASSERT_EQ(crowd.addAgent(at, &steering.back()), i);
    }
    auto heldApart = [&] {
        std::set<const void*> records;
        for (int i = 0; i < kMany; ++i)
            if (const auto& s = crowd.getAgent(i)->steering) records.insert(s.get());
        return int(records.size());
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        crowd.update(1.f / 60.f);
        EXPECT_EQ(heldApart(), kMany);
        EXPECT_EQ(crowd.steeringRecords(), kMany);
        for (int i = 0; i < kMany; ++i) crowd.updateAgentParameters(i, &standing[size_t(i)]);
        crowd.update(1.f / 60.f);
        EXPECT_EQ(heldApart(), 0);
        EXPECT_LT(crowd.steeringRecords(), kMany / 2);
        for (int i = 0; i < kMany; ++i) crowd.updateAgentParameters(i, &steering[size_t(i)]);
    }
}

TEST(NavCrowd, TheOutcomeIsTheSameForAnyNumberOfThreads) {
    Yard yard;
    const dtNavMesh* mesh = yard.nav.mesh();
    for (Story story : {Story::Walk, Story::StandAndGo}) {
        std::vector<float> one;
        for (int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, story " << int(story));
            Threaded crowd(threads);
            ASSERT_EQ(crowd.jobs.threads(), threads);
            ASSERT_TRUE(crowd.crowd.init(kAgents, 0.6f, mesh, threads));
            crowd.crowd.setParallelism(1, 16);  // threads for this small crowd too, in many small jobs
            const std::vector<float> trace = play(crowd, kAgents, kSteps, story);
            if (one.empty()) one = trace;
            else EXPECT_EQ(std::memcmp(trace.data(), one.data(), one.size() * sizeof(float)), 0);
        }
    }
}

TEST(JobPool, RunsEveryItemOnceOnAThreadOfItsOwn) {
    for (int threads : {1, 3, 8}) {
        JobPool pool(threads);
        // Covers no items at all, one item, and counts just below, at and just above the batch
        // size of 64.
        for (int count : {0, 1, 63, 64, 65, 1000}) {
            std::vector<int> seen(size_t(count), 0);
            std::vector<int> worker(size_t(count), -1);
            pool.parallelFor(count, 64, [&](int begin, int end, int w) {
                // The counters are plain ints without a lock, which works only because no index is
                // handed to two ranges. A worker left at -1 would show an item that was never
                // visited.
                for (int i = begin; i < end; ++i) {
                    ++seen[size_t(i)];
                    worker[size_t(i)] = w;
                }
            });
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(seen[size_t(i)], 1) << threads << " threads, " << count << " items, item " << i;
                ASSERT_GE(worker[size_t(i)], 0);
                ASSERT_LT(worker[size_t(i)], threads);
            }
        }
    }
}

}  // namespace
