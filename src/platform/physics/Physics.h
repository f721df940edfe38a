#pragma once
// The physics world of an engine (Bullet underneath). Add one per engine before building scenes:
//
//   engine.addService(std::make_unique<Physics>(engine));
//
// Colliders and bodies join it in their enable step and leave it in their disable step. Once per
// fixed step of game time the engine calls onPhysicsStep(0.02): moved placement nodes are pushed
// into the world (static colliders and kinematic bodies), the world steps, dynamic bodies write their
// new placement back into their nodes, and then volume enter/exit and contact-start calls go out to
// the behaviours on each collider's object and on its body's object (when that is another object).
//
// Static colliders may be moved too (a door, a floor that drops): bodies resting where they were or
// where they go wake up.
//
// Which pairs interact: solid colliders push each other when at least one belongs to a dynamic body
// (and then report contact start); a trigger volume reports enter/exit with any collider when at
// least one of the two belongs to a body (kinematic or dynamic). Colliders of one body never
// interact with each other.
//
// Queries see the world as of the last step (or the last syncTransforms()); colliders that joined
// since are seen at once. Ray queries see trigger volumes too, and never a collider the ray starts in.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"

namespace vm {

class Body;
class Collider;
struct PhysicsOps;

/// One ray hit: where, the surface normal, how far along the ray (metres), and which collider
/// (through it the scene object, its layer and tag).
struct RayHit {
    Vec3 point;
    Vec3 normal;  // unit, facing back along the ray
    float distance = 0.f;
    Collider* collider = nullptr;
};

/// One ray to cast in a batch: from `origin` along `direction` within `maxDistance` metres, only
/// the closest hit or every hit (sorted as raycastAll sorts them).
struct RayRequest {
    Vec3 origin;
    Vec3 direction;
    float maxDistance = 1e30f;
    LayerMask mask;
    bool allHits = false;
};

/// Receives a batched ray's hits, on the main thread.
using RayDelivery = std::function<void(const std::vector<RayHit>& hits)>;

/// The physics world, a service of the engine.
class Physics : public Service {
public:
    static constexpr float kInfinity = 1e30f;

    explicit Physics(Engine& engine);
    ~Physics() override;
    Physics(const Physics&) = delete;
    Physics& operator=(const Physics&) = delete;

    Engine& engine() const { return *engine_; }

    // ---- queries (trigger volumes included; the mask tests the collider's object's layer) ----
    /// Closest hit of a ray from `origin` along `direction` within `maxDistance` metres.
    bool raycast(Vec3 origin, Vec3 direction, RayHit& hit, float maxDistance = kInfinity,
                 LayerMask mask = LayerMask()) const;
    /// Every collider the ray enters, one hit each, sorted by distance, nearest first; hits at the
    /// same distance come in the order their colliders joined the world.
    std::vector<RayHit> raycastAll(Vec3 origin, Vec3 direction, float maxDistance = kInfinity,
                                   LayerMask mask = LayerMask()) const;
    /// As above into `out` (cleared first), so a caller can reuse its buffer; returns the count.
    size_t raycastAll(Vec3 origin, Vec3 direction, std::vector<RayHit>& out, float maxDistance,
                      LayerMask mask) const;
    /// Closest hit on the segment from `from` to `to`.
    bool linecast(Vec3 from, Vec3 to, RayHit& hit, LayerMask mask = LayerMask()) const;

    // ---- the ray batch ----
    /// During the routine step, queues `ray`: when the step's routines have run, every queued ray is
    /// cast against the world as one batch (after one flush of pending shape changes), in parallel
    /// on the engine's job system, and `deliver` gets the hits, on the main thread, in the order the
    /// rays were asked for; so the outcome is the same for any number of threads. Rays asked for by
    /// a delivery make the next batch. Anywhere else, or with batching off, the ray is cast and
    /// delivered at once.
    void castInBatch(const RayRequest& ray, RayDelivery deliver);
    /// Batching is on unless turned off (then every castInBatch is cast at once).
    void setRayBatching(bool on);
    /// True when castInBatch queues (batching on, in the routine step).
    bool batchOpen() const;
    struct RayBatchStats {
        uint64_t batches = 0;
        uint64_t rays = 0;
    };
    RayBatchStats rayBatchStats() const;
    /// Batches of this many rays or more are cast on several threads, in jobs of kRaysPerJob.
    static constexpr int kParallelRaysFrom = 64, kRaysPerJob = 16;

    // ---- collision control ----
    /// Stops (or restores) collisions and volume calls between two colliders. If they touch a volume
    /// now, leaving it is reported at the next step. The pair is ignored until this is undone or
    /// either collider is destroyed, across disabling and enabling either of them.
    void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
    bool isIgnoringCollision(const Collider& a, const Collider& b) const;

    /// Pushes placement nodes moved since the last step into the world now, so that queries see
    /// them before the next step. The step does this by itself.
    void syncTransforms();

    /// Metres per second squared, for bodies that use gravity; changes apply at the next step.
    Vec3 gravity{0.f, -9.81f, 0.f};

    struct Stats {
        size_t colliders = 0;      // in the world
        size_t bodies = 0;         // in the world
        size_t touchingPairs = 0;  // volume overlaps and contacts being tracked
        uint64_t steps = 0;
    };
    Stats stats() const;

    // ---- engine phases ----
    void onPhysicsStep(double seconds) override;
    void onRoutineStepEnd() override;
    void onSceneUnloading(const Scene& scene) override;
    void onSceneBuilt(const Scene& scene) override;

    /// Logs, once per engine, that colliders and bodies found no physics world.
    static void noteMissing(Engine& engine);

private:
    friend class Collider;
    friend struct PhysicsOps;
    friend class Body;

public:
    struct World;  // the records behind the service (Physics.cpp)

private:

    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    /// Ignored pairs of `c` that waited for it to come back into the world hold again.
    void wakeIgnores(const Collider& c);
    void addBody(Body& b);
    void removeBody(Body& b);
    Body* bodyOf(const Collider& c) const;
    Vec3 bodyVelocity(const Body& b) const;
    void setBodyVelocity(Body& b, Vec3 v, bool add);
    void moveBody(Body& b, Vec3 world);
    void setBodySleeping(Body& b, bool asleep);
    bool bodySleeping(const Body& b) const;

    Engine* engine_;
    std::unique_ptr<World> w_;
};

}  // namespace vm
