// How the physics service sits on Bullet:
//  - Every collider has a record (a slot); a body has one too. A static collider is a sleeping
//    Bullet collision object, a collider of a kinematic body (or a trigger of any body) a kinematic
//    rigid body following its node, and the solid colliders of a dynamic body are the children of
//    one compound rigid body. Bullet objects carry the collider slot (user index; -1 for a
//    compound, whose child shapes carry theirs) and the body slot (user index 2).
//  - Each step polls node world versions: only what moved is pushed; dynamic bodies write their
//    pose back and remember the version. Field changes rebuild the shape.
//  - The broadphase filter keeps pairs out that can never push or report. Pairs with a trigger skip
//    Bullet's contact generation and are measured in closed form (Geometry.h); solid pairs use
//    Bullet's manifolds. After the step, new and ended pairs become calls, made through weak
//    references.
//  - Rays walk Bullet's broadphase and test candidates in closed form.
#include "platform/physics/Physics.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <unordered_map>
#include <unordered_set>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <btBulletDynamicsCommon.h>

#include "platform/core/ChunkedVector.h"
#include "platform/core/JobPool.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Geometry.h"
#include "platform/physics/ShapeSize.h"

namespace vm {

namespace {

// Broadphase categories. A pair of objects is only ever looked at when each one's category is in
// the other's mask: static geometry never meets static geometry or kinematic solids (nothing would
// come of it), kinematic solids never meet each other, triggers meet whatever can report to them.
constexpr int kStaticSolid = 1, kStaticTrigger = 2, kKinematicSolid = 4, kBodyTrigger = 8, kDynamic = 16;
constexpr int kAllCategories = 31;

int maskOf(int category) {
    switch (category) {
        case kStaticSolid: return kBodyTrigger | kDynamic;
        case kStaticTrigger: return kKinematicSolid | kBodyTrigger | kDynamic;
        case kKinematicSolid: return kStaticTrigger | kBodyTrigger | kDynamic;
        default: return kAllCategories;
    }
}

/// A new contact counts once the surfaces are this close (metres); it lasts while the world keeps
/// any contact point for the pair (up to its breaking distance of about 2 cm).
constexpr float kTouchSlop = 0.002f;
/// A volume overlap starts when the shapes touch and ends only once they are this far apart
/// (metres), so something resting on a volume's boundary does not flicker in and out.
constexpr float kVolumeExitGap = 0.01f;
/// Bodies slower than this (m/s, rad/s) for two seconds fall asleep.
constexpr float kSleepLinear = 0.05f, kSleepAngular = 0.05f;
constexpr float kDefaultAngularDamping = 0.05f;
constexpr float kMinMass = 1e-3f;

btVector3 toBt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 toVm(const btVector3& v) { return {float(v.x()), float(v.y()), float(v.z())}; }
btQuaternion toBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Quat toVm(const btQuaternion& q) { return {float(q.x()), float(q.y()), float(q.z()), float(q.w())}; }

btTransform nodePose(const Placement& n) { return btTransform(toBt(n.rotation()), toBt(n.position())); }

bool nearlyEqual(const btTransform& a, const btTransform& b) {
    constexpr btScalar eps = 1e-5f;
    if ((a.getOrigin() - b.getOrigin()).length2() > eps * eps) return false;
    const btMatrix3x3 &ma = a.getBasis(), &mb = b.getBasis();
    for (int i = 0; i < 3; ++i)
        if ((ma[i] - mb[i]).length2() > eps * eps) return false;
    return true;
}

uint64_t pairKey(int a, int b) {
    uint32_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return uint64_t(lo) << 32 | hi;
}
constexpr uint64_t kTriggerPairBit = 1ull << 63;

/// What a collider's shape was built from (compared every step to notice field changes).
struct ShapeConfig {
    ColliderShape kind = ColliderShape::Box;
    bool trigger = false;
    Vec3 center{};
    Vec3 dims{};  // box size, or (radius, height, 0)
    bool operator==(const ShapeConfig&) const = default;
};

ShapeConfig readConfig(const Collider& c) {
    ShapeConfig s;
    s.kind = c.shape();
    s.trigger = c.isTrigger;
    s.center = c.center;
    switch (s.kind) {
        case ColliderShape::Box: s.dims = static_cast<const BoxCollider&>(c).size; break;
        case ColliderShape::Sphere: s.dims = {static_cast<const SphereCollider&>(c).radius, 0.f, 0.f}; break;
        case ColliderShape::Capsule: {
            const auto& cap = static_cast<const CapsuleCollider&>(c);
            s.dims = {cap.radius, cap.height, 0.f};
            break;
        }
    }
    return s;
}

constexpr const char* kMissingNote = "physics: no Physics service in this engine; colliders and bodies stay out of any world";

}  // namespace

// ---- the world's records ---------------------------------------------------------------------

struct Physics::World {
    struct ColliderRec {
        Collider* collider = nullptr;  // null: a free slot
        SceneObject* object = nullptr;
        Placement* node = nullptr;
        int body = -1;                 // body slot, or -1 when static
        uint64_t serial = 0;           // joining order, for stable tie-breaks
        ShapeConfig config;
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
                if (c0 >= 0 && c1 >= 0 && w->ignored.count(pairKey(c0, c1))) return false;
            }
            return true;
        }
    };

    /// Ignored pairs where one side is a child of a compound (Bullet asks per child pair).
    static bool childPairAllowed(const btCollisionShape* s0, const btCollisionShape* s1) {
        auto* w = static_cast<const World*>(s0->getUserPointer());
        if (!w || w != s1->getUserPointer() || w->ignored.empty()) return true;
        int c0 = s0->getUserIndex(), c1 = s1->getUserIndex();
        return c0 < 0 || c1 < 0 || !w->ignored.count(pairKey(c0, c1));
    }

    /// Pairs with a trigger volume skip Bullet's contact generation: the volume only needs to know
    /// whether the shapes overlap, which the closed-form tests answer after the step.
    static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info);

    World() : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
        filter.w = this;
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        dispatcher.setNearCallback(&nearCallback);
        world.setForceUpdateAllAabbs(false);  // only active (moving) objects get new bounds each step
        // Moving objects get their broadphase bounds padded a quarter of their size ahead, so a
        // walker re-files itself in the tree every few steps rather than every other one.
        broadphase.setVelocityPrediction(0.25f);
        world.setGravity(btVector3(0, -9.81f, 0));
        appliedGravity = {0, -9.81f, 0};
        if (!gCompoundChildShapePairCallback) gCompoundChildShapePairCallback = &childPairAllowed;
        if (!gCompoundCompoundChildShapePairCallback) gCompoundCompoundChildShapePairCallback = &childPairAllowed;
    }

    ~World() {
        for (auto& c : colliders) removeFromWorld(c.own.get());
        for (auto& b : bodies) removeFromWorld(b.rigid.get());
    }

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

// ---- construction ------------------------------------------------------------------------------

Physics::Physics(Engine& engine) : engine_(&engine), w_(std::make_unique<World>()) {
    // Bodies and colliders that are already live join at once (the service came after them).
    for (Body* b : engine.findAll<Body>())
        if (b->isActiveAndEnabled()) addBody(*b);
    for (Collider* c : engine.findAll<Collider>())
        if (c->isActiveAndEnabled() && c->slot_ < 0) addCollider(*c);
}

Physics::~Physics() = default;

void Physics::noteMissing(Engine& engine) {
    if (!engine.log().contains(kMissingNote)) engine.log().info(kMissingNote);
}

Physics::Stats Physics::stats() const {
    return {w_->colliderCount, w_->bodyCount, w_->pairs.size(), w_->steps};
}

// ---- helpers over the records ------------------------------------------------------------------

/// File-local operations on the world; a struct so that they can reach Physics' private parts.
struct PhysicsOps {
    using W = Physics::World;
    using CRec = W::ColliderRec;
    using BRec = W::BodyRec;

    static btTransform colliderPose(const CRec& r) {
        return btTransform(toBt(r.node->rotation()), toBt(r.node->transformPoint(r.config.center)));
    }

    static std::unique_ptr<btCollisionShape> buildShape(W& w, int slot, const Collider& c, Vec3 scale) {
        physics::ShapeSize s = physics::shapeSize(c, scale);
        std::unique_ptr<btCollisionShape> shape;
        switch (s.kind) {
            case ColliderShape::Box: {
                auto box = std::make_unique<btBoxShape>(toBt(s.halfExtents));
                float smallest = std::min({s.halfExtents.x, s.halfExtents.y, s.halfExtents.z});
                box->setMargin(std::min(0.04f, smallest * 0.25f));  // keeps the outer size exact
                shape = std::move(box);
                break;
            }
            case ColliderShape::Sphere: shape = std::make_unique<btSphereShape>(s.radius); break;
            case ColliderShape::Capsule:
                shape = std::make_unique<btCapsuleShape>(s.radius, s.halfSegment * 2.f);
                break;
        }
        shape->setUserIndex(slot);
        shape->setUserPointer(&w);
        return shape;
    }

    /// The nearest body of this world on the node or above; fills the chain of nodes walked above
    /// the node (none for a collider on a root object or on its body's object: no heap block).
    static int resolveBody(const Placement* node, std::vector<Placement*>& chain, const Physics& self) {
        chain.clear();
        for (const Placement* p = node; p; p = p->parent()) {
            if (p != node) chain.push_back(const_cast<Placement*>(p));
            for (const auto& b : p->object().behaviours())
                if (auto* body = dynamic_cast<Body*>(b.get()); body && body->slot_ >= 0 && body->physics_ == &self)
                    return body->slot_;
        }
        return -1;
    }

    /// Whether the nodes between the collider and its body (or the root) are still the same.
    static bool chainIntact(const CRec& r) {
        const Placement* below = r.node;
        for (const Placement* p : r.chain) {
            if (below->parent() != p) return false;
            below = p;
        }
        return r.body >= 0 || below->parent() == nullptr;
    }

    static void markCompoundDirty(W& w, int body) {
        BRec& b = w.bodies[size_t(body)];
        if (!b.compoundDirty) {
            b.compoundDirty = true;
            w.dirtyBodies.push_back(body);
        }
    }

    /// Puts the collider's shape into the world: its own object, or a child of its dynamic body.
    static void attach(W& w, int slot) {
        CRec& r = w.colliders[size_t(slot)];
        r.detached = false;
        r.shape = buildShape(w, slot, *r.collider, r.scale);
        r.size = physics::shapeSize(*r.collider, r.scale);
        const BRec* body = r.body >= 0 ? &w.bodies[size_t(r.body)] : nullptr;
        if (body && body->dynamic && !r.config.trigger) {
            r.child = -1;
            markCompoundDirty(w, r.body);
            return;
        }
        btTransform pose = colliderPose(r);
        int category;
        if (!body) {
            category = r.config.trigger ? kStaticTrigger : kStaticSolid;
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(r.shape.get());
            o->setWorldTransform(pose);
            o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                 (r.config.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
            r.own = std::move(o);
        } else {
            category = r.config.trigger ? kBodyTrigger : kKinematicSolid;
            btRigidBody::btRigidBodyConstructionInfo ci(0.f, nullptr, r.shape.get());
            ci.m_startWorldTransform = pose;
            auto rb = std::make_unique<btRigidBody>(ci);
            rb->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT |
                                  (r.config.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
            r.own = std::move(rb);
        }
        r.own->setUserIndex(slot);
        r.own->setUserIndex2(r.body);
        if (auto* rb = btRigidBody::upcast(r.own.get())) {
            w.world.addRigidBody(rb, category, maskOf(category));
            rb->activate(true);
        } else {
            w.world.addCollisionObject(r.own.get(), category, maskOf(category));
            wakeStatic(w, slot);  // new geometry meets sleeping neighbours in the next step
        }
    }

    /// Takes the collider's shape out of the world (it keeps its record and tracked pairs).
    static void detach(W& w, int slot) {
        CRec& r = w.colliders[size_t(slot)];
        if (r.own) {
            btVector3 mn, mx;
            r.own->getCollisionShape()->getAabb(r.own->getWorldTransform(), mn, mx);
            w.removeFromWorld(r.own.get());
            r.own.reset();
            r.shape.reset();
            wakeDynamicsNear(w, mn, mx);
        } else if (r.shape) {
            // Part of a compound: the compound may hold the shape until it is rebuilt.
            BRec& b = w.bodies[size_t(r.body)];
            b.retired.push_back(std::move(r.shape));
            markCompoundDirty(w, r.body);
        }
        r.child = -1;
    }

    /// A static object is kept asleep (no bounds update, no tests against other sleepers) except
    /// for the step after it moved or joined.
    static void wakeStatic(W& w, int slot) {
        CRec& r = w.colliders[size_t(slot)];
        if (!r.own) return;
        if (r.own->getActivationState() != ACTIVE_TAG) r.own->forceActivationState(ACTIVE_TAG);
        w.awakeStatics.push_back(slot);
    }

    /// Sleeping dynamic bodies would not notice geometry moving or vanishing under them.
    static void wakeDynamicsNear(W& w, const btVector3& mn, const btVector3& mx) {
        for (BRec& b : w.bodies) {
            if (!b.body || !b.rigid || b.rigid->isActive()) continue;
            btVector3 bmn, bmx;
            b.rigid->getAabb(bmn, bmx);
            if (TestAabbAgainstAabb2(mn, mx, bmn, bmx)) b.rigid->activate(true);
        }
    }

    static void joinBody(W& w, int slot, int body) {
        CRec& r = w.colliders[size_t(slot)];
        r.body = body;
        if (body >= 0) w.bodies[size_t(body)].colliders.push_back(slot);
    }

    static void leaveBody(W& w, int slot) {
        CRec& r = w.colliders[size_t(slot)];
        if (r.body < 0) return;
        auto& list = w.bodies[size_t(r.body)].colliders;
        list.erase(std::remove(list.begin(), list.end(), slot), list.end());
        r.body = -1;
    }

    /// Moves a collider to another body (or makes it static) and rebuilds its place in the world.
    static void rehome(W& w, int slot, int body) {
        detach(w, slot);
        leaveBody(w, slot);
        joinBody(w, slot, body);
        attach(w, slot);
    }

    static void configureRigid(W& w, BRec& b) {
        btRigidBody& rb = *b.rigid;
        if (b.gravity) {
            rb.setFlags(rb.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            rb.setGravity(toBt(w.appliedGravity));
        } else {
            rb.setFlags(rb.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            rb.setGravity(btVector3(0, 0, 0));
        }
    }

    /// Rebuilds a dynamic body's compound from its solid colliders and re-enters it into the world
    /// (fresh pairs: no stale contact survives a change of shape).
    static void rebuildCompound(W& w, int body) {
        BRec& b = w.bodies[size_t(body)];
        b.compoundDirty = false;
        if (!b.body || !b.dynamic) {
            b.retired.clear();
            return;
        }
        btTransform pose = nodePose(*b.node);
        btTransform inv = pose.inverse();
        auto compound = std::make_unique<btCompoundShape>(true, int(b.colliders.size()));
        compound->setUserIndex(-1);
        compound->setUserPointer(&w);
        for (int slot : b.colliders) {
            CRec& r = w.colliders[size_t(slot)];
            if (r.own || !r.shape) continue;
            r.child = compound->getNumChildShapes();
            r.childLocal = inv * colliderPose(r);
            compound->addChildShape(r.childLocal, r.shape.get());
        }
        float mass = std::max(b.mass, kMinMass);
        btVector3 inertia(0, 0, 0);
        if (compound->getNumChildShapes() > 0) compound->calculateLocalInertia(mass, inertia);
        if (!b.rigid) {
            btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, compound.get(), inertia);
            ci.m_startWorldTransform = pose;
            ci.m_angularDamping = kDefaultAngularDamping;
            ci.m_linearSleepingThreshold = kSleepLinear;
            ci.m_angularSleepingThreshold = kSleepAngular;
            b.rigid = std::make_unique<btRigidBody>(ci);
            b.rigid->setUserIndex(-1);
            b.rigid->setUserIndex2(body);
        } else {
            w.world.removeRigidBody(b.rigid.get());
            b.rigid->setCollisionShape(compound.get());
            b.rigid->setMassProps(mass, inertia);
            b.rigid->updateInertiaTensor();
        }
        configureRigid(w, b);
        w.world.addRigidBody(b.rigid.get(), kDynamic, maskOf(kDynamic));
        configureRigid(w, b);  // adding sets the world's gravity on bodies that use it
        b.rigid->activate(true);
        b.compound = std::move(compound);  // the old compound goes only now that nothing holds it
        b.retired.clear();
        b.asleep = false;
    }

    static void flush(W& w) {
        while (!w.dirtyBodies.empty()) {
            auto dirty = std::move(w.dirtyBodies);
            w.dirtyBodies.clear();
            for (int body : dirty)
                if (w.bodies[size_t(body)].compoundDirty) rebuildCompound(w, body);
        }
    }

    /// Switches a body between dynamic and kinematic: every collider is rebuilt.
    static void rebuildBodyMode(W& w, int body) {
        BRec& b = w.bodies[size_t(body)];
        Vec3 v = b.dynamic && b.rigid ? toVm(b.rigid->getLinearVelocity()) : b.kinematicVelocity;
        std::vector<int> list = b.colliders;
        for (int slot : list) detach(w, slot);
        if (b.rigid) {
            w.world.removeRigidBody(b.rigid.get());
            b.rigid.reset();
        }
        b.compound.reset();
        b.retired.clear();
        b.dynamic = !b.body->isKinematic;
        b.kinematicVelocity = {};
        b.stepPosition = b.node->position();
        b.stepVersion = b.node->worldVersion();
        if (b.dynamic) {
            rebuildCompound(w, body);
            b.rigid->setLinearVelocity(toBt(v));
        }
        for (int slot : list) attach(w, slot);
    }

    // ---- pairs and events ----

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
    static void scan(W& w) {
        const uint64_t step = w.steps;
        int n = w.dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            const btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
            int np = m->getNumContacts();
            if (np == 0) continue;
            const btCollisionObject* o0 = m->getBody0();
            const btCollisionObject* o1 = m->getBody1();
            if (!ours(w, o0) || !ours(w, o1)) continue;
            for (int j = 0; j < np; ++j) {
                const btManifoldPoint& p = m->getContactPoint(j);
                int c0 = colliderOf(o0, p.m_index0), c1 = colliderOf(o1, p.m_index1);
                if (c0 < 0 || c1 < 0 || c0 == c1) continue;
                // Points of one collider pair follow each other; handle the pair at its first point.
                if (j > 0) {
                    const btManifoldPoint& q = m->getContactPoint(j - 1);
                    if (colliderOf(o0, q.m_index0) == c0 && colliderOf(o1, q.m_index1) == c1) continue;
                }
                touchPair(w, m, c0, c1, step);
            }
        }
        // Volume pairs: an overlap starts on touching and lasts until the shapes are clearly apart.
        for (const W::VolumeCheck& v : w.volumeChecks) {
            uint64_t key = pairKey(v.a, v.b) | kTriggerPairBit;
            auto it = w.pairs.find(key);
            if (it != w.pairs.end()) {
                if (v.unchanged || v.separation <= kVolumeExitGap) it->second.seenStep = step;
                continue;
            }
            if (v.unchanged || v.separation > 0.f) continue;
            W::PairState st;
            st.a = std::min(v.a, v.b);
            st.b = std::max(v.a, v.b);
            st.seenStep = step;
            w.pairs.emplace(key, st);
            ++w.colliders[size_t(v.a)].pairs;
            ++w.colliders[size_t(v.b)].pairs;
            W::Event e;
            e.kind = W::EventKind::Enter;
            e.key = key;
            e.a = w.colliders[size_t(v.a)].collider;
            e.b = w.colliders[size_t(v.b)].collider;
            e.bodyObjectA = bodyObjectOf(w, v.a);
            e.bodyObjectB = bodyObjectOf(w, v.b);
            w.events.push_back(std::move(e));
        }
        w.volumeChecks.clear();
        // Pairs not seen in this step have ended.
        for (auto it = w.pairs.begin(); it != w.pairs.end();) {
            W::PairState& s = it->second;
            if (s.seenStep == step) {
                ++it;
                continue;
            }
            if ((it->first & kTriggerPairBit) && s.announced) {
                W::Event e{W::EventKind::Exit, it->first, w.colliders[size_t(s.a)].collider,
                           w.colliders[size_t(s.b)].collider, bodyObjectOf(w, s.a), bodyObjectOf(w, s.b), {}, {}, {}};
                w.events.push_back(std::move(e));
            }
            --w.colliders[size_t(s.a)].pairs;
            --w.colliders[size_t(s.b)].pairs;
            it = w.pairs.erase(it);
        }
    }

    /// A solid pair with contact points: tracked, and a contact start when new.
    static void touchPair(W& w, const btPersistentManifold* m, int c0, int c1, uint64_t step) {
        const CRec& r0 = w.colliders[size_t(c0)];
        const CRec& r1 = w.colliders[size_t(c1)];
        if (r0.config.trigger || r1.config.trigger) return;  // volumes are measured, not in manifolds
        uint64_t key = pairKey(c0, c1);
        auto it = w.pairs.find(key);
        if (it != w.pairs.end()) {
            it->second.seenStep = step;
            return;
        }
        // A new pair starts only once the surfaces really meet.
        float closest = 1e30f;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        int np = m->getNumContacts();
        for (int j = 0; j < np; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (colliderOf(o0, p.m_index0) == c0 && colliderOf(o1, p.m_index1) == c1)
                closest = std::min(closest, float(p.getDistance()));
        }
        if (closest > kTouchSlop) return;
        W::PairState s;
        s.a = std::min(c0, c1);
        s.b = std::max(c0, c1);
        s.seenStep = step;
        w.pairs.emplace(key, s);
        ++w.colliders[size_t(c0)].pairs;
        ++w.colliders[size_t(c1)].pairs;

        W::Event e;
        e.kind = W::EventKind::Contact;
        e.key = key;
        e.a = r0.collider;
        e.b = r1.collider;
        e.bodyObjectA = bodyObjectOf(w, c0);
        e.bodyObjectB = bodyObjectOf(w, c1);
        for (int j = 0; j < np; ++j) {
            const btManifoldPoint& p = m->getContactPoint(j);
            if (colliderOf(o0, p.m_index0) != c0 || colliderOf(o1, p.m_index1) != c1) continue;
            // Each side is told the point on the other's surface, with the normal towards itself
            // (Bullet's normal points from body 1 towards body 0, i.e. towards c0).
            Vec3 n = toVm(p.m_normalWorldOnB);
            float d = float(p.getDistance());
            e.pointsA.push_back({toVm(p.getPositionWorldOnB()), n, d});
            e.pointsB.push_back({toVm(p.getPositionWorldOnA()), -n, d});
        }
        e.relativeVelocityA = velocityOf(w, c0) - velocityOf(w, c1);
        w.events.push_back(std::move(e));
    }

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
                            const Ref<SceneObject>& bb) {
        callSide(a, b, ba, "volume-exit", [&](Behaviour& x) {
            if (Collider* o = b.get()) x.onVolumeExit(*o);
        });
        callSide(b, a, bb, "volume-exit", [&](Behaviour& x) {
            if (Collider* o = a.get()) x.onVolumeExit(*o);
        });
    }

    static void deliver(W& w) {
        if (w.events.empty()) return;
        std::vector<W::Event> events = std::move(w.events);
        w.events.clear();
        for (W::Event& e : events) {
            if (!e.a || !e.b) continue;
            switch (e.kind) {
                case W::EventKind::Enter: {
                    auto it = w.pairs.find(e.key);
                    if (it == w.pairs.end() || it->second.announced) continue;  // ended meanwhile
                    it->second.announced = true;
                    callSide(e.a, e.b, e.bodyObjectA, "volume-enter", [&](Behaviour& x) {
                        if (Collider* o = e.b.get()) x.onVolumeEnter(*o);
                    });
                    callSide(e.b, e.a, e.bodyObjectB, "volume-enter", [&](Behaviour& x) {
                        if (Collider* o = e.a.get()) x.onVolumeEnter(*o);
                    });
                    break;
                }
                case W::EventKind::Exit: deliverExit(e.a, e.b, e.bodyObjectA, e.bodyObjectB); break;
                case W::EventKind::Contact: {
                    if (!w.pairs.count(e.key)) continue;
                    Contact ca{e.a.get(), e.b.get(), e.pointsA, e.relativeVelocityA};
                    callSide(e.a, e.b, e.bodyObjectA, "contact", [&](Behaviour& x) {
                        ca.collider = e.a.get();
                        ca.other = e.b.get();
                        x.onContactStart(ca);
                    });
                    Contact cb{e.b.get(), e.a.get(), std::move(e.pointsB), -e.relativeVelocityA};
                    callSide(e.b, e.a, e.bodyObjectB, "contact", [&](Behaviour& x) {
                        cb.collider = e.b.get();
                        cb.other = e.a.get();
                        x.onContactStart(cb);
                    });
                    break;
                }
            }
        }
    }

    /// Forgets the collider's pairs and ignores; volume overlaps it was in end now (with calls,
    /// unless a scene is being unloaded).
    static void dropPairs(W& w, int slot, std::vector<W::Event>& exits) {
        CRec& r = w.colliders[size_t(slot)];
        if (r.pairs > 0) {
            for (auto it = w.pairs.begin(); it != w.pairs.end();) {
                W::PairState& s = it->second;
                if (s.a != slot && s.b != slot) {
                    ++it;
                    continue;
                }
                if ((it->first & kTriggerPairBit) && s.announced && !w.quiet) {
                    W::Event e{W::EventKind::Exit, it->first, w.colliders[size_t(s.a)].collider,
                               w.colliders[size_t(s.b)].collider, bodyObjectOf(w, s.a), bodyObjectOf(w, s.b), {}, {}, {}};
                    exits.push_back(std::move(e));
                }
                --w.colliders[size_t(s.a)].pairs;
                --w.colliders[size_t(s.b)].pairs;
                it = w.pairs.erase(it);
            }
        }
        if (r.ignores > 0) {
            for (auto it = w.ignored.begin(); it != w.ignored.end();) {
                int a = int(*it >> 32), b = int(*it & 0xffffffffu);
                if (a != slot && b != slot) {
                    ++it;
                    continue;
                }
                --w.colliders[size_t(a)].ignores;
                --w.colliders[size_t(b)].ignores;
                it = w.ignored.erase(it);
            }
        }
    }

    /// Gives a collider fresh pairs in the world (after an ignore changed): its object, or its whole
    /// compound, leaves and re-enters.
    static void reenter(W& w, int slot) {
        CRec& r = w.colliders[size_t(slot)];
        if (r.own) {
            if (auto* rb = btRigidBody::upcast(r.own.get())) {
                int category = r.own->getBroadphaseHandle()->m_collisionFilterGroup;
                w.world.removeRigidBody(rb);
                w.world.addRigidBody(rb, category, maskOf(category));
                rb->activate(true);
            } else {
                int category = r.own->getBroadphaseHandle()->m_collisionFilterGroup;
                w.world.removeCollisionObject(r.own.get());
                w.world.addCollisionObject(r.own.get(), category, maskOf(category));
                wakeStatic(w, slot);
            }
        } else if (r.body >= 0) {
            markCompoundDirty(w, r.body);
        }
    }

    // ---- placement sync ----

    /// Pushes moved nodes and changed fields into the world. In a step, kinematic velocities are
    /// measured too and active objects' bounds are left to the world's own update.
    static void sync(Physics& self, W& w, bool stepping, float dt) {
        for (size_t i = 0; i < w.bodies.size(); ++i) {
            BRec& b = w.bodies[i];
            if (!b.body) continue;
            Body& body = *b.body;
            if (b.hasMove) {
                b.hasMove = false;
                b.node->setPosition(b.moveTarget);
            }
            if (b.dynamic == body.isKinematic) rebuildBodyMode(w, int(i));
            if (b.dynamic) {
                if (b.mass != body.mass) {
                    b.mass = body.mass;
                    if (b.rigid && b.compound) {
                        float mass = std::max(b.mass, kMinMass);
                        btVector3 inertia(0, 0, 0);
                        if (b.compound->getNumChildShapes() > 0) b.compound->calculateLocalInertia(mass, inertia);
                        b.rigid->setMassProps(mass, inertia);
                        b.rigid->updateInertiaTensor();
                        b.rigid->activate(true);
                    }
                }
                if (b.gravity != body.useGravity) {
                    b.gravity = body.useGravity;
                    configureRigid(w, b);
                    b.rigid->activate(true);
                }
                uint64_t v = b.node->worldVersion();
                if (v != b.version && b.rigid) {
                    btTransform pose = nodePose(*b.node);
                    b.rigid->setWorldTransform(pose);
                    b.rigid->setInterpolationWorldTransform(pose);
                    b.rigid->activate(true);
                    w.world.updateSingleAabb(b.rigid.get());
                    b.version = v;
                    b.asleep = false;
                }
            } else {
                b.mass = body.mass;
                b.gravity = body.useGravity;
                if (stepping) {
                    uint64_t v = b.node->worldVersion();
                    if (v != b.stepVersion) {
                        Vec3 p = b.node->position();
                        b.kinematicVelocity = dt > 0.f ? (p - b.stepPosition) / dt : Vec3{};
                        b.stepPosition = p;
                        b.stepVersion = v;
                    } else {
                        b.kinematicVelocity = {};
                    }
                }
            }
        }

        for (size_t i = 0; i < w.colliders.size(); ++i) {
            CRec& r = w.colliders[i];
            if (!r.collider) continue;
            int slot = int(i);
            ShapeConfig cfg = readConfig(*r.collider);
            if (r.detached) {
                r.config = cfg;
                int body = resolveBody(r.node, r.chain, self);
                leaveBody(w, slot);
                joinBody(w, slot, body);
                r.scale = r.node->lossyScale();
                r.version = r.node->worldVersion();
                attach(w, slot);
                continue;
            }
            uint64_t v = r.node->worldVersion();
            bool configChanged = !(cfg == r.config);
            if (!configChanged && v == r.version) continue;
            if (v != r.version && !chainIntact(r)) {
                int body = resolveBody(r.node, r.chain, self);
                if (body != r.body) {
                    r.config = cfg;
                    r.scale = r.node->lossyScale();
                    r.version = v;
                    rehome(w, slot, body);
                    continue;
                }
            }
            Vec3 scale = r.node->lossyScale();
            if (configChanged || !(scale == r.scale)) {
                r.config = cfg;
                r.scale = scale;
                r.version = v;
                detach(w, slot);
                attach(w, slot);
                continue;
            }
            r.version = v;
            btTransform pose = colliderPose(r);
            if (r.own) {
                if (r.own->isStaticObject()) {
                    // Bodies resting where it was or where it goes must notice.
                    btVector3 mn, mx, newMin, newMax;
                    r.own->getCollisionShape()->getAabb(r.own->getWorldTransform(), mn, mx);
                    r.own->getCollisionShape()->getAabb(pose, newMin, newMax);
                    mn.setMin(newMin);
                    mx.setMax(newMax);
                    r.own->setWorldTransform(pose);
                    w.world.updateSingleAabb(r.own.get());
                    wakeStatic(w, slot);
                    wakeDynamicsNear(w, mn, mx);
                } else {
                    r.own->setWorldTransform(pose);
                    if (!r.own->isActive()) r.own->activate(true);
                    if (!stepping) w.world.updateSingleAabb(r.own.get());
                }
            } else if (r.child >= 0 && r.body >= 0) {
                BRec& b = w.bodies[size_t(r.body)];
                btTransform local = nodePose(*b.node).inverse() * pose;
                if (!nearlyEqual(local, r.childLocal)) {
                    r.childLocal = local;
                    b.compound->updateChildTransform(r.child, local, true);
                    if (b.rigid) {
                        b.rigid->activate(true);
                        w.world.updateSingleAabb(b.rigid.get());
                    }
                }
            }
        }
        flush(w);
    }

    /// Dynamic bodies write their new placement into their nodes (and remember the node version, so
    /// the write is not pushed back).
    static void pull(W& w) {
        for (BRec& b : w.bodies) {
            if (!b.body || !b.dynamic || !b.rigid) continue;
            if (!b.rigid->isActive()) {
                if (b.asleep) continue;
                b.asleep = true;  // one last pull of where it came to rest
            } else {
                b.asleep = false;
            }
            const btTransform& t = b.rigid->getWorldTransform();
            b.node->setPositionAndRotation(toVm(t.getOrigin()), toVm(t.getRotation()).normalized());
            (void)b.node->position();  // leave the node clean, so later moves above it bump its version
            b.version = b.node->worldVersion();
        }
    }

    // ---- closed-form tests on the broadphase's candidates ----

    /// The collider's shape where the world has it now (its own object, or its body's compound).
    static physics::WorldShape placed(const CRec& r, const btCollisionObject& o) {
        btTransform t = o.getWorldTransform();
        if (!r.own) t = t * r.childLocal;
        physics::WorldShape s;
        s.kind = r.size.kind;
        s.center = toVm(t.getOrigin());
        const btMatrix3x3& m = t.getBasis();
        for (int i = 0; i < 3; ++i) s.axis[i] = toVm(m.getColumn(i));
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

    /// Measures a volume pair the broadphase offers; the verdict is drawn in scan().
    static void checkVolumes(W& w, const btCollisionObject& o0, const btCollisionObject& o1) {
        bool unchanged = !o0.isActive() && !o1.isActive();
        forEachCollider(w, o0, [&](int c0, const CRec& r0) {
            forEachCollider(w, o1, [&](int c1, const CRec& r1) {
                if (!r0.config.trigger && !r1.config.trigger) return;  // a body's solid part
                if (r0.ignores && r1.ignores && w.ignored.count(pairKey(c0, c1))) return;
                float sep = unchanged ? 0.f : physics::separation(placed(r0, o0), placed(r1, o1));
                w.volumeChecks.push_back({c0, c1, sep, unchanged});
            });
        });
    }

    /// Walks the broadphase along a ray and tests each candidate collider exactly.
    struct RayVisitor : btBroadphaseRayCallback {
        const W& w;
        uint32_t mask;
        Vec3 origin, dir;
        float length;
        std::vector<RayHit>* all;  // every hit, or only the closest when null
        RayHit best;
        bool found = false;

        RayVisitor(const W& world, uint32_t m, Vec3 o, Vec3 d, float len, std::vector<RayHit>* out)
            : w(world), mask(m), origin(o), dir(d), length(len), all(out) {
            best.distance = len;
            const float dd[3] = {d.x, d.y, d.z};
            for (int i = 0; i < 3; ++i) {
                m_rayDirectionInverse[i] = dd[i] == 0.f ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dd[i];
                m_signs[i] = m_rayDirectionInverse[i] < 0.0;
            }
            m_lambda_max = len;
        }

        bool process(const btBroadphaseProxy* proxy) override {
            // Only this service adds objects to its world, so every candidate is one of ours.
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            float limit = all ? length : best.distance;
            forEachCollider(w, *o, [&](int, const CRec& r) {
                if (!((mask >> (r.object->layer() & 31)) & 1u)) return;
                float t;
                Vec3 n;
                if (!physics::rayEnter(placed(r, *o), origin, dir, limit, t, n)) return;
                RayHit h{origin + dir * t, n, t, r.collider};
                if (all) {
                    all->push_back(h);
                } else {
                    best = h;
                    limit = t;
                    found = true;
                }
            });
            return true;
        }
    };

    /// One ray against the world as it stands (nothing is flushed here): into `closest` when it is
    /// given, else every hit into `all`, sorted by distance and then by the order the colliders
    /// joined. Reads the world only, so rays on different stacks can be cast at the same time.
    static bool castRay(const W& w, const RayRequest& q, RayHit* closest, std::vector<RayHit>* all,
                        btAlignedObjectArray<const btDbvtNode*>& stack);
};

namespace {
/// Hands each broadphase leaf the ray reaches to the visitor.
struct LeafVisitor : btDbvt::ICollide {
    btBroadphaseRayCallback& visitor;
    explicit LeafVisitor(btBroadphaseRayCallback& v) : visitor(v) {}
    void Process(const btDbvtNode* leaf) override { visitor.process(static_cast<const btDbvtProxy*>(leaf->data)); }
};
}  // namespace

/// Walks both broadphase trees along the ray (as the broadphase's own ray test does), on `stack`.
static void walkBroadphase(const btDbvtBroadphase& bp, Vec3 from, Vec3 to, btBroadphaseRayCallback& visitor,
                           btAlignedObjectArray<const btDbvtNode*>& stack) {
    LeafVisitor leaves(visitor);
    const btVector3 a = toBt(from), b = toBt(to), none(0, 0, 0);
    for (const btDbvt& tree : bp.m_sets)
        tree.rayTestInternal(tree.m_root, a, b, visitor.m_rayDirectionInverse, visitor.m_signs, visitor.m_lambda_max, none,
                             none, stack, leaves);
}

void Physics::World::nearCallback(btBroadphasePair& pair, btCollisionDispatcher& d, const btDispatcherInfo& info) {
    auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const btCollisionShape* s0 = o0->getCollisionShape();
    auto* w = s0 ? static_cast<World*>(s0->getUserPointer()) : nullptr;
    bool volume = !o0->hasContactResponse() || !o1->hasContactResponse();
    if (volume && w && PhysicsOps::ours(*w, o1)) PhysicsOps::checkVolumes(*w, *o0, *o1);
    else btCollisionDispatcher::defaultNearCallback(pair, d, info);
}

// ---- registration ------------------------------------------------------------------------------

void Physics::addCollider(Collider& c) {
    if (c.slot_ >= 0) return;
    World& w = *w_;
    int slot;
    if (!w.freeColliders.empty()) {
        slot = w.freeColliders.back();
        w.freeColliders.pop_back();
    } else {
        slot = int(w.colliders.size());
        w.colliders.emplace_back();
    }
    World::ColliderRec& r = w.colliders[size_t(slot)];
    r = World::ColliderRec{};
    r.collider = &c;
    r.object = &c.object();
    r.node = &c.node();
    r.serial = ++w.serial;
    r.config = readConfig(c);
    r.scale = r.node->lossyScale();
    r.version = r.node->worldVersion();
    c.physics_ = this;
    c.slot_ = slot;
    ++w.colliderCount;
    wakeIgnores(c);  // before it meets anything in the world
    int body = PhysicsOps::resolveBody(r.node, r.chain, *this);
    PhysicsOps::joinBody(w, slot, body);
    PhysicsOps::attach(w, slot);
}

void Physics::removeCollider(Collider& c) {
    World& w = *w_;
    int slot = c.slot_;
    if (slot < 0 || c.physics_ != this) return;
    PhysicsOps::detach(w, slot);
    if (w.colliders[size_t(slot)].ignores > 0)
        for (uint64_t key : w.ignored) {
            int a = int(key >> 32), b = int(key & 0xffffffffu);
            if (a == slot || b == slot) w.dormantIgnores.emplace_back(w.colliders[size_t(a)].collider, w.colliders[size_t(b)].collider);
        }
    std::vector<World::Event> exits;
    PhysicsOps::dropPairs(w, slot, exits);
    PhysicsOps::leaveBody(w, slot);
    World::ColliderRec& r = w.colliders[size_t(slot)];
    r = World::ColliderRec{};
    w.freeColliders.push_back(slot);
    --w.colliderCount;
    c.slot_ = -1;
    c.physics_ = nullptr;
    // The collider is disabled but still exists: the overlaps it leaves are reported now.
    for (World::Event& e : exits) PhysicsOps::deliverExit(e.a, e.b, e.bodyObjectA, e.bodyObjectB);
}

void Physics::addBody(Body& b) {
    if (b.slot_ >= 0) return;
    World& w = *w_;
    int slot;
    if (!w.freeBodies.empty()) {
        slot = w.freeBodies.back();
        w.freeBodies.pop_back();
    } else {
        slot = int(w.bodies.size());
        w.bodies.emplace_back();
    }
    World::BodyRec& r = w.bodies[size_t(slot)];
    r = World::BodyRec{};
    r.body = &b;
    r.object = &b.object();
    r.node = &b.node();
    r.dynamic = !b.isKinematic;
    r.mass = b.mass;
    r.gravity = b.useGravity;
    r.stepPosition = r.node->position();
    r.version = r.stepVersion = r.node->worldVersion();
    b.physics_ = this;
    b.slot_ = slot;
    ++w.bodyCount;
    if (r.dynamic) {
        PhysicsOps::rebuildCompound(w, slot);
        w.bodies[size_t(slot)].rigid->setLinearVelocity(toBt(b.pendingVelocity_));
    }
    // Colliders below that belonged elsewhere (static, or an outer body) join this body now.
    for (Collider* c : b.object().getInChildren<Collider>()) {
        if (c->physics_ != this || c->slot_ < 0) continue;
        World::ColliderRec& cr = w.colliders[size_t(c->slot_)];
        int body = PhysicsOps::resolveBody(cr.node, cr.chain, *this);
        if (body != cr.body) PhysicsOps::rehome(w, c->slot_, body);
    }
}

void Physics::removeBody(Body& b) {
    World& w = *w_;
    int slot = b.slot_;
    if (slot < 0 || b.physics_ != this) return;
    World::BodyRec& r = w.bodies[size_t(slot)];
    b.pendingVelocity_ = bodyVelocity(b);
    // When the body's object is going inactive or away, so are the colliders below it: they only
    // leave the world now and drop their record in their own disable step.
    bool subtreeLeaving = !b.object().activeInHierarchy();
    std::vector<int> list = r.colliders;
    b.slot_ = -1;  // no longer found by resolveBody
    for (int c : list) {
        PhysicsOps::detach(w, c);
        PhysicsOps::leaveBody(w, c);
        w.colliders[size_t(c)].detached = true;
    }
    World::BodyRec& rec = w.bodies[size_t(slot)];
    if (rec.rigid) {
        btVector3 mn, mx;
        rec.rigid->getAabb(mn, mx);
        w.world.removeRigidBody(rec.rigid.get());
        rec.rigid.reset();
        PhysicsOps::wakeDynamicsNear(w, mn, mx);
    }
    rec = World::BodyRec{};
    w.freeBodies.push_back(slot);
    --w.bodyCount;
    b.physics_ = nullptr;
    if (!subtreeLeaving) {
        for (int c : list) {
            World::ColliderRec& cr = w.colliders[size_t(c)];
            if (!cr.collider) continue;
            int body = PhysicsOps::resolveBody(cr.node, cr.chain, *this);
            PhysicsOps::joinBody(w, c, body);
            PhysicsOps::attach(w, c);
        }
    }
    PhysicsOps::flush(w);
}

Body* Physics::bodyOf(const Collider& c) const {
    int body = w_->colliders[size_t(c.slot_)].body;
    return body >= 0 ? w_->bodies[size_t(body)].body : nullptr;
}

// ---- bodies ------------------------------------------------------------------------------------

Vec3 Physics::bodyVelocity(const Body& b) const {
    const World::BodyRec& r = w_->bodies[size_t(b.slot_)];
    if (!r.dynamic) return r.kinematicVelocity;
    return r.rigid ? toVm(r.rigid->getLinearVelocity()) : Vec3{};
}

void Physics::setBodyVelocity(Body& b, Vec3 v, bool add) {
    World::BodyRec& r = w_->bodies[size_t(b.slot_)];
    if (!r.dynamic || !r.rigid) return;  // a kinematic body goes where its node goes
    btVector3 nv = add ? r.rigid->getLinearVelocity() + toBt(v) : toBt(v);
    r.rigid->setLinearVelocity(nv);
    r.rigid->activate(true);
}

void Physics::moveBody(Body& b, Vec3 world) {
    World::BodyRec& r = w_->bodies[size_t(b.slot_)];
    r.hasMove = true;
    r.moveTarget = world;
}

void Physics::setBodySleeping(Body& b, bool asleep) {
    World::BodyRec& r = w_->bodies[size_t(b.slot_)];
    if (!r.rigid) return;
    if (asleep) {
        r.rigid->setLinearVelocity(btVector3(0, 0, 0));
        r.rigid->setAngularVelocity(btVector3(0, 0, 0));
        r.rigid->setActivationState(ISLAND_SLEEPING);
    } else {
        r.rigid->activate(true);
    }
}

bool Physics::bodySleeping(const Body& b) const {
    const World::BodyRec& r = w_->bodies[size_t(b.slot_)];
    if (r.rigid) return r.rigid->getActivationState() == ISLAND_SLEEPING;
    // A kinematic body sleeps when all its objects do.
    for (int c : r.colliders) {
        const auto& cr = w_->colliders[size_t(c)];
        if (cr.own && cr.own->isActive()) return false;
    }
    return true;
}

// ---- collision control -------------------------------------------------------------------------

void Physics::ignoreCollision(Collider& a, Collider& b, bool ignore) {
    World& w = *w_;
    if (&a == &b) return;
    if (a.physics_ != this || b.physics_ != this || a.slot_ < 0 || b.slot_ < 0) {
        // A side is out of the world: the pair waits (or stops waiting) until both are in it.
        auto& dormant = w.dormantIgnores;
        auto same = [&](const std::pair<Ref<Collider>, Ref<Collider>>& p) {
            return (p.first.get() == &a && p.second.get() == &b) || (p.first.get() == &b && p.second.get() == &a);
        };
        dormant.erase(std::remove_if(dormant.begin(), dormant.end(), same), dormant.end());
        if (ignore) dormant.emplace_back(&a, &b);
        return;
    }
    uint64_t key = pairKey(a.slot_, b.slot_);
    bool has = w.ignored.count(key) > 0;
    if (has == ignore) return;
    if (ignore) {
        w.ignored.insert(key);
        ++w.colliders[size_t(a.slot_)].ignores;
        ++w.colliders[size_t(b.slot_)].ignores;
    } else {
        w.ignored.erase(key);
        --w.colliders[size_t(a.slot_)].ignores;
        --w.colliders[size_t(b.slot_)].ignores;
    }
    PhysicsOps::reenter(w, a.slot_);
    PhysicsOps::flush(w);
}

bool Physics::isIgnoringCollision(const Collider& a, const Collider& b) const {
    if (a.physics_ == this && b.physics_ == this && a.slot_ >= 0 && b.slot_ >= 0)
        return w_->ignored.count(pairKey(a.slot_, b.slot_)) > 0;
    for (const auto& [x, y] : w_->dormantIgnores)
        if ((x.get() == &a && y.get() == &b) || (x.get() == &b && y.get() == &a)) return true;
    return false;
}

void Physics::wakeIgnores(const Collider& c) {
    auto& dormant = w_->dormantIgnores;
    for (size_t i = 0; i < dormant.size();) {
        Collider* a = dormant[i].first.get();
        Collider* b = dormant[i].second.get();
        const bool gone = !a || !b;  // a side was destroyed: the pair is over
        const bool back = !gone && (a == &c || b == &c) && a->physics_ == this && b->physics_ == this && a->slot_ >= 0 &&
                          b->slot_ >= 0;
        if (back && w_->ignored.insert(pairKey(a->slot_, b->slot_)).second) {
            ++w_->colliders[size_t(a->slot_)].ignores;
            ++w_->colliders[size_t(b->slot_)].ignores;
        }
        if (gone || back) {
            dormant[i] = std::move(dormant.back());
            dormant.pop_back();
        } else {
            ++i;
        }
    }
}

// ---- stepping ----------------------------------------------------------------------------------

void Physics::syncTransforms() { PhysicsOps::sync(*this, *w_, false, 0.f); }

void Physics::onPhysicsStep(double seconds) {
    World& w = *w_;
    float dt = float(seconds);
    if (dt <= 0.f) return;
    ++w.steps;
    // Static objects moved in the previous step have had their step with their neighbours.
    for (int slot : w.awakeStatics) {
        auto& r = w.colliders[size_t(slot)];
        if (r.own && r.own->isStaticObject()) r.own->forceActivationState(ISLAND_SLEEPING);
    }
    w.awakeStatics.clear();
    if (!(gravity == w.appliedGravity)) {
        w.appliedGravity = gravity;
        w.world.setGravity(toBt(gravity));  // bodies that use gravity get it
        for (auto& b : w.bodies)
            if (b.rigid && b.gravity) b.rigid->activate(true);
    }
    PhysicsOps::sync(*this, w, true, dt);
    for (auto& b : w.bodies)
        if (b.rigid) b.preStepVelocity = toVm(b.rigid->getLinearVelocity());
    w.world.stepSimulation(dt, 0);
    PhysicsOps::pull(w);
    PhysicsOps::scan(w);
    PhysicsOps::deliver(w);
}

void Physics::onSceneUnloading(const Scene&) { w_->quiet = true; }
void Physics::onSceneBuilt(const Scene&) { w_->quiet = false; }

// ---- queries -----------------------------------------------------------------------------------

namespace {

/// Clips a ray to the world's bounds, so an endless ray keeps float precision; false when it
/// cannot hit anything.
bool clipRay(const btDbvtBroadphase& bp, Vec3 origin, Vec3 dir, float maxDistance, float& length) {
    btVector3 mn, mx;
    bp.getBroadphaseAabb(mn, mx);
    mn -= btVector3(1, 1, 1);
    mx += btVector3(1, 1, 1);
    float t0 = 0.f, t1 = std::isfinite(maxDistance) ? maxDistance : Physics::kInfinity;
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
    for (int i = 0; i < 3; ++i) {
        float lo = float(mn[i]), hi = float(mx[i]);
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < lo || o[i] > hi) return false;
            continue;
        }
        float inv = 1.f / d[i];
        float a = (lo - o[i]) * inv, b = (hi - o[i]) * inv;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    length = t1;
    return length > 0.f;
}

}  // namespace

bool PhysicsOps::castRay(const W& w, const RayRequest& q, RayHit* closest, std::vector<RayHit>* all,
                         btAlignedObjectArray<const btDbvtNode*>& stack) {
    if (all) all->clear();
    const Vec3 dir = q.direction.normalized();
    float length = 0.f;
    if (dir.sqrLength() == 0.f || q.maxDistance <= 0.f || w.colliderCount == 0) return false;
    if (!clipRay(w.broadphase, q.origin, dir, q.maxDistance, length)) return false;
    RayVisitor visit(w, q.mask.bits, q.origin, dir, length, closest ? nullptr : all);
    walkBroadphase(w.broadphase, q.origin, q.origin + dir * length, visit, stack);
    if (closest) {
        if (visit.found) *closest = visit.best;
        return visit.found;
    }
    if (all->size() > 1) {
        std::sort(all->begin(), all->end(), [&](const RayHit& a, const RayHit& b) {
            if (a.distance != b.distance) return a.distance < b.distance;
            return w.colliders[size_t(a.collider->slot_)].serial < w.colliders[size_t(b.collider->slot_)].serial;
        });
    }
    return !all->empty();
}

bool Physics::raycast(Vec3 origin, Vec3 direction, RayHit& hit, float maxDistance, LayerMask mask) const {
    World& w = *w_;
    PhysicsOps::flush(w);
    return PhysicsOps::castRay(w, {origin, direction, maxDistance, mask, false}, &hit, nullptr, w.rayStacks[0]);
}

size_t Physics::raycastAll(Vec3 origin, Vec3 direction, std::vector<RayHit>& out, float maxDistance,
                           LayerMask mask) const {
    World& w = *w_;
    PhysicsOps::flush(w);
    PhysicsOps::castRay(w, {origin, direction, maxDistance, mask, true}, nullptr, &out, w.rayStacks[0]);
    return out.size();
}

// ---- the ray batch -------------------------------------------------------------------------------

namespace {
/// A batched ray's hits: the closest alone, or all of them.
void castOne(const Physics::World& w, const RayRequest& q, std::vector<RayHit>& out,
             btAlignedObjectArray<const btDbvtNode*>& stack) {
    if (q.allHits) {
        PhysicsOps::castRay(w, q, nullptr, &out, stack);
        return;
    }
    out.clear();
    RayHit hit;
    if (PhysicsOps::castRay(w, q, &hit, nullptr, stack)) out.push_back(hit);
}
}  // namespace

void Physics::castInBatch(const RayRequest& ray, RayDelivery deliver) {
    World& w = *w_;
    if (!batchOpen()) {
        std::vector<RayHit> hits;
        PhysicsOps::flush(w);
        castOne(w, ray, hits, w.rayStacks[0]);
        if (deliver) deliver(hits);
        return;
    }
    w.pendingRays.push_back({ray, std::move(deliver)});
}

void Physics::setRayBatching(bool on) { w_->batching = on; }

bool Physics::batchOpen() const { return w_->batching && engine_->inRoutineStep(); }

Physics::RayBatchStats Physics::rayBatchStats() const { return w_->batchStats; }

void Physics::onRoutineStepEnd() {
    World& w = *w_;
    JobPool& jobs = engine_->jobs();
    // Deliveries may ask for more rays (a routine that saw its target starts its attack, which
    // looks again): those make the next batch, until none is left.
    while (!w.pendingRays.empty()) {
        std::vector<World::PendingRay> batch = std::move(w.pendingRays);
        w.pendingRays.clear();
        PhysicsOps::flush(w);  // once for the whole batch
        if (w.rayResults.size() < batch.size()) w.rayResults.resize(batch.size());
        if (w.rayStacks.size() < size_t(jobs.threads())) w.rayStacks.resize(size_t(jobs.threads()));
        const int n = int(batch.size());
        const World& world = w;
        auto castSome = [&](int begin, int end, int worker) {
            for (int i = begin; i < end; ++i)
                castOne(world, batch[size_t(i)].ray, w.rayResults[size_t(i)], w.rayStacks[size_t(worker)]);
        };
        if (n >= kParallelRaysFrom) jobs.parallelFor(n, kRaysPerJob, castSome);
        else castSome(0, n, 0);
        ++w.batchStats.batches;
        w.batchStats.rays += uint64_t(n);
        // Delivered on this thread in the order asked, so what follows does not depend on threads.
        for (int i = 0; i < n; ++i)
            if (batch[size_t(i)].deliver) batch[size_t(i)].deliver(w.rayResults[size_t(i)]);
    }
}

std::vector<RayHit> Physics::raycastAll(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask) const {
    std::vector<RayHit> out;
    raycastAll(origin, direction, out, maxDistance, mask);
    return out;
}

bool Physics::linecast(Vec3 from, Vec3 to, RayHit& hit, LayerMask mask) const {
    Vec3 d = to - from;
    float len = d.length();
    if (len < 1e-6f) return false;
    return raycast(from, d / len, hit, len, mask);
}

}  // namespace vm
