#pragma once
// What the physics service's own files share (Physics.cpp: the world and its bodies;
// PhysicsShapes.cpp: shapes and their place in the world; PhysicsRays.cpp: ray queries and the ray
// batch; PhysicsContacts.cpp: contacts, volumes and ignored pairs): the world's records and the
// operations on them. Nothing outside the physics service includes this.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include <btBulletDynamicsCommon.h>

#include "platform/core/ChunkedVector.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Geometry.h"
#include "platform/physics/Physics.h"
#include "platform/physics/ShapeSize.h"

namespace vm::physics_detail {

// Broadphase categories. A pair of objects is only ever looked at when each one's category is in
// the other's mask: static geometry never meets static geometry or kinematic solids (nothing would
// come of it), kinematic solids never meet each other, triggers meet whatever can report to them.
inline constexpr int kStaticSolid = 1, kStaticTrigger = 2, kKinematicSolid = 4, kBodyTrigger = 8, kDynamic = 16;
inline constexpr int kAllCategories = 31;

inline int maskOf(int category) {
    switch (category) {
        case kStaticSolid: return kBodyTrigger | kDynamic;
        case kStaticTrigger: return kKinematicSolid | kBodyTrigger | kDynamic;
        case kKinematicSolid: return kStaticTrigger | kBodyTrigger | kDynamic;
        default: return kAllCategories;
    }
}

inline constexpr float kMinMass = 1e-3f;

inline btVector3 toBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 toVm(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }
inline btQuaternion toBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat toVm(const btQuaternion& q) { return {float(q.x()), float(q.y()), float(q.z()), float(q.w())}; }

inline btTransform nodePose(const Placement& n) { return btTransform(toBt(n.rotation()), toBt(n.position())); }

inline uint64_t pairKey(int a, int b) {
    uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return uint64_t(lo) << 32 | hi;
}
inline constexpr uint64_t kTriggerPairBit = 1ull << 63;

/// What a collider's shape was built from (compared every step to notice field changes).
struct ShapeConfig {
    ColliderShape kind = ColliderShape::Box;
    bool trigger = false;
    Vec3 center{};
    Vec3 dims{};  // box size, or (radius, height, 0)
    bool operator==(const ShapeConfig&) const = default;
};

}  // namespace vm::physics_detail

namespace vm {

// ---- the world's records ---------------------------------------------------------------------

struct Physics::World {
    struct ColliderRec {
        Collider* collider = nullptr;  // null: a free slot
        SceneObject* object = nullptr;
        Placement* node = nullptr;
        int body = -1;                 // body slot, or -1 when static
        uint64_t serial = 0;           // joining order, for stable tie-breaks
        physics_detail::ShapeConfig config;
        Vec3 scale = Vec3::one();      // node scale the shape was built with
        uint64_t version = 0;          // node world version last pushed into the world
        std::vector<Placement*> chain; // above the node: its parent, ... up to the body's node (or the root)
        std::unique_ptr<btCollisionShape> shape;
        physics::ShapeSize size;       // what the shape was built with, for the closed-form tests
        std::unique_ptr<btCollisionObject> own;  // own world object (null while part of a compound)
        int child = -1;                // index in the body's compound
        btTransform childLocal = btTransform::getIdentity();
        uint32_t pairs = 0;            // tracked touching pairs
        uint32_t ignores = 0;          // ignored pairs
        bool detached = false;         // its body left and it is about to leave too
    };
    struct BodyRec {
        Body* body = nullptr;          // null: a free slot
        SceneObject* object = nullptr;
        Placement* node = nullptr;
        bool dynamic = true;
        float mass = 1.f;
        bool gravity = true;
        std::unique_ptr<btCompoundShape> compound;
        std::unique_ptr<btRigidBody> rigid;
        std::vector<std::unique_ptr<btCollisionShape>> retired;  // shapes the compound may still hold
        std::vector<int> colliders;
        uint64_t version = 0;          // node world version last pushed or pulled
        uint64_t stepVersion = 0;      // for a kinematic body's velocity
        Vec3 stepPosition{};
        Vec3 kinematicVelocity{};
        Vec3 preStepVelocity{};
        bool hasMove = false;
        Vec3 moveTarget{};
        bool compoundDirty = false;
        bool asleep = false;           // its last pose after falling asleep was pulled
    };
    struct PairState {
        int a = -1, b = -1;            // collider slots, a < b
        uint64_t seenStep = 0;
        bool announced = false;        // enter delivered (triggers)
    };
    enum class EventKind { Enter, Exit, Contact };
    struct Event {
        EventKind kind;
        uint64_t key = 0;
        Ref<Collider> a, b;
        Ref<SceneObject> bodyObjectA, bodyObjectB;
        std::vector<ContactPoint> pointsA, pointsB;  // as each side is told
        Vec3 relativeVelocityA{};
    };

    /// Keeps pairs apart that can never report or push (see the categories), colliders of one body,
    /// and ignored pairs of single-shape objects.
    struct PairFilter : btOverlapFilterCallback {
        const World* w = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
                !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
                return false;
            auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
            auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
            int b0 = o0->getUserIndex2(), b1 = o1->getUserIndex2();
            if (b0 >= 0 && b0 == b1) return false;
            if (!w->ignored.empty()) {
                int c0 = o0->getUserIndex(), c1 = o1->getUserIndex();
                if (c0 >= 0 && c1 >= 0 && w->ignored.count(physics_detail::pairKey(c0, c1))) return false;
            }
            return true;
        }
    };

    /// Ignored pairs where one side is a child of a compound (Bullet asks per child pair).
    static bool childPairAllowed(const btCollisionShape* s0, const btCollisionShape* s1) {
        auto* w = static_cast<const World*>(s0->getUserPointer());
        if (!w || w != s1->getUserPointer() || w->ignored.empty()) return true;
        int c0 = s0->getUserIndex(), c1 = s1->getUserIndex();
        return c0 < 0 || c1 < 0 || !w->ignored.count(physics_detail::pairKey(c0, c1));
    }

    /// Pairs with a trigger volume skip Bullet's contact generation: the volume only needs to know
    /// whether the shapes overlap, which the closed-form tests answer after the step.
    static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info);

    World();
    ~World();
    void removeFromWorld(btCollisionObject* o) {
        if (!o) return;
        if (auto* rb = btRigidBody::upcast(o)) world.removeRigidBody(rb);
        else world.removeCollisionObject(o);
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    PairFilter filter;

    ChunkedVector<ColliderRec> colliders;
    std::vector<int> freeColliders;
    size_t colliderCount = 0;
    ChunkedVector<BodyRec> bodies;
    std::vector<int> freeBodies;
    size_t bodyCount = 0;
    std::vector<int> dirtyBodies;
    std::vector<int> awakeStatics;  // moved static objects, active for one step
    std::unordered_map<uint64_t, PairState> pairs;
    std::unordered_set<uint64_t> ignored;
    /// Ignored pairs with a side out of the world (disabled or inactive): they hold again once both
    /// are back, and go when either is destroyed.
    std::vector<std::pair<Ref<Collider>, Ref<Collider>>> dormantIgnores;
    std::vector<Event> events;
    /// Volume pairs the broadphase offered in this step, with how far apart they are.
    struct VolumeCheck {
        int a, b;
        float separation;
        bool unchanged;  // both asleep: whatever held before still holds
    };
    std::vector<VolumeCheck> volumeChecks;
    uint64_t steps = 0, serial = 0;
    Vec3 appliedGravity;
    bool quiet = false;  // a scene is being unloaded: no calls into its dying objects

    /// Broadphase walk stacks, one per thread that casts rays ([0]: the main thread), so rays can
    /// be cast side by side without sharing the broadphase's own stack.
    std::vector<btAlignedObjectArray<const btDbvtNode*>> rayStacks = std::vector<btAlignedObjectArray<const btDbvtNode*>>(1);
    /// The rays asked for in this routine step, not yet cast, with their deliveries; and their hits.
    struct PendingRay {
        RayRequest ray;
        RayDelivery deliver;
    };
    std::vector<PendingRay> pendingRays;
    std::vector<std::vector<RayHit>> rayResults;
    bool batching = true;
    RayBatchStats batchStats;
};

/// Operations on the world's records; a struct so that they can reach Physics' private parts.
struct PhysicsOps {
    using W = Physics::World;
    using CRec = W::ColliderRec;
    using BRec = W::BodyRec;

    // ---- shapes and their place in the world (PhysicsShapes.cpp) ----

    static btTransform colliderPose(const CRec& r) {
        return btTransform(physics_detail::toBt(r.node->rotation()), physics_detail::toBt(r.node->transformPoint(r.config.center)));
    }

    static std::unique_ptr<btCollisionShape> buildShape(W& w, int slot, const Collider& c, Vec3 scale);

    static void markCompoundDirty(W& w, int body) {
        BRec& b = w.bodies[size_t(body)];
        if (!b.compoundDirty) {
            b.compoundDirty = true;
            w.dirtyBodies.push_back(body);
        }
    }

    /// Puts the collider's shape into the world: its own object, or a child of its dynamic body.
    static void attach(W& w, int slot);
    /// Takes the collider's shape out of the world (it keeps its record and tracked pairs).
    static void detach(W& w, int slot);
    /// A static object is kept asleep (no bounds update, no tests against other sleepers) except
    /// for the step after it moved or joined.
    static void wakeStatic(W& w, int slot);
    /// Sleeping dynamic bodies would not notice geometry moving or vanishing under them.
    static void wakeDynamicsNear(W& w, const btVector3& mn, const btVector3& mx);
    /// Moves a collider to another body (or makes it static) and rebuilds its place in the world.
    static void rehome(W& w, int slot, int body);
    static void configureRigid(W& w, BRec& b);
    /// Rebuilds a dynamic body's compound from its solid colliders and re-enters it into the world
    /// (fresh pairs: no stale contact survives a change of shape).
    static void rebuildCompound(W& w, int body);
    static void flush(W& w);
    /// Switches a body between dynamic and kinematic: every collider is rebuilt.
    static void rebuildBodyMode(W& w, int body);

    // ---- bodies and placement sync (Physics.cpp) ----

    /// The nearest body of this world on the node or above; fills the chain of nodes walked above
    /// the node (none for a collider on a root object or on its body's object: no heap block).
    static int resolveBody(const Placement* node, std::vector<Placement*>& chain, const Physics& self);
    /// Whether the nodes between the collider and its body (or the root) are still the same.
    static bool chainIntact(const CRec& r);
    static void joinBody(W& w, int slot, int body);
    static void leaveBody(W& w, int slot);
    /// Pushes moved nodes and changed fields into the world. In a step, kinematic velocities are
    /// measured too and active objects' bounds are left to the world's own update.
    static void sync(Physics& self, W& w, bool stepping, float dt);
    /// Dynamic bodies write their new placement into their nodes (and remember the node version, so
    /// the write is not pushed back).
    static void pull(W& w);

    // ---- pairs and events (PhysicsContacts.cpp) ----

    static Ref<SceneObject> bodyObjectOf(const W& w, int slot) {
        int body = w.colliders[size_t(slot)].body;
        return body >= 0 ? Ref<SceneObject>(w.bodies[size_t(body)].object) : Ref<SceneObject>();
    }

    static Vec3 velocityOf(const W& w, int slot) {
        int body = w.colliders[size_t(slot)].body;
        if (body < 0) return {};
        const BRec& b = w.bodies[size_t(body)];
        return b.dynamic ? b.preStepVelocity : b.kinematicVelocity;
    }

    static int colliderOf(const btCollisionObject* o, int childIndex) {
        int slot = o->getUserIndex();
        if (slot >= 0) return slot;
        const btCollisionShape* s = o->getCollisionShape();
        if (!s || !s->isCompound()) return -1;
        auto* cs = static_cast<const btCompoundShape*>(s);
        if (childIndex < 0 || childIndex >= cs->getNumChildShapes()) return -1;
        return cs->getChildShape(childIndex)->getUserIndex();
    }

    static bool ours(const W& w, const btCollisionObject* o) {
        const btCollisionShape* s = o->getCollisionShape();
        return s && s->getUserPointer() == &w;
    }

    /// Finds pairs that touch after the step: new ones are queued as enter or contact start, ones no
    /// longer touching as exit.
    static void scan(W& w);
    /// A solid pair with contact points: tracked, and a contact start when new.
    static void touchPair(W& w, const btPersistentManifold* m, int c0, int c1, uint64_t step);
    /// Calls `fn` on every enabled behaviour of the collider's object and of its body's object,
    /// checking before each call that the behaviour and both colliders still exist.
    template <class F>
    static void callSide(const Ref<Collider>& self, const Ref<Collider>& other, const Ref<SceneObject>& bodyObject,
                         const char* step, F&& fn) {
        Collider* c = self.get();
        if (!c || !other) return;
        std::vector<Ref<Behaviour>> receivers;
        auto collect = [&](const SceneObject& o) {
            for (const auto& b : o.behaviours()) receivers.emplace_back(b.get());
        };
        collect(c->object());
        if (SceneObject* bo = bodyObject.get(); bo && bo != &c->object()) collect(*bo);
        for (const Ref<Behaviour>& r : receivers) {
            Behaviour* b = r.get();
            if (!b || !b->isActiveAndEnabled()) continue;
            if (!self || !other) return;
            try {
                fn(*b);
            } catch (const std::exception& ex) {
                b->logError(fmt::format("{} step of {} on '{}' failed: {}", step, b->typeInfo().name, b->name(), ex.what()));
            } catch (...) {
                b->logError(fmt::format("{} step of {} on '{}' failed", step, b->typeInfo().name, b->name()));
            }
        }
    }

    static void deliverExit(const Ref<Collider>& a, const Ref<Collider>& b, const Ref<SceneObject>& ba,
                            const Ref<SceneObject>& bb);
    static void deliver(W& w);
    /// Forgets the collider's pairs and ignores; volume overlaps it was in end now (with calls,
    /// unless a scene is being unloaded).
    static void dropPairs(W& w, int slot, std::vector<W::Event>& exits);
    /// Gives a collider fresh pairs in the world (after an ignore changed): its object, or its whole
    /// compound, leaves and re-enters.
    static void reenter(W& w, int slot);
    /// Measures a volume pair the broadphase offers; the verdict is drawn in scan().
    static void checkVolumes(W& w, const btCollisionObject& o0, const btCollisionObject& o1);

    // ---- closed-form tests on the broadphase's candidates ----

    /// The collider's shape where the world has it now (its own object, or its body's compound).
    static physics::WorldShape placed(const CRec& r, const btCollisionObject& o) {
        btTransform t = o.getWorldTransform();
        if (!r.own) t = t * r.childLocal;
        physics::WorldShape s;
        s.kind = r.size.kind;
        s.center = physics_detail::toVm(t.getOrigin());
        const btMatrix3x3& m = t.getBasis();
        for (int i = 0; i < 3; ++i) s.axis[i] = physics_detail::toVm(m.getColumn(i));
        s.half = r.size.halfExtents;
        s.radius = r.size.radius;
        s.halfSegment = r.size.halfSegment;
        return s;
    }

    /// Calls fn(slot, shape) for each collider of a world object (one, or each compound child).
    template <class F>
    static void forEachCollider(const W& w, const btCollisionObject& o, F&& fn) {
        int slot = o.getUserIndex();
        if (slot >= 0) {
            fn(slot, w.colliders[size_t(slot)]);
            return;
        }
        const btCollisionShape* s = o.getCollisionShape();
        if (!s || !s->isCompound()) return;
        auto* cs = static_cast<const btCompoundShape*>(s);
        for (int i = 0; i < cs->getNumChildShapes(); ++i) {
            int c = cs->getChildShape(i)->getUserIndex();
            if (c >= 0) fn(c, w.colliders[size_t(c)]);
        }
    }


    // ---- rays (PhysicsRays.cpp) ----

    /// Walks the broadphase along a ray and tests each candidate collider exactly.
    struct RayVisitor;

    /// One ray against the world as it stands (nothing is flushed here): into `closest` when it is
    /// given, else every hit into `all`, sorted by distance and then by the order the colliders
    /// joined. Reads the world only, so rays on different stacks can be cast at the same time.
    static bool castRay(const W& w, const RayRequest& q, RayHit* closest, std::vector<RayHit>* all,
                        btAlignedObjectArray<const btDbvtNode*>& stack);
};

}  // namespace vm
