// NPC arena: N NPCs of three factions, mixed, spawn across the streets of a 200 m x 200 m city of
// 100 buildings and fight until one faction is left (every 20 s the survivors are ordered into a
// shrinking ring round the middle, so that scattered survivors meet). Measured:
//  - the whole frame (NPC logic, physics step, navigation step, everything the engine does) at
//    N = 250 to 4,000 spawned, over the first 10 s of the fight, with the physics and navigation
//    phases timed apart and the NPCs alive counted every frame (N counts spawned NPCs; the fight
//    kills some of them inside the window). The "alive" rows give the NPCs guns that do no harm,
//    so that all N stay alive and fight for the whole window;
//  - in the same run, the floor: only the work the fight needs, done bare and timed apart (outside
//    the frame): a bare DetourCrowd (its usual agent set-up) holding only the NPCs that move in the
//    frame, each heading where the NPC heads; a bare Bullet world (its default set-up) with one
//    kinematic capsule per live NPC where the NPC stands, stepped as the engine steps; and one bare
//    all-hits sight ray per NPC per 0.3 s. Beside it, two bare DetourCrowds of every live NPC give
//    the navigation step its baselines: DetourCrowd with its defaults (its demo's agent set-up for
//    every agent, standing ones too: full avoidance at the library's default depth, separation, a
//    query range of 12 radii, one speed) and DetourCrowd doing the same work as ours (each agent
//    with the parameters our crowd gives it, our avoidance settings, the targets ours walks to);
//  - the bare-agent world (b): the same agents and colliders in the same city, each walking to a
//    street point 10 to 20 m away and re-ordered every 0.3 s, the physics step and one all-hits ray
//    per agent per 0.3 s;
//  - heap bytes per NPC (everything one NPC brings: objects, behaviours, routines, collider, crowd
//    agent, sources; small blocks and mmapped ones), and the fight to the end at N = 250 and 1,000.
// The "threads" rows run the crowd's per-agent work and the frame's ray batch (the NPCs' sight and gun
// rays) on that many threads (all NPCs alive).
// Times are the benchmark thread's processor time (waits for a busy machine's processors are not
// counted); rows with several threads are timed by the wall clock. Every benchmark runs a few
// repetitions; the summary gives min / median / max over them, each ratio taken within one
// repetition. Goals: whole frame <= 1.3x the floor; 4,000 live NPCs within 16.7 ms on one thread and
// 10,000 within 16.7 ms on four; the cost per NPC grows no faster than the floor's. A summary table
// follows the benchmark output.
//
// The engine keeps no request histories of the headless animators, clip players and audio sources
// (as a game run without a script that reads them).
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "npc/AI.h"
#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"
#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/InputController.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/npc/BodyRemoval.h"
#include "platform/kit/npc/NpcDamageReceiver.h"
#include "platform/kit/npc/NpcGun.h"
#include "platform/kit/npc/TargetRegistry.h"
#include "platform/nav/NavAgent.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/prefs/PrefStore.h"
#include "../tests/helpers/TestRandom.h"

namespace {

using namespace vm;
/// The calling thread's processor time: on a machine shared with other work, time this thread
/// spends waiting for a processor is not counted. Runs with worker threads measure wall time instead
/// (the workers' time is not the main thread's).
bool gWallClock = false;
struct Clock {
    using rep = int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static constexpr bool is_steady = true;
    static time_point now() {
        timespec ts{};
        clock_gettime(gWallClock ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
    }
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ---- the city -----------------------------------------------------------------------------------

using vm::testing::Lcg;

struct CityBox {
    Vec3 center, size;
    bool ground;
};

/// 10 x 10 blocks of 20 m, each with one building of 8..14 m footprint: streets at least 6 m wide
/// run along x, z = -80, -60, ..., 80.
std::vector<CityBox> cityBoxes() {
    std::vector<CityBox> boxes{{{0, -0.5f, 0}, {200, 1, 200}, true}};
    Lcg rnd{12345u};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const float w = rnd.range(8, 14), d = rnd.range(8, 14), h = rnd.range(6, 40);
            boxes.push_back({{-90.f + 20.f * float(i), h * 0.5f, -90.f + 20.f * float(j)}, {w, h, d}, false});
        }
    return boxes;
}

void buildCity(Engine& e) {
    for (const CityBox& c : cityBoxes()) {
        SceneObject& o = e.create(c.ground ? "Ground" : "Building");
        o.setTag(c.ground ? "Ground" : "building");
        o.node().setPosition(c.center);
        o.add<BoxCollider>()->size = c.size;
    }
}

/// A point on a street near (x, z): snapped to the nearest street line, jittered across it.
Vec3 onStreet(float x, float z, Lcg& rnd) {
    auto line = [](float v) { return std::clamp(std::round((v + 80.f) / 20.f), 0.f, 8.f) * 20.f - 80.f; };
    if (rnd.next() < 0.5f) return {line(x) + rnd.range(-2.f, 2.f), 0, std::clamp(z, -95.f, 95.f)};
    return {std::clamp(x, -95.f, 95.f), 0, line(z) + rnd.range(-2.f, 2.f)};
}

/// A street point anywhere in the city.
Vec3 anywhere(Lcg& rnd) { return onStreet(rnd.range(-95, 95), rnd.range(-95, 95), rnd); }

/// A street point 10 to 20 m from `from` (where an enemy might stand).
Vec3 nearby(Vec3 from, Lcg& rnd) {
    const float a = rnd.range(0, 2 * kPi), d = rnd.range(10, 20);
    return onStreet(from.x + std::cos(a) * d, from.z + std::sin(a) * d, rnd);
}

/// The player, out of everyone's reach (off the city), with the camera rig the NPCs look up. No
/// player controller: its per-frame view ray looks the main camera up by walking every behaviour of
/// the scene, which at these crowd sizes costs milliseconds a frame that are not the NPCs' doing.
void buildPlayer(Engine& e) {
    SceneObject& player = e.create("Player");
    player.setLayer(11);
    player.node().setPosition({400, 1, 400});
    player.add<Body>()->isKinematic = true;
    auto* capsule = player.add<CapsuleCollider>();
    player.add<InputController>();
    auto* walker = player.add<PlayerWalker>();
    walker->setEnabled(false);
    walker->capsule = capsule;
    SceneObject& cam = e.create("Main Camera");
    cam.add<Camera>();
    auto* cc = cam.add<CameraController>();
    cc->playerObj = &player;
    cc->followPlayer = false;
    SceneObject& weapons = e.create("Weapons", &cam.node());
    cc->weaponObj = &weapons;
    weapons.add<WeaponInventory>()->playerObj = &player;
}

// ---- phase clocks ---------------------------------------------------------------------------------

/// Two of these bracket a service: the first notes the start of a phase, the second its end.
struct PhaseMark : Service {
    Clock::time_point* physicsAt;
    Clock::time_point* navAt;
    Clock::time_point* dispatchAt = nullptr;  // set on the opening mark: the routine step follows
    double* routineSum = nullptr;
    double* physicsSum = nullptr;  // set on the closing mark
    double* navSum = nullptr;
    const Clock::time_point* physicsStart = nullptr;
    const Clock::time_point* navStart = nullptr;
    PhaseMark(Clock::time_point* p, Clock::time_point* n) : physicsAt(p), navAt(n) {}
    void onPhysicsStep(double) override {
        *physicsAt = Clock::now();
        if (physicsSum) *physicsSum += seconds(*physicsStart, *physicsAt);
    }
    void onSdkDispatch() override {
        if (dispatchAt) *dispatchAt = Clock::now();
    }
    void onNavigation(double) override {
        *navAt = Clock::now();
        if (navSum) *navSum += seconds(*navStart, *navAt);
        if (routineSum) *routineSum += seconds(*dispatchAt, *navAt);
    }
};

struct World {
    Engine engine;
    Clock::time_point physicsBegin{}, physicsEnd{}, navBegin{}, navEnd{}, dispatched{};
    double physicsSeconds = 0, navSeconds = 0, routineSeconds = 0;
    Physics* physics = nullptr;
    Navigation* nav = nullptr;

    explicit World(int threads = 1) : engine(EngineOptions{.threads = threads, .keepHistories = false}) {
        engine.setPrefs(PrefStore::inMemory());
        engine.log().setKeepLines(false);
        auto* open = engine.addService(std::make_unique<PhaseMark>(&physicsBegin, &navBegin));
        open->dispatchAt = &dispatched;
        open->routineSum = &routineSeconds;
        physics = engine.addService(std::make_unique<Physics>(engine));
        nav = engine.addService(std::make_unique<Navigation>(engine));
        auto* close = engine.addService(std::make_unique<PhaseMark>(&physicsEnd, &navEnd));
        close->physicsSum = &physicsSeconds;
        close->navSum = &navSeconds;
        close->physicsStart = &physicsBegin;
        close->navStart = &navBegin;
        engine.addScene("City", [](Engine& e) {
            buildCity(e);
            e.create(TargetRegistry::kObjectName).add<TargetRegistry>();
            buildPlayer(e);
        });
        engine.loadSceneNow("City");
        engine.tick();
    }
};

/// Heap in use: small blocks and mmapped ones (large allocations such as big arrays bypass the
/// small-block arena).
size_t heapInUse() {
    const auto m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// ---- the bare floor -------------------------------------------------------------------------------

/// A bare DetourCrowd mirroring the arena's NPCs: an NPC's agent joins when it moves (or, with
/// `standingToo`, as soon as it is alive) and heads where the NPC heads; it leaves when the NPC stops
/// (standing agents are kept without a target) or dies. Agent settings are DetourCrowd's usual
/// set-up (as in its demo), obstacle avoidance with the library's default parameters.
struct BareCrowd {
    dtCrowd* crowd = dtAllocCrowd();
    bool standingToo = false;
    std::vector<int> index;
    std::vector<Vec3> target;
    std::vector<char> hasTarget;
    double seconds = 0;
    double movingSum = 0;  // agents stepped, summed over frames

    BareCrowd(const dtNavMesh* mesh, size_t n, bool standing) : standingToo(standing), index(n, -1), target(n), hasTarget(n, 0) {
        crowd->init(int(n), 0.6f, const_cast<dtNavMesh*>(mesh));  // Detour reads the mesh only
    }
    ~BareCrowd() { dtFreeCrowd(crowd); }
    BareCrowd(const BareCrowd&) = delete;
    BareCrowd& operator=(const BareCrowd&) = delete;

    static dtCrowdAgentParams params() {
        dtCrowdAgentParams p{};
        p.radius = 0.4f;
        p.height = 1.8f;
        p.maxAcceleration = 8.f;
        p.maxSpeed = 3.5f;
        p.collisionQueryRange = p.radius * 12.f;
        p.pathOptimizationRange = p.radius * 30.f;
        p.separationWeight = 2.f;
        p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                        DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        p.obstacleAvoidanceType = 3;
        return p;
    }
    /// Brings the crowd in line with the arena (untimed), then steps it (timed).
    void step(const std::vector<Ref<AI>>& npcs, float dt) {
        const float ext[3] = {2.f, 2.f, 2.f};
        int stepped = 0;
        for (size_t i = 0; i < npcs.size(); ++i) {
            const AI* ai = npcs[i].get();
            const NavAgent* a = ai && ai->enabled() ? ai->agent.get() : nullptr;
            const bool alive = a && a->isActiveAndEnabled() && a->isOnNavMesh();
            const bool moving = alive && !a->isStopped() && (a->hasPath() || a->pathPending());
            const bool want = standingToo ? alive : moving;
            if (!want) {
                if (index[i] >= 0) crowd->removeAgent(index[i]);
                index[i] = -1;
                continue;
            }
            if (index[i] < 0) {
                const Vec3 p = a->node().position();
                const float pos[3] = {p.x, p.y, p.z};
                const dtCrowdAgentParams ap = params();
                index[i] = crowd->addAgent(pos, &ap);
                hasTarget[i] = 0;
                if (index[i] < 0) continue;
            }
            if (moving) {
                ++stepped;
                const Vec3 d = a->destination();
                if (!hasTarget[i] || d != target[i]) {
                    const float t[3] = {d.x, d.y, d.z};
                    dtPolyRef ref = 0;
                    float onMesh[3];
                    crowd->getNavMeshQuery()->findNearestPoly(t, ext, crowd->getFilter(0), &ref, onMesh);
                    if (ref) crowd->requestMoveTarget(index[i], ref, onMesh);
                    target[i] = d;
                    hasTarget[i] = 1;
                }
            } else if (hasTarget[i]) {
                crowd->resetMoveTarget(index[i]);
                hasTarget[i] = 0;
            }
        }
        movingSum += stepped;
        const auto t0 = Clock::now();
        crowd->update(dt, nullptr);
        seconds += seconds_(t0);
    }
    static double seconds_(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
};

/// A bare DetourCrowd doing the work our crowd does: every agent of our crowd, with the parameters
/// ours gives it (a standing agent neither avoids nor plans; walking ones at their own speeds), the
/// same avoidance settings and filter, and the move targets ours was asked for. It starts where
/// ours stands and then walks by itself. Mirroring is untimed; the crowd update is timed.
struct SameWorkCrowd {
    const dtNavMesh* mesh;
    dtCrowd* crowd = nullptr;
    const nav::Crowd* mirrored = nullptr;
    int capacity = 0;
    std::vector<int> index;  // by our crowd's index; -1 when not in the bare crowd
    std::vector<dtCrowdAgentParams> params;
    std::vector<dtPolyRef> targetRef;
    std::vector<std::array<float, 3>> targetPos;
    double seconds = 0;

    explicit SameWorkCrowd(const dtNavMesh* m) : mesh(m) {}
    ~SameWorkCrowd() { dtFreeCrowd(crowd); }
    SameWorkCrowd(const SameWorkCrowd&) = delete;
    SameWorkCrowd& operator=(const SameWorkCrowd&) = delete;

    void reset(const nav::Crowd& ours) {
        dtFreeCrowd(crowd);
        crowd = dtAllocCrowd();
        capacity = ours.getAgentCount();
        crowd->init(capacity, 0.6f, const_cast<dtNavMesh*>(mesh));  // Detour reads the mesh only
        for (int t = 0; t < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS; ++t)
            crowd->setObstacleAvoidanceParams(t, ours.getObstacleAvoidanceParams(t));
        for (int f = 0; f < DT_CROWD_MAX_QUERY_FILTER_TYPE; ++f) *crowd->getEditableFilter(f) = *ours.getFilter(f);
        index.assign(size_t(capacity), -1);
        params.assign(size_t(capacity), dtCrowdAgentParams{});
        targetRef.assign(size_t(capacity), 0);
        targetPos.assign(size_t(capacity), {});
        mirrored = &ours;
    }
    void step(const nav::Crowd* ours, float dt) {
        if (!ours) return;
        if (ours != mirrored || ours->getAgentCount() != capacity) reset(*ours);
        for (int i = 0; i < capacity; ++i) {
            const nav::CrowdAgent& a = *ours->getAgent(i);
            int& b = index[size_t(i)];
            if (!a.active) {
                if (b >= 0) crowd->removeAgent(b);
                b = -1;
                continue;
            }
            if (b < 0) {
                b = crowd->addAgent(a.npos, &a.params);
                if (b < 0) continue;
                params[size_t(i)] = a.params;
                targetRef[size_t(i)] = 0;
            } else if (std::memcmp(&params[size_t(i)], &a.params, sizeof a.params) != 0) {
                crowd->updateAgentParameters(b, &a.params);
                params[size_t(i)] = a.params;
            }
            const bool hasTarget = a.targetState != DT_CROWDAGENT_TARGET_NONE && a.targetRef;
            if (hasTarget && (a.targetRef != targetRef[size_t(i)] ||
                              std::memcmp(a.targetPos, targetPos[size_t(i)].data(), sizeof a.targetPos) != 0)) {
                crowd->requestMoveTarget(b, a.targetRef, a.targetPos);
                targetRef[size_t(i)] = a.targetRef;
                std::memcpy(targetPos[size_t(i)].data(), a.targetPos, sizeof a.targetPos);
            } else if (!hasTarget && targetRef[size_t(i)]) {
                crowd->resetMoveTarget(b);
                targetRef[size_t(i)] = 0;
            }
        }
        const auto t0 = Clock::now();
        crowd->update(dt, nullptr);
        seconds += BareCrowd::seconds_(t0);
    }
};

/// A bare Bullet world with Bullet's default set-up: the city's boxes, and one kinematic capsule per
/// live NPC moved to where the NPC stands each frame; stepped at the engine's fixed step.
struct BarePhysics {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape* unitBox = nullptr;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> statics;
    btCapsuleShape capsule{0.4f, 1.8f - 0.8f};
    std::vector<std::unique_ptr<btRigidBody>> bodies;  // one per NPC; null once it is gone
    double seconds = 0;

    explicit BarePhysics(size_t n) {
        for (const CityBox& c : cityBoxes()) {
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(c.size.x, c.size.y, c.size.z) * 0.5f));
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(shapes.back().get());
            btTransform t;
            t.setIdentity();
            t.setOrigin({c.center.x, c.center.y, c.center.z});
            o->setWorldTransform(t);
            world.addCollisionObject(o.get());
            statics.push_back(std::move(o));
        }
        bodies.resize(n);
    }
    ~BarePhysics() {
        for (auto& b : bodies)
            if (b) world.removeRigidBody(b.get());
        for (auto& o : statics) world.removeCollisionObject(o.get());
    }
    BarePhysics(const BarePhysics&) = delete;
    BarePhysics& operator=(const BarePhysics&) = delete;

    void step(const std::vector<Ref<AI>>& npcs, float dt) {
        for (size_t i = 0; i < npcs.size(); ++i) {
            const AI* ai = npcs[i].get();
            const bool alive = ai && ai->enabled();
            if (!alive) {
                if (bodies[i]) world.removeRigidBody(bodies[i].get());
                bodies[i].reset();
                continue;
            }
            const Vec3 p = ai->node().position() + Vec3{0, 0.9f, 0};
            btTransform t;
            t.setIdentity();
            t.setOrigin({p.x, p.y, p.z});
            if (!bodies[i]) {
                btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, &capsule);
                ci.m_startWorldTransform = t;
                bodies[i] = std::make_unique<btRigidBody>(ci);
                bodies[i]->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
                bodies[i]->setActivationState(DISABLE_DEACTIVATION);
                world.addRigidBody(bodies[i].get());
            }
            bodies[i]->setWorldTransform(t);
        }
        const auto t0 = Clock::now();
        world.stepSimulation(dt, 1, 0.02f);
        seconds += BareCrowd::seconds_(t0);
    }
};

// ---- the arena ------------------------------------------------------------------------------------

struct Arena : World {
    std::vector<Ref<AI>> npcs;
    TargetRegistry* registry = nullptr;
    size_t bytesPerNpc = 0;
    double setupSeconds = 0;  // making the NPCs and their first frames
    Lcg rnd{987u};
    double raySeconds = 0;  // the bare sight rays of the in-place floor
    std::vector<RayHit> rayHits;
    int ring = 0;
    double nextRing = 0;
    double aliveSum = 0;  // NPCs alive, summed over the frames ticked
    int aliveMin = 1 << 30, aliveMax = 0;
    // The floor, mirroring the fight (see the top of the file).
    std::unique_ptr<BareCrowd> bareMoving, bareAll;
    std::unique_ptr<SameWorkCrowd> bareSameWork;
    std::unique_ptr<BarePhysics> barePhysics;

    /// `harmless`: the NPCs' guns do no damage, so all of them stay alive. `threads` run the crowd.
    explicit Arena(int n, bool harmless = false, int threads = 1) : World(threads) {
        Constants::resetRunState();  // firstFire: NPCs start at once
        EventManager::clearAllHandlers();
        registry = TargetRegistry::of(engine);
        const AudioClip* step = engine.addClip("step", 0.3);
        SceneObject& body = engine.createTemplate("Body");
        body.setTag("Dead");
        body.add<BoxCollider>()->size = {0.8f, 0.4f, 1.8f};
        body.add<BodyRemoval>();
        SceneObject* templates[3];
        for (int f = 1; f <= 3; ++f) {
            SceneObject& t = engine.createTemplate("Soldier" + std::to_string(f));
            t.setLayer(13);
            auto* c = t.add<CapsuleCollider>();
            c->radius = 0.4f;
            c->height = 1.8f;
            c->center = {0, 0.9f, 0};
            auto* agent = t.add<NavAgent>();
            agent->radius = 0.4f;
            agent->height = 1.8f;
            t.add<Animator>();
            auto* clips = t.add<ClipPlayer>();
            clips->clipTable.write().clips = {"Idle", "Attack"};
            clips->clipTable.write().clipLengths = {1.f, 0.5f};
            auto* receiver = t.add<NpcDamageReceiver>();
            receiver->deadReplacement = &body;
            receiver->bodyStayTime = 10.f;
            AI* ai = t.add<AI>();
            ai->factionNum = f;
            ai->eyeHeight = 1.5f;
            ai->walkSpeed = 2.f;
            ai->sounds.write().footSteps = {step};
            ai->walkStepTime = 0.6f;
            ai->runStepTime = 0.35f;
            SceneObject& gun = engine.createTemplate("Gun");
            gun.node().setParent(&t.node(), false);
            gun.node().setLocalPosition({0, 1.4f, 0.3f});
            auto* g = gun.add<NpcGun>();
            g->damage = harmless ? 0.f : 25.f;
            g->inaccuracy = 2.f;
            templates[f - 1] = &t;
        }
        const size_t before = heapInUse();
        const auto made = Clock::now();
        for (int i = 0; i < n; ++i) {
            const int f = 1 + i % 3;
            SceneObject& o = engine.instantiate(*templates[f - 1], anywhere(rnd), Quat::euler(0, rnd.range(0, 360), 0));
            npcs.emplace_back(o.get<AI>());
        }
        engine.tick();  // first frames
        setupSeconds = seconds(made, Clock::now());
        for (int i = 0; i < 29; ++i) engine.tick();  // spawn routines, first passes
        bytesPerNpc = (heapInUse() - before) / size_t(std::max(n, 1));
        bareMoving = std::make_unique<BareCrowd>(nav->mesh(), npcs.size(), false);
        bareAll = std::make_unique<BareCrowd>(nav->mesh(), npcs.size(), true);
        bareSameWork = std::make_unique<SameWorkCrowd>(nav->mesh());
        barePhysics = std::make_unique<BarePhysics>(npcs.size());
        for (int i = 0; i < 60; ++i) tick();
        nextRing = engine.gameTime() + 10.0;
        resetFloor();
    }
    void resetFloor() {
        raySeconds = 0;
        bareMoving->seconds = bareAll->seconds = bareSameWork->seconds = barePhysics->seconds = 0;
        bareMoving->movingSum = bareAll->movingSum = 0;
        aliveSum = 0;
        aliveMin = 1 << 30;
        aliveMax = 0;
    }
    ~Arena() { EventManager::clearAllHandlers(); }
    /// One frame, timed; then, untimed: the floor (timed apart), ring orders.
    double tick() {
        const auto t0 = Clock::now();
        engine.tick();
        const double s = seconds(t0, Clock::now());
        const float dt = float(engine.deltaTime());
        bareMoving->step(npcs, dt);
        bareAll->step(npcs, dt);
        bareSameWork->step(nav->crowd(), dt);
        barePhysics->step(npcs, dt);
        bareRays();
        const int living = alive(1) + alive(2) + alive(3);
        aliveSum += living;
        aliveMin = std::min(aliveMin, living);
        aliveMax = std::max(aliveMax, living);
        if (engine.gameTime() >= nextRing) orderIntoRing();
        return s;
    }
    /// One all-hits ray per NPC per 0.3 s (an eighteenth of them a frame), eye to target or ahead.
    void bareRays() {
        const auto t0 = Clock::now();
        const size_t n = npcs.size();
        for (size_t i = size_t(engine.frameCount() % 18); i < n; i += 18) {
            const AI* ai = npcs[i].get();
            if (!ai) continue;
            const Vec3 eye = ai->eyePoint();
            Vec3 to = ai->target ? ai->target->node().position() + Vec3{0, 1.f, 0} - eye : ai->node().forward() * 30.f;
            const float len = std::min(to.length(), 30.f);
            physics->raycastAll(eye, to.normalized(), rayHits, len, LayerMask(AI::kSearchMask));
        }
        raySeconds += seconds(t0, Clock::now());
    }
    /// Survivors run to points of a ring round the middle that shrinks every 20 s.
    void orderIntoRing() {
        static constexpr float kRadius[] = {60.f, 35.f, 15.f, 5.f};
        const float r = kRadius[std::min(ring, 3)];
        ++ring;
        nextRing = engine.gameTime() + 20.0;
        for (const Ref<AI>& ref : npcs)
            if (AI* ai = ref.get(); ai && ai->enabled()) {
                const float a = rnd.range(0, 2 * kPi), d = rnd.range(0, r);
                ai->GoToPosition(onStreet(std::cos(a) * d, std::sin(a) * d, rnd), true);
            }
    }
    int alive(int faction) const {
        int n = 0;
        for (const Ref<AI>& r : npcs)
            if (const AI* ai = r.get(); ai && ai->enabled() && ai->factionNum == faction) ++n;
        return n;
    }
    int factionsLeft() const { return int(alive(1) > 0) + int(alive(2) > 0) + int(alive(3) > 0); }
};

// ---- the floor ------------------------------------------------------------------------------------

/// Drives bare agents as the arena's NPCs are driven: each is re-ordered to its goal and casts one
/// all-hits ray every 0.3 s (a sixtieth-second frame handles one eighteenth of them).
struct FloorDriver : Behaviour {
    std::vector<NavAgent*> agents;
    std::vector<Vec3> goals;
    std::vector<RayHit> hits;
    size_t hitsSeen = 0;
    uint64_t frame = 0;
    Lcg rnd{4242u};
    void onFrame() override {
        const Physics* physics = engine().service<Physics>();
        const size_t n = agents.size();
        for (size_t i = size_t(frame % 18); i < n; i += 18) {
            NavAgent* a = agents[i];
            if (distance(a->node().position(), goals[i]) < 2.5f) goals[i] = nearby(a->node().position(), rnd);
            a->setDestination(goals[i]);
            a->setStopped(false);
            const Vec3 eye = a->node().position() + Vec3{0, 1.5f, 0};
            const Vec3 to = goals[i] - a->node().position();
            const float len = std::min(30.f, std::max(to.length(), 1.f));
            const Vec3 dir = to.sqrLength() > 1e-4f ? to.normalized() : a->node().forward();
            hitsSeen += physics->raycastAll(eye, dir, hits, len, LayerMask(AI::kSearchMask));
        }
        ++frame;
    }
};

struct Floor : World {
    FloorDriver* driver = nullptr;
    explicit Floor(int n) {
        driver = engine.create("Driver").add<FloorDriver>();
        Lcg rnd{987u};
        for (int i = 0; i < n; ++i) {
            const Vec3 start = anywhere(rnd), goal = nearby(start, rnd);
            SceneObject& o = engine.create("Agent");
            o.setActive(false);
            o.setLayer(13);
            o.node().setPosition(start);
            o.node().setRotation(Quat::euler(0, rnd.range(0, 360), 0));
            auto* c = o.add<CapsuleCollider>();
            c->radius = 0.4f;
            c->height = 1.8f;
            c->center = {0, 0.9f, 0};
            auto* agent = o.add<NavAgent>();
            agent->radius = 0.4f;
            agent->height = 1.8f;
            agent->speed = 6.f;
            agent->acceleration = 60.f;
            o.setActive(true);
            driver->agents.push_back(agent);
            driver->goals.push_back(goal);
        }
        for (int i = 0; i < 90; ++i) engine.tick();
    }
    double tick() {
        const auto t0 = Clock::now();
        engine.tick();
        return seconds(t0, Clock::now());
    }
};

// ---- results --------------------------------------------------------------------------------------

struct Result {
    double frameMs = 0, physicsMs = 0, navMs = 0, p95Ms = 0, rayMs = 0, routineMs = 0;
    double bareCrowdMs = 0, bareAllMs = 0, bareSameWorkMs = 0, barePhysicsMs = 0;
    double alive = 0, moving = 0;  // per frame, averaged over the window
    double batchedRays = 0;        // sight and gun rays cast in the frame's ray batch, per frame
    int aliveMin = 0, aliveMax = 0;
    size_t bytesPerNpc = 0;
    double setupSeconds = 0;
    /// Only the work the fight needs, done bare: crowd of the moving NPCs, the cheaper of the bare
    /// and our physics step, sight rays.
    double floorMs() const { return bareCrowdMs + std::min(barePhysicsMs, physicsMs) + rayMs; }
};
// One entry per repetition, keyed by (N, all alive, threads).
std::map<std::tuple<int, bool, int>, std::vector<Result>> gArena;
std::map<int, std::vector<Result>> gFloor;

constexpr int kFrames = 600;  // 10 s of the fight at 60 frames a second
constexpr int kRepetitions = 3;

template <class W>
void measure(benchmark::State& state, W& w, Result& out) {
    std::vector<double> frames;
    const double physics0 = w.physicsSeconds, nav0 = w.navSeconds, routines0 = w.routineSeconds;
    for (auto _ : state) {
        const double s = w.tick();
        frames.push_back(s);
        state.SetIterationTime(s);
    }
    const double count = double(frames.size());
    double sum = 0;
    for (double f : frames) sum += f;
    std::sort(frames.begin(), frames.end());
    out.frameMs = sum / count * 1e3;
    out.p95Ms = frames[size_t(count * 0.95)] * 1e3;
    out.physicsMs = (w.physicsSeconds - physics0) / count * 1e3;
    out.navMs = (w.navSeconds - nav0) / count * 1e3;
    out.routineMs = (w.routineSeconds - routines0) / count * 1e3;
    const double n = double(state.range(0));
    state.counters["ms_per_frame"] = out.frameMs;
    state.counters["p95_ms"] = out.p95Ms;
    state.counters["physics_ms"] = out.physicsMs;
    state.counters["nav_ms"] = out.navMs;
    state.counters["routines_ms"] = out.routineMs;
    state.counters["us_per_npc"] = out.frameMs * 1e3 / n;
}

void BM_ArenaFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool harmless = state.range(1) != 0;
    const int threads = int(state.range(2));
    gWallClock = threads > 1;
    Arena arena(n, harmless, threads);
    Result r;
    const uint64_t rays0 = arena.physics->rayBatchStats().rays;
    measure(state, arena, r);
    r.batchedRays = double(arena.physics->rayBatchStats().rays - rays0) / double(state.iterations());
    state.counters["batched_rays_per_frame"] = r.batchedRays;
    const double frames = double(state.iterations());
    r.rayMs = arena.raySeconds / frames * 1e3;
    r.bareCrowdMs = arena.bareMoving->seconds / frames * 1e3;
    r.bareAllMs = arena.bareAll->seconds / frames * 1e3;
    r.bareSameWorkMs = arena.bareSameWork->seconds / frames * 1e3;
    r.barePhysicsMs = arena.barePhysics->seconds / frames * 1e3;
    r.moving = arena.bareMoving->movingSum / frames;
    r.alive = arena.aliveSum / frames;
    r.aliveMin = arena.aliveMin;
    r.aliveMax = arena.aliveMax;
    r.bytesPerNpc = arena.bytesPerNpc;
    r.setupSeconds = arena.setupSeconds;
    state.counters["floor_ms"] = r.floorMs();
    state.counters["ratio"] = r.frameMs / r.floorMs();
    state.counters["bare_crowd_ms"] = r.bareCrowdMs;
    state.counters["bare_crowd_all_ms"] = r.bareAllMs;
    state.counters["bare_crowd_same_work_ms"] = r.bareSameWorkMs;
    state.counters["nav_vs_default_crowd"] = r.navMs / r.bareAllMs;
    state.counters["nav_vs_same_work_crowd"] = r.navMs / r.bareSameWorkMs;
    state.counters["bare_physics_ms"] = r.barePhysicsMs;
    state.counters["setup_s"] = arena.setupSeconds;
    state.counters["bytes_per_npc"] = double(arena.bytesPerNpc);
    state.counters["alive"] = r.alive;
    state.counters["moving"] = r.moving;
    gWallClock = false;
    gArena[{n, harmless, threads}].push_back(r);
}

void BM_FloorFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    Floor floor(n);
    Result r;
    measure(state, floor, r);
    gFloor[n].push_back(r);
}

struct Fight {
    double simSeconds = 0, frameMs = 0;
    int frames = 0, left = 0, survivors = 0;
};
std::map<int, Fight> gFights;

void BM_FightToTheEnd(benchmark::State& state) {
    const int n = int(state.range(0));
    constexpr double kCapSeconds = 300.0;
    for (auto _ : state) {
        Arena arena(n);
        Fight f;
        double wall = 0;
        const double start = arena.engine.gameTime();
        while (arena.factionsLeft() > 1 && arena.engine.gameTime() - start < kCapSeconds) {
            wall += arena.tick();
            ++f.frames;
        }
        f.simSeconds = arena.engine.gameTime() - start;
        f.frameMs = wall / std::max(f.frames, 1) * 1e3;
        f.left = arena.factionsLeft();
        f.survivors = arena.alive(1) + arena.alive(2) + arena.alive(3);
        state.SetIterationTime(wall);
        state.counters["sim_seconds"] = f.simSeconds;
        state.counters["ms_per_frame"] = f.frameMs;
        state.counters["factions_left"] = f.left;
        state.counters["survivors"] = f.survivors;
        gFights[n] = f;
    }
}

BENCHMARK(BM_FloorFrame)->Arg(250)->Arg(1000)->Arg(2000)->Arg(2500)->Arg(4000)->Iterations(kFrames)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArenaFrame)
    ->ArgNames({"N", "all_alive", "threads"})
    ->Args({250, 0, 1})->Args({1000, 0, 1})->Args({2000, 0, 1})->Args({2500, 0, 1})->Args({4000, 0, 1})
    ->Args({1000, 1, 1})->Args({4000, 1, 1})->Args({4000, 1, 4})->Args({10000, 1, 4})
    ->Iterations(kFrames)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FightToTheEnd)->Arg(250)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

/// "min / median / max" of one figure over the repetitions.
template <class F>
std::string spread(const std::vector<Result>& rs, F figure, const char* format = "%.2f") {
    std::vector<double> v;
    for (const Result& r : rs) v.push_back(figure(r));
    if (v.empty()) return "-";
    std::sort(v.begin(), v.end());
    char buf[96];
    std::string f = std::string(format) + "/" + format + "/" + format;
    std::snprintf(buf, sizeof buf, f.c_str(), v.front(), v[v.size() / 2], v.back());
    return buf;
}

void printSummary() {
    std::printf("\nNPC arena against its floor: milliseconds a frame, mean of %d frames after a 1.5 s start;\n"
                "each cell min/median/max over %d repetitions, ratios taken within a repetition\n",
                kFrames, kRepetitions);
    for (const auto& [key, rs] : gArena) {
        const auto& [n, harmless, threads] = key;
        const std::vector<Result>& fb = gFloor[n];
        std::printf("\nN=%d spawned%s, %d thread(s)%s: alive a frame %s (lowest %d, highest %d), moving a frame %s\n", n,
                    harmless ? ", guns harmless (all alive)" : "", threads, threads > 1 ? " (wall time)" : "", spread(rs, [](const Result& r) { return r.alive; }, "%.0f").c_str(),
                    rs.empty() ? 0 : rs.front().aliveMin, rs.empty() ? 0 : rs.front().aliveMax,
                    spread(rs, [](const Result& r) { return r.moving; }, "%.0f").c_str());
        std::printf("  arena frame %s   p95 %s   (physics %s, navigation %s, routines %s)\n",
                    spread(rs, [](const Result& r) { return r.frameMs; }).c_str(),
                    spread(rs, [](const Result& r) { return r.p95Ms; }).c_str(),
                    spread(rs, [](const Result& r) { return r.physicsMs; }).c_str(),
                    spread(rs, [](const Result& r) { return r.navMs; }).c_str(),
                    spread(rs, [](const Result& r) { return r.routineMs; }).c_str());
        std::printf("  floor %s = bare crowd of the moving %s + physics min(bare %s, ours) + sight rays %s\n",
                    spread(rs, [](const Result& r) { return r.floorMs(); }).c_str(),
                    spread(rs, [](const Result& r) { return r.bareCrowdMs; }).c_str(),
                    spread(rs, [](const Result& r) { return r.barePhysicsMs; }).c_str(),
                    spread(rs, [](const Result& r) { return r.rayMs; }).c_str());
        std::printf("  sight and gun rays in the ray batch a frame %s\n",
                    spread(rs, [](const Result& r) { return r.batchedRays; }, "%.0f").c_str());
        std::printf("  arena / floor %s\n", spread(rs, [](const Result& r) { return r.frameMs / r.floorMs(); }).c_str());
        std::printf("  navigation / DetourCrowd with its defaults, every live NPC (%s ms) %s   "
                    "navigation / DetourCrowd doing the same work (%s ms) %s\n",
                    spread(rs, [](const Result& r) { return r.bareAllMs; }).c_str(),
                    spread(rs, [](const Result& r) { return r.navMs / r.bareAllMs; }).c_str(),
                    spread(rs, [](const Result& r) { return r.bareSameWorkMs; }).c_str(),
                    spread(rs, [](const Result& r) { return r.navMs / r.bareSameWorkMs; }).c_str());
        std::printf("  us a frame per live NPC: arena %s, floor %s\n",
                    spread(rs, [](const Result& r) { return r.frameMs * 1e3 / r.alive; }).c_str(),
                    spread(rs, [](const Result& r) { return r.floorMs() * 1e3 / r.alive; }).c_str());
        if (!harmless && threads == 1 && !fb.empty()) {
            std::vector<Result> paired;
            for (size_t i = 0; i < rs.size() && i < fb.size(); ++i) {
                Result p = rs[i];
                p.frameMs = rs[i].frameMs / fb[i].frameMs;
                paired.push_back(p);
            }
            std::printf("  bare-agent world (b) %s, arena / (b) %s\n",
                        spread(fb, [](const Result& r) { return r.frameMs; }).c_str(),
                        spread(paired, [](const Result& r) { return r.frameMs; }).c_str());
        }
        std::printf("  heap per NPC %s bytes (small and mmapped blocks); making them and their first frame %s s\n",
                    spread(rs, [](const Result& r) { return double(r.bytesPerNpc); }, "%.0f").c_str(),
                    spread(rs, [](const Result& r) { return r.setupSeconds; }).c_str());
    }
    std::printf("\n");
    for (const auto& [n, f] : gFights)
        std::printf("fight to the end, N=%d: %d faction(s) left after %.1f s of game time (%d frames, %.2f ms a "
                    "frame), %d survivors\n",
                    n, f.left, f.simSeconds, f.frames, f.frameMs, f.survivors);
    std::printf("sizeof(AI) = %zu bytes\n", sizeof(AI));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
