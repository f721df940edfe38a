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
// This file holds the world, the colliders' and bodies' joining and leaving, bodies, the placement
// sync and the step; shapes are built in PhysicsShapes.cpp, rays cast in PhysicsRays.cpp, contacts
// and volume overlaps found and reported in PhysicsContacts.cpp (PhysicsInternal.h: what they share).
#include "platform/physics/Physics.h"

#include <cmath>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include "platform/physics/PhysicsInternal.h"

namespace vm {

using namespace physics_detail;

namespace {

bool nearlyEqual(const btTransform& a, const btTransform& b) {
    constexpr btScalar eps = 1e-5f;
    if ((a.getOrigin() - b.getOrigin()).length2() > eps * eps) return false;
    const btMatrix3x3 &ma = a.getBasis(), &mb = b.getBasis();
    for (int i = 0; i < 3; ++i)
        if ((ma[i] - mb[i]).length2() > eps * eps) return false;
    return true;
}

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

// ---- the world ----------------------------------------------------------------------------------

Physics::World::World() : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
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

Physics::World::~World() {
    for (auto& c : colliders) removeFromWorld(c.own.get());
    for (auto& b : bodies) removeFromWorld(b.rigid.get());
}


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

// ---- bodies and placement sync ------------------------------------------------------------------

int PhysicsOps::resolveBody(const Placement* node, std::vector<Placement*>& chain, const Physics& self) {
    chain.clear();
    for (const Placement* p = node; p; p = p->parent()) {
        if (p != node) chain.push_back(const_cast<Placement*>(p));
        for (const auto& b : p->object().behaviours())
            if (auto* body = dynamic_cast<Body*>(b.get()); body && body->slot_ >= 0 && body->physics_ == &self)
                return body->slot_;
    }
    return -1;
}

bool PhysicsOps::chainIntact(const CRec& r) {
    const Placement* below = r.node;
    for (const Placement* p : r.chain) {
        if (below->parent() != p) return false;
        below = p;
    }
    return r.body >= 0 || below->parent() == nullptr;
}

void PhysicsOps::joinBody(W& w, int slot, int body) {
    CRec& r = w.colliders[size_t(slot)];
    r.body = body;
    if (body >= 0) w.bodies[size_t(body)].colliders.push_back(slot);
}

void PhysicsOps::leaveBody(W& w, int slot) {
    CRec& r = w.colliders[size_t(slot)];
    if (r.body < 0) return;
    auto& list = w.bodies[size_t(r.body)].colliders;
    list.erase(std::remove(list.begin(), list.end(), slot), list.end());
    r.body = -1;
}

void PhysicsOps::sync(Physics& self, W& w, bool stepping, float dt) {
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

void PhysicsOps::pull(W& w) {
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

}  // namespace vm
