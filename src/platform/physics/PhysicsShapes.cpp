// Shapes and their place in the world: a collider's Bullet shape is built from its fields and its
// node's scale; a static collider gets a sleeping collision object of its own, a collider of a
// kinematic body (or any trigger) a kinematic rigid body, and the solid colliders of a dynamic body
// become the children of the body's one compound, rebuilt (and re-entered into the world, so no
// stale contact survives) whenever one of them changes. Moving or removing static geometry wakes
// the sleeping bodies around it.
#include "platform/physics/PhysicsInternal.h"

namespace vm {

using namespace physics_detail;

namespace {

/// Bodies slower than this (m/s, rad/s) for two seconds fall asleep.
constexpr float kSleepLinear = 0.05f, kSleepAngular = 0.05f;
constexpr float kDefaultAngularDamping = 0.05f;

}  // namespace

std::unique_ptr<btCollisionShape> PhysicsOps::buildShape(W& w, int slot, const Collider& c, Vec3 scale) {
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

void PhysicsOps::attach(W& w, int slot) {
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

void PhysicsOps::detach(W& w, int slot) {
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

void PhysicsOps::wakeStatic(W& w, int slot) {
    CRec& r = w.colliders[size_t(slot)];
    if (!r.own) return;
    if (r.own->getActivationState() != ACTIVE_TAG) r.own->forceActivationState(ACTIVE_TAG);
    w.awakeStatics.push_back(slot);
}

void PhysicsOps::wakeDynamicsNear(W& w, const btVector3& mn, const btVector3& mx) {
    for (BRec& b : w.bodies) {
        if (!b.body || !b.rigid || b.rigid->isActive()) continue;
        btVector3 bmn, bmx;
        b.rigid->getAabb(bmn, bmx);
        if (TestAabbAgainstAabb2(mn, mx, bmn, bmx)) b.rigid->activate(true);
    }
}

void PhysicsOps::rehome(W& w, int slot, int body) {
    detach(w, slot);
    leaveBody(w, slot);
    joinBody(w, slot, body);
    attach(w, slot);
}

void PhysicsOps::configureRigid(W& w, BRec& b) {
    btRigidBody& rb = *b.rigid;
    if (b.gravity) {
        rb.setFlags(rb.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        rb.setGravity(toBt(w.appliedGravity));
    } else {
        rb.setFlags(rb.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rb.setGravity(btVector3(0, 0, 0));
    }
}

void PhysicsOps::rebuildCompound(W& w, int body) {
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

void PhysicsOps::flush(W& w) {
    while (!w.dirtyBodies.empty()) {
        auto dirty = std::move(w.dirtyBodies);
        w.dirtyBodies.clear();
        for (int body : dirty)
            if (w.bodies[size_t(body)].compoundDirty) rebuildCompound(w, body);
    }
}

void PhysicsOps::rebuildBodyMode(W& w, int body) {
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

}  // namespace vm
