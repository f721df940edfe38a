// The physics layer beside bare Bullet, on the same work, in one run:
//   - closest-hit and all-hits rays through a field of 2,000 npc capsules: our layer against bare
//     Bullet with its default ray flags (the baseline), and against bare Bullet asked for GJK convex
//     casts (a tuned variant: exact hit points on capsules, as ours gives, at a higher cost);
//     and the all-hits rays' hit sets compared ray by ray (Bullet's default ray test also reports
//     rays passing a few millimetres outside a capsule, about 1 % of its hits here; ours is exact);
//   - 1,000 npc-sized kinematic capsules walking every step over a ground with trigger volumes:
//     our layer (node moves, node -> world sync, broadphase, volume enter/exit calls) against bare
//     Bullet with the library's defaults (default collision groups, so kinematic capsules never
//     pair with each other; the trigger volumes in Bullet's sensor category so that they see the
//     capsules; every bound refreshed each step: the baseline), and against bare Bullet
//     tuned the way our layer sets it up (our pair categories, no refresh of bounds that did not
//     move), which isolates what our own bookkeeping costs;
//   - a frame's sight and gun rays asked for from routines (600 a frame through the 2,000 capsules:
//     half closest hits out to 100 m as shots, half all hits out to 30 m as sight lines): cast one
//     by one as they are asked for, against the ray batch cast after the routines on 1 and 4
//     threads (wall time a frame; the hits are the same).
// Every variant reports its own figures; compare the lines of one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"

namespace vm {

/// Counts the volumes' enter and exit calls, to show that the walkers really trigger them.
class BenchVolumeCounter : public Behaviour {
    VM_BEHAVIOUR(BenchVolumeCounter, Behaviour)

public:
    static inline uint64_t enters = 0, exits = 0;
    void onVolumeEnter(Collider&) override { ++enters; }
    void onVolumeExit(Collider&) override { ++exits; }
};
VM_REGISTER(BenchVolumeCounter)
void BenchVolumeCounter::describe(TypeBuilder<BenchVolumeCounter>&) {}

/// Asks for a frame's rays from a routine, every frame, and counts the hits that come back.
class BenchRayAsker : public Behaviour {
    VM_BEHAVIOUR(BenchRayAsker, Behaviour)

public:
    std::vector<RayRequest> rays;  // the whole set; `perFrame` of them a frame, round the set
    size_t perFrame = 0, next = 0;
    uint64_t hits = 0;
    Routine Ask() {
        Physics* physics = engine().service<Physics>();
        for (;;) {
            for (size_t k = 0; k < perFrame; ++k)
                physics->castInBatch(rays[next++ % rays.size()], [this](const std::vector<RayHit>& h) { hits += h.size(); });
            co_await NextFrame{};
        }
    }
};
VM_REGISTER(BenchRayAsker)
void BenchRayAsker::describe(TypeBuilder<BenchRayAsker>&) {}

}  // namespace vm

using namespace vm;

namespace {

constexpr float kNpcRadius = 0.4f, kNpcHeight = 1.8f;
constexpr int kNpcLayer = 13;
constexpr float kStep = 0.02f;

// ---- the shared scenes -------------------------------------------------------------------------

struct Ray {
    Vec3 origin, dir;
};

/// 2,000 capsules on a jittered grid, and a fixed set of horizontal rays at chest height across the
/// field. Our queries use a mask of every layer, so both sides look at the same capsules; they find
/// the same hits except rays that pass just outside a capsule, which Bullet's tolerance counts as
/// hits (BM_RayAll_SameHits compares them hit for hit).
struct CapsuleField {
    std::vector<Vec3> positions;
    std::vector<int> layers;
    std::vector<Ray> rays;
    static constexpr float kRayLength = 100.f;

    CapsuleField() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> jitter(-0.8f, 0.8f), unit(0.f, 1.f);
        for (int i = 0; i < 2000; ++i) {
            int gx = i % 50, gz = i / 50;
            positions.push_back({gx * 2.5f + jitter(rng), 0.9f, gz * 2.5f + jitter(rng)});
            layers.push_back(i % 20 == 0 ? 2 : i % 7 == 0 ? 0 : kNpcLayer);
        }
        for (int i = 0; i < 4096; ++i) {
            Vec3 o{unit(rng) * 125.f, 1.2f, unit(rng) * 100.f};
            float a = unit(rng) * 2.f * kPi;
            rays.push_back({o, {std::cos(a), 0.f, std::sin(a)}});
        }
    }
};
const CapsuleField& field() {
    static const CapsuleField f;
    return f;
}

/// 1,000 npcs walking back and forth in lanes over a ground with 40 trigger volumes.
struct Walkers {
    struct Npc {
        Vec3 base, dir;
        float phase;
    };
    std::vector<Npc> npcs;
    std::vector<Vec3> volumes;
    static constexpr Vec3 kVolumeSize{4, 2, 4};

    Walkers() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        for (int i = 0; i < 1000; ++i) {
            int gx = i % 32, gz = i / 32;
            float a = unit(rng) * 2.f * kPi;
            npcs.push_back({{gx * 2.5f, kNpcHeight * 0.5f, gz * 2.5f}, {std::cos(a), 0, std::sin(a)}, unit(rng) * 6.28f});
        }
        for (int i = 0; i < 40; ++i) volumes.push_back({unit(rng) * 80.f, 1.f, unit(rng) * 80.f});
    }
    /// Where npc i is at step s: up to 5 m either side of its base, at up to 1.5 m/s.
    Vec3 at(size_t i, uint64_t s) const {
        const Npc& n = npcs[i];
        return n.base + n.dir * (5.f * std::sin(n.phase + 0.3f * kStep * float(s)));
    }
};
const Walkers& walkers() {
    static const Walkers w;
    return w;
}

// ---- our layer ---------------------------------------------------------------------------------

struct OurWorld {
    Engine engine;
    Physics* physics;
    std::vector<SceneObject*> npcs;

    explicit OurWorld(int threads = 1) : engine(EngineOptions{.threads = threads}) {
        engine.setFrameDelta(kStep);
        physics = engine.addService(std::make_unique<Physics>(engine));
    }
    SceneObject& npc(Vec3 at, int layer) {
        SceneObject& o = engine.create("Npc");
        o.setLayer(layer);
        o.node().setPosition(at);
        o.add<Body>()->isKinematic = true;
        auto* c = o.add<CapsuleCollider>();
        c->radius = kNpcRadius;
        c->height = kNpcHeight;
        npcs.push_back(&o);
        return o;
    }
    void box(Vec3 at, Vec3 size, bool trigger) {
        SceneObject& o = engine.create(trigger ? "Volume" : "Ground");
        o.node().setPosition(at);
        auto* c = o.add<BoxCollider>();
        c->size = size;
        c->isTrigger = trigger;
        if (trigger) o.add<BenchVolumeCounter>();
    }
};

OurWorld& ourField() {
    static OurWorld* w = [] {
        auto* o = new OurWorld;
        for (size_t i = 0; i < field().positions.size(); ++i) o->npc(field().positions[i], field().layers[i]);
        for (int i = 0; i < 10; ++i) o->engine.tick();
        return o;
    }();
    return *w;
}

// ---- bare Bullet -------------------------------------------------------------------------------

struct BareWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<btRigidBody*> npcs;

    ~BareWorld() {
        for (auto& o : objects) {
            if (auto* rb = btRigidBody::upcast(o.get())) world.removeRigidBody(rb);
            else world.removeCollisionObject(o.get());
        }
    }
    /// A kinematic capsule. Without a group and mask Bullet picks its defaults (for a kinematic
    /// body: the static group, pairing with everything but static and kinematic bodies).
    btRigidBody* npc(Vec3 at, int group = 0, int mask = 0) {
        shapes.push_back(std::make_unique<btCapsuleShape>(kNpcRadius, kNpcHeight - 2 * kNpcRadius));
        btRigidBody::btRigidBodyConstructionInfo ci(0, nullptr, shapes.back().get());
        ci.m_startWorldTransform.setIdentity();
        ci.m_startWorldTransform.setOrigin({at.x, at.y, at.z});
        auto rb = std::make_unique<btRigidBody>(ci);
        rb->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
        if (group == 0 && mask == 0) world.addRigidBody(rb.get());
        else world.addRigidBody(rb.get(), group, mask);
        npcs.push_back(rb.get());
        objects.push_back(std::move(rb));
        return npcs.back();
    }
    /// A static box; without a group and mask, Bullet's defaults for a collision object.
    void box(Vec3 at, Vec3 size, bool trigger, int group = 0, int mask = 0) {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(size.x, size.y, size.z) * 0.5f));
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shapes.back().get());
        btTransform t;
        t.setIdentity();
        t.setOrigin({at.x, at.y, at.z});
        o->setWorldTransform(t);
        o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                             (trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
        if (group == 0 && mask == 0) world.addCollisionObject(o.get());
        else world.addCollisionObject(o.get(), group, mask);
        objects.push_back(std::move(o));
    }
};

BareWorld& bareField() {
    static BareWorld* w = [] {
        auto* b = new BareWorld;
        for (size_t i = 0; i < field().positions.size(); ++i)
            b->npc(field().positions[i]);
        for (int i = 0; i < 10; ++i) b->world.stepSimulation(kStep, 0);
        return b;
    }();
    return *w;
}

void reportRays(benchmark::State& state, uint64_t hits) {
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hits_per_ray"] = benchmark::Counter(double(hits) / double(state.iterations()));
}

// ---- rays --------------------------------------------------------------------------------------

void BM_RayClosest_Ours(benchmark::State& state) {
    OurWorld& w = ourField();
    const auto& rays = field().rays;
    size_t i = 0;
    uint64_t hits = 0;
    RayHit hit;
    for (auto _ : state) {
        const Ray& r = rays[i++ & 4095];
        hits += w.physics->raycast(r.origin, r.dir, hit, CapsuleField::kRayLength, LayerMask::everything());
        benchmark::DoNotOptimize(hit);
    }
    reportRays(state, hits);
}

/// Bare Bullet; range(0) = 1 asks for GJK convex casts (exact points) instead of the default flags.
void BM_RayClosest_Bare(benchmark::State& state) {
    const bool gjk = state.range(0) != 0;
    BareWorld& w = bareField();
    const auto& rays = field().rays;
    size_t i = 0;
    uint64_t hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ & 4095];
        btVector3 from(r.origin.x, r.origin.y, r.origin.z);
        btVector3 to = from + btVector3(r.dir.x, r.dir.y, r.dir.z) * CapsuleField::kRayLength;
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        if (gjk) cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        w.world.rayTest(from, to, cb);
        hits += cb.hasHit();
        benchmark::DoNotOptimize(cb.m_hitPointWorld);
    }
    reportRays(state, hits);
}

void BM_RayAll_Ours(benchmark::State& state) {
    OurWorld& w = ourField();
    const auto& rays = field().rays;
    size_t i = 0;
    uint64_t hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ & 4095];
        std::vector<RayHit> all = w.physics->raycastAll(r.origin, r.dir, CapsuleField::kRayLength, LayerMask::everything());
        hits += all.size();
        benchmark::DoNotOptimize(all.data());
    }
    reportRays(state, hits);
}

void BM_RayAll_Bare(benchmark::State& state) {
    const bool gjk = state.range(0) != 0;
    BareWorld& w = bareField();
    const auto& rays = field().rays;
    size_t i = 0;
    uint64_t hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ & 4095];
        btVector3 from(r.origin.x, r.origin.y, r.origin.z);
        btVector3 to = from + btVector3(r.dir.x, r.dir.y, r.dir.z) * CapsuleField::kRayLength;
        btCollisionWorld::AllHitsRayResultCallback cb(from, to);
        if (gjk) cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        w.world.rayTest(from, to, cb);
        hits += uint64_t(cb.m_collisionObjects.size());
        benchmark::DoNotOptimize(cb.m_hitFractions.size());
    }
    reportRays(state, hits);
}

/// Both sides' all-hits rays compared hit for hit: for every ray of the field, the set of capsules
/// ours reports against the set bare Bullet reports. Ours tests each capsule exactly; Bullet's ray
/// test against a convex shape stops within a small tolerance of its surface, so it also reports
/// rays that pass up to a few millimetres outside a capsule (about 1 % of its hits here): those are
/// counted apart, as are capsules a ray starts inside, which ours leaves out on purpose (a sight
/// line or a shot starts inside its own npc's capsule and must not hit it). Any other hit either
/// side alone reports is a fault ("other_*", which must stay 0).
void BM_RayAll_SameHits(benchmark::State& state) {
    OurWorld& ours = ourField();
    BareWorld& bare = bareField();
    const CapsuleField& f = field();
    std::unordered_map<const SceneObject*, int> ourIndex;
    std::unordered_map<const btCollisionObject*, int> bareIndex;
    for (size_t i = 0; i < ours.npcs.size(); ++i) ourIndex[ours.npcs[i]] = int(i);
    for (size_t i = 0; i < bare.npcs.size(); ++i) bareIndex[bare.npcs[i]] = int(i);
    const float halfSegment = kNpcHeight * 0.5f - kNpcRadius;
    // Distance from the capsule's axis segment to a point.
    auto fromAxis = [&](Vec3 p, int i) {
        const Vec3 c = f.positions[size_t(i)];
        const float dy = std::clamp(p.y - c.y, -halfSegment, halfSegment);
        return (p - Vec3{c.x, c.y + dy, c.z}).length();
    };
    auto startsInside = [&](const Ray& r, int i) { return fromAxis(r.origin, i) <= kNpcRadius; };
    // The ray's closest approach to the capsule's axis (the field's rays are level and cross the
    // capsules' straight part, so the closest point of the ray to the axis line is the one).
    auto passesOutside = [&](const Ray& r, int i) {
        const Vec3 c = f.positions[size_t(i)];
        const float t = std::clamp((c.x - r.origin.x) * r.dir.x + (c.z - r.origin.z) * r.dir.z, 0.f, CapsuleField::kRayLength);
        return fromAxis(r.origin + r.dir * t, i) > kNpcRadius;
    };
    uint64_t sameSets = 0, ourHits = 0, bareHits = 0, bareOnlyInside = 0, bareOnlyOutside = 0, otherBareOnly = 0, otherOursOnly = 0;
    for (auto _ : state) {
        sameSets = ourHits = bareHits = bareOnlyInside = bareOnlyOutside = otherBareOnly = otherOursOnly = 0;
        for (const Ray& r : f.rays) {
            std::vector<int> a, b;
            for (const RayHit& h : ours.physics->raycastAll(r.origin, r.dir, CapsuleField::kRayLength, LayerMask::everything()))
                a.push_back(ourIndex.at(&h.collider->object()));
            btVector3 from(r.origin.x, r.origin.y, r.origin.z);
            btVector3 to = from + btVector3(r.dir.x, r.dir.y, r.dir.z) * CapsuleField::kRayLength;
            btCollisionWorld::AllHitsRayResultCallback cb(from, to);
            bare.world.rayTest(from, to, cb);
            for (int i = 0; i < cb.m_collisionObjects.size(); ++i) b.push_back(bareIndex.at(cb.m_collisionObjects[i]));
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            ourHits += a.size();
            bareHits += b.size();
            sameSets += a == b;
            std::vector<int> onlyBare, onlyOurs;
            std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyBare));
            std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOurs));
            for (int i : onlyBare) {
                if (startsInside(r, i)) ++bareOnlyInside;
                else if (passesOutside(r, i)) ++bareOnlyOutside;
                else ++otherBareOnly;
            }
            otherOursOnly += onlyOurs.size();
        }
    }
    const double rays = double(f.rays.size());
    state.counters["rays"] = rays;
    state.counters["same_sets"] = double(sameSets);
    state.counters["ours_hits_per_ray"] = double(ourHits) / rays;
    state.counters["bare_hits_per_ray"] = double(bareHits) / rays;
    state.counters["bare_only_starts_inside"] = double(bareOnlyInside);
    state.counters["bare_only_passes_outside"] = double(bareOnlyOutside);
    state.counters["other_bare_only"] = double(otherBareOnly);
    state.counters["other_ours_only"] = double(otherOursOnly);
    if (otherBareOnly + otherOursOnly > 0) state.SkipWithError("the two sides' hit sets differ beyond Bullet's tolerance and the rays that start inside a capsule");
}

// ---- 1,000 walking npcs ------------------------------------------------------------------------

void reportSteps(benchmark::State& state, uint64_t overlaps) {
    state.counters["steps_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["volume_changes_per_step"] = benchmark::Counter(double(overlaps) / double(state.iterations()));
}

/// Our layer: the game moves each npc's node, the engine runs one frame with one physics step.
void BM_NpcStep_Ours(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    const Walkers& wk = walkers();
    OurWorld w;
    w.box({40, -0.5f, 40}, {200, 1, 200}, false);
    for (Vec3 v : wk.volumes) w.box(v, Walkers::kVolumeSize, true);
    for (size_t i = 0; i < wk.npcs.size(); ++i) w.npc(wk.at(i, 0), kNpcLayer);
    uint64_t s = 0;
    for (int i = 0; i < 20; ++i) w.engine.tick();
    BenchVolumeCounter::enters = BenchVolumeCounter::exits = 0;
    for (auto _ : state) {
        ++s;
        if (moving)
            for (size_t i = 0; i < w.npcs.size(); ++i) w.npcs[i]->node().setPosition(wk.at(i, s));
        w.engine.tick();
    }
    reportSteps(state, BenchVolumeCounter::enters + BenchVolumeCounter::exits);
}

/// Bare Bullet: the same capsules, ground and volumes. `tuned` uses our pair categories and leaves
/// unmoved bounds alone; otherwise everything is added with Bullet's defaults, the volumes in its
/// sensor category (the baseline).
/// Each step moves every capsule, steps the world and finds the trigger overlaps.
void BM_NpcStep_Bare(benchmark::State& state) {
    const bool tuned = state.range(0) != 0;
    const Walkers& wk = walkers();
    BareWorld w;
    if (tuned) {
        // Our categories: static solid 1, static trigger 2, kinematic solid 4.
        w.world.setForceUpdateAllAabbs(false);
        w.box({40, -0.5f, 40}, {200, 1, 200}, false, 1, 8 | 16);
        for (Vec3 v : wk.volumes) w.box(v, Walkers::kVolumeSize, true, 2, 4 | 8 | 16);
        for (size_t i = 0; i < wk.npcs.size(); ++i) w.npc(wk.at(i, 0), 4, 2 | 8 | 16);
    } else {
        // Defaults throughout, but for the trigger volumes: as static objects they would never pair
        // with the kinematic capsules, so they go in Bullet's own sensor category.
        w.box({40, -0.5f, 40}, {200, 1, 200}, false);
        for (Vec3 v : wk.volumes)
            w.box(v, Walkers::kVolumeSize, true, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
        for (size_t i = 0; i < wk.npcs.size(); ++i) w.npc(wk.at(i, 0));
    }
    if (tuned)
        for (auto& o : w.objects)
            if (o->isStaticObject()) o->setActivationState(ISLAND_SLEEPING);
    uint64_t s = 0, overlaps = 0;
    std::vector<std::pair<const void*, const void*>> touching, before;
    for (int i = 0; i < 20; ++i) w.world.stepSimulation(kStep, 0);
    for (auto _ : state) {
        ++s;
        for (size_t i = 0; i < w.npcs.size(); ++i) {
            Vec3 p = wk.at(i, s);
            btTransform t;
            t.setIdentity();
            t.setOrigin({p.x, p.y, p.z});
            w.npcs[i]->setWorldTransform(t);
            w.npcs[i]->activate(true);
        }
        w.world.stepSimulation(kStep, 0);
        // Trigger overlaps: manifolds with a point, one side without contact response.
        touching.clear();
        int n = w.dispatcher.getNumManifolds();
        for (int m = 0; m < n; ++m) {
            const btPersistentManifold* pm = w.dispatcher.getManifoldByIndexInternal(m);
            if (pm->getNumContacts() == 0) continue;
            if (pm->getBody0()->hasContactResponse() && pm->getBody1()->hasContactResponse()) continue;
            touching.emplace_back(pm->getBody0(), pm->getBody1());
        }
        std::sort(touching.begin(), touching.end());
        size_t common = 0;
        for (size_t a = 0, b = 0; a < touching.size() && b < before.size();) {
            if (touching[a] == before[b]) ++common, ++a, ++b;
            else if (touching[a] < before[b]) ++a;
            else ++b;
        }
        overlaps += (touching.size() - common) + (before.size() - common);  // started + ended
        std::swap(touching, before);
    }
    reportSteps(state, overlaps);
}

}  // namespace

/// range(0): 0 casts each ray when asked, 1 batches them; range(1): threads.
void BM_RayBatch(benchmark::State& state) {
    const bool batched = state.range(0) != 0;
    const int threads = int(state.range(1));
    OurWorld w(threads);
    // Standing capsules without bodies: the frame is the rays and little else.
    for (size_t i = 0; i < field().positions.size(); ++i) {
        SceneObject& o = w.engine.create("Npc");
        o.setLayer(field().layers[i]);
        o.node().setPosition(field().positions[i]);
        auto* c = o.add<CapsuleCollider>();
        c->radius = kNpcRadius;
        c->height = kNpcHeight;
    }
    w.physics->setRayBatching(batched);
    auto* asker = w.engine.create("Asker").add<BenchRayAsker>();
    for (size_t i = 0; i < field().rays.size(); ++i) {
        const Ray& r = field().rays[i];
        asker->rays.push_back({r.origin, r.dir, i % 2 ? 30.f : CapsuleField::kRayLength, LayerMask::everything(), i % 2 == 1});
    }
    for (int i = 0; i < 10; ++i) w.engine.tick();
    asker->perFrame = 600;
    asker->startRoutine(asker->Ask());
    for (int i = 0; i < 10; ++i) w.engine.tick();
    const uint64_t hits0 = asker->hits;
    for (auto _ : state) w.engine.tick();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(asker->perFrame));
    state.counters["rays_per_frame"] = double(asker->perFrame);
    state.counters["hits_per_frame"] = double(asker->hits - hits0) / double(state.iterations());
}

BENCHMARK(BM_RayClosest_Ours)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RayClosest_Bare)->ArgName("gjk")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RayAll_Ours)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RayAll_Bare)->ArgName("gjk")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RayAll_SameHits)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NpcStep_Ours)->ArgName("moving")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NpcStep_Bare)->ArgName("tuned")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_RayBatch)->ArgNames({"batched", "threads"})->Args({0, 1})->Args({1, 1})->Args({1, 4})->Iterations(500)->UseRealTime()->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
