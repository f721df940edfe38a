// NPC arena: N NPCs of three factions, mixed, spawn across the streets of a 200 m x 200 m city of
// 100 buildings and fight until one faction is left (every 20 s the survivors are ordered into a
// shrinking ring round the middle, so that scattered survivors meet). Measured:
//  - the whole frame (NPC logic, physics step, navigation step, everything the engine does) at
//    N = 250, 1,000 and 4,000, over the first 10 s of the fight, with the physics and navigation
//    phases timed apart;
//  - in the same run, the floor for the same N, two ways: (a) in place: the arena's own navigation
//    and physics phases on those frames plus one bare all-hits sight ray per NPC per 0.3 s cast in
//    the same world (timed apart, outside the frame), so the rest is what the NPC logic adds; (b) a
//    bare world: the same agents and colliders in the same city, each walking to a street point
//    10 to 20 m away and re-ordered every 0.3 s, the physics step and one all-hits ray per agent
//    per 0.3 s;
//  - heap bytes per NPC (everything one NPC brings: objects, behaviours, routines, collider, crowd
//    agent, sources), and the fight to the end at N = 250 and 1,000.
// Goals: whole frame <= 1.3x the floor; at N = 1,000 a frame <= 10 ms; the cost per NPC grows no
// faster than the floor's. A summary table follows the benchmark output.
//
// The headless animator, clip player and audio sources keep a history of every request for tests;
// a phone build keeps none, so the arena clears those histories every second, outside the timing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "npc/AI.h"
#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"
#include "platform/audio/AudioSource.h"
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

namespace {

using namespace vm;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ---- the city -----------------------------------------------------------------------------------

struct Lcg {
    uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
    float range(float lo, float hi) { return lo + (hi - lo) * next(); }
};

/// 10 x 10 blocks of 20 m, each with one building of 8..14 m footprint: streets at least 6 m wide
/// run along x, z = -80, -60, ..., 80.
void buildCity(Engine& e) {
    SceneObject& ground = e.create("Ground");
    ground.setTag("Ground");
    ground.node().setPosition({0, -0.5f, 0});
    ground.add<BoxCollider>()->size = {200, 1, 200};
    Lcg rnd{12345u};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const float w = rnd.range(8, 14), d = rnd.range(8, 14), h = rnd.range(6, 40);
            SceneObject& b = e.create("Building");
            b.setTag("building");
            b.node().setPosition({-90.f + 20.f * float(i), h * 0.5f, -90.f + 20.f * float(j)});
            b.add<BoxCollider>()->size = {w, h, d};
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

    World() {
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

size_t heapInUse() { return mallinfo2().uordblks; }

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

    explicit Arena(int n) {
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
            clips->clips = {"Idle", "Attack"};
            clips->clipLengths = {1.f, 0.5f};
            auto* receiver = t.add<NpcDamageReceiver>();
            receiver->deadReplacement = &body;
            receiver->bodyStayTime = 10.f;
            AI* ai = t.add<AI>();
            ai->factionNum = f;
            ai->eyeHeight = 1.5f;
            ai->walkSpeed = 2.f;
            ai->footSteps = {step};
            ai->walkStepTime = 0.6f;
            ai->runStepTime = 0.35f;
            SceneObject& gun = engine.createTemplate("Gun");
            gun.node().setParent(&t.node(), false);
            gun.node().setLocalPosition({0, 1.4f, 0.3f});
            auto* g = gun.add<NpcGun>();
            g->damage = 25.f;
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
        for (int i = 0; i < 60; ++i) tick();
        nextRing = engine.gameTime() + 10.0;
        raySeconds = 0;
    }
    ~Arena() { EventManager::clearAllHandlers(); }

    /// Clears the headless models' request histories (see the top of the file).
    void clearHistories() {
        for (const Ref<AI>& r : npcs) {
            AI* ai = r.get();
            if (!ai) continue;
            if (auto* a = ai->object().get<Animator>()) a->clearHistory();
            if (auto* c = ai->object().get<ClipPlayer>()) c->clearRequests();
            for (AudioSource* s : ai->object().getAll<AudioSource>()) s->clearPlayed();
        }
    }
    /// One frame, timed; then, untimed: the floor's bare rays, history clearing, ring orders.
    double tick() {
        const auto t0 = Clock::now();
        engine.tick();
        const double s = seconds(t0, Clock::now());
        bareRays();
        if (engine.frameCount() % 60 == 0) clearHistories();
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
    size_t bytesPerNpc = 0;
    int alive = 0;
    double setupSeconds = 0;
};
std::map<int, Result> gArena, gFloor;

constexpr int kFrames = 600;  // 10 s of the fight at 60 frames a second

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
    Arena arena(n);
    Result& r = gArena[n];
    const double rays0 = arena.raySeconds;
    measure(state, arena, r);
    r.rayMs = (arena.raySeconds - rays0) / double(state.iterations()) * 1e3;
    state.counters["floor_in_place_ms"] = r.physicsMs + r.navMs + r.rayMs;
    r.bytesPerNpc = arena.bytesPerNpc;
    r.setupSeconds = arena.setupSeconds;
    state.counters["setup_s"] = arena.setupSeconds;
    r.alive = arena.alive(1) + arena.alive(2) + arena.alive(3);
    state.counters["bytes_per_npc"] = double(arena.bytesPerNpc);
    state.counters["alive"] = r.alive;
}

void BM_FloorFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    Floor floor(n);
    measure(state, floor, gFloor[n]);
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

BENCHMARK(BM_FloorFrame)->Arg(250)->Arg(1000)->Arg(2000)->Arg(2500)->Arg(4000)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArenaFrame)->Arg(250)->Arg(1000)->Arg(2000)->Arg(2500)->Arg(4000)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FightToTheEnd)->Arg(250)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void printSummary() {
    std::printf("\nNPC arena against its floor (mean of %d frames after a 1.5 s start; milliseconds a frame)\n", kFrames);
    std::printf("%6s | %8s | %8s %8s %8s %8s | %8s %8s %6s | %8s %6s | %8s %8s %8s | %8s | %9s\n", "N", "arena",
                "physics", "nav", "rays", "floor(a)", "rest", "routines", "ratio", "floor(b)", "ratio", "us/NPC",
                "(a)/NPC", "(b)/NPC", "p95", "bytes/NPC");
    double first[3] = {0, 0, 0};
    for (const auto& [n, a] : gArena) {
        const Result& b = gFloor[n];
        const double inPlace = a.physicsMs + a.navMs + a.rayMs;
        const double per[3] = {a.frameMs * 1e3 / n, inPlace * 1e3 / n, b.frameMs * 1e3 / n};
        if (first[0] == 0)
            for (int i = 0; i < 3; ++i) first[i] = per[i];
        std::printf("%6d | %8.2f | %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f %5.2fx | %8.2f %5.2fx | %8.2f %8.2f %8.2f | %8.2f | "
                    "%9zu\n",
                    n, a.frameMs, a.physicsMs, a.navMs, a.rayMs, inPlace, a.frameMs - a.physicsMs - a.navMs, a.routineMs,
                    a.frameMs / inPlace, b.frameMs, a.frameMs / b.frameMs, per[0], per[1], per[2], a.p95Ms, a.bytesPerNpc);
    }
    std::printf("(a) in place: the arena's own physics and navigation phases plus bare sight rays (timed apart);\n"
                "    rest = arena - physics - nav (NPC logic with its own sight rays, per-frame updates, deaths);\n"
                "    routines = the routine step alone. (b) the bare-agent world.\n");
    std::printf("cost per NPC relative to the smallest N:");
    for (const auto& [n, a] : gArena) {
        const double inPlace = a.physicsMs + a.navMs + a.rayMs;
        std::printf("  N=%d arena %.2fx, floor (a) %.2fx, floor (b) %.2fx;", n, a.frameMs * 1e3 / n / first[0],
                    inPlace * 1e3 / n / first[1], gFloor[n].frameMs * 1e3 / n / first[2]);
    }
    std::printf("\n");
    for (const auto& [n, f] : gFights)
        std::printf("fight to the end, N=%d: %d faction(s) left after %.1f s of game time (%d frames, %.2f ms a "
                    "frame), %d survivors\n",
                    n, f.left, f.simSeconds, f.frames, f.frameMs, f.survivors);
    for (const auto& [n, a] : gArena)
        std::printf("making %d NPCs and running their first frame took %.2f s\n", n, a.setupSeconds);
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
