// The navigation crowd against DetourCrowd: the same agents, orders and steps move exactly alike,
// bit for bit, and the outcome does not depend on how many threads run the per-agent phases.
#include <DetourCrowd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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
            for (int i = -2; i <= 2; ++i)
                for (int j = -2; j <= 2; ++j)
                    if ((i + j) % 2 == 0) building(e, {i * 15.f, 0, j * 15.f}, {7, 6, 7});
        });
        engine.loadSceneNow("Yard");
    }
};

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

// Drives a crowd of either kind through the same story: agents placed, sent to random points,
// some stopped, re-ordered, removed and added, a few hundred steps in all. Records every agent's
// position, velocity and target state after every step.
template <class C>
std::vector<float> play(C& crowd, const dtNavMesh* mesh, int agents, int steps) {
    (void)mesh;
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
    for (int i = 0; i < agents; ++i) {
        float p[3];
        randomPoint(p);
        const dtCrowdAgentParams ap = params(rnd);
        ids.push_back(crowd.addAgent(p, &ap));
    }
    for (int id : ids) order(id);
    std::vector<float> trace;
    for (int s = 0; s < steps; ++s) {
        if (s % 40 == 20) {
            const int i = ids[size_t(rnd.next() * float(ids.size())) % ids.size()];
            if (rnd.next() < 0.5f) crowd.resetMoveTarget(i);
            else order(i);
        }
        if (s == 150) {
            crowd.removeAgent(ids[3]);
            float p[3];
            randomPoint(p);
            const dtCrowdAgentParams ap = params(rnd);
            ids[3] = crowd.addAgent(p, &ap);
            order(ids[3]);
        }
        crowd.update(1.f / 60.f, nullptr);
        for (int id : ids) {
            const dtCrowdAgent* ag = crowd.getAgent(id);
            trace.insert(trace.end(), {ag->npos[0], ag->npos[1], ag->npos[2], ag->vel[0], ag->vel[2], float(ag->targetState),
                                       float(ag->ncorners), float(ag->nneis)});
        }
    }
    return trace;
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
    bool requestMoveTarget(int i, dtPolyRef r, const float* p) { return crowd.requestMoveTarget(i, r, p); }
    bool resetMoveTarget(int i) { return crowd.resetMoveTarget(i); }
    const dtCrowdAgent* getAgent(int i) { return crowd.getAgent(i); }
    void update(float dt, void*) { crowd.update(dt, &jobs); }
};

constexpr int kAgents = 300, kSteps = 400;

TEST(NavCrowd, MovesAgentsExactlyAsDetourCrowdDoes) {
    Yard yard;
    const dtNavMesh* mesh = yard.nav.mesh();
    ASSERT_NE(mesh, nullptr);
    DetourCrowd reference;
    ASSERT_TRUE(reference.c->init(kAgents, 0.6f, const_cast<dtNavMesh*>(mesh)));
    Threaded ours(1);
    ASSERT_TRUE(ours.crowd.init(kAgents, 0.6f, mesh, 1));
    const std::vector<float> expected = play(reference, mesh, kAgents, kSteps);
    const std::vector<float> got = play(ours, mesh, kAgents, kSteps);
    ASSERT_EQ(got.size(), expected.size());
    // Somebody walked: the story is not one of agents standing still.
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

TEST(NavCrowd, TheOutcomeIsTheSameForAnyNumberOfThreads) {
    Yard yard;
    const dtNavMesh* mesh = yard.nav.mesh();
    std::vector<float> one;
    for (int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(threads);
        Threaded crowd(threads);
        ASSERT_EQ(crowd.jobs.threads(), threads);
        ASSERT_TRUE(crowd.crowd.init(kAgents, 0.6f, mesh, threads));
        crowd.crowd.setParallelism(1, 16);  // threads for this small crowd too, in many small jobs
        const std::vector<float> trace = play(crowd, mesh, kAgents, kSteps);
        if (one.empty()) one = trace;
        else EXPECT_EQ(std::memcmp(trace.data(), one.data(), one.size() * sizeof(float)), 0);
    }
}

TEST(JobPool, RunsEveryItemOnceOnAThreadOfItsOwn) {
    for (int threads : {1, 3, 8}) {
        JobPool pool(threads);
        for (int count : {0, 1, 63, 64, 65, 1000}) {
            std::vector<int> seen(size_t(count), 0);
            std::vector<int> worker(size_t(count), -1);
            pool.parallelFor(count, 64, [&](int begin, int end, int w) {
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
