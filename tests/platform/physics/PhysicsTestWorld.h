#pragma once
// A small world for physics tests: an engine stepping physics once per frame, helpers that build
// colliders and bodies, and a behaviour that records what it is told.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"

namespace vm {

/// Records volume and contact calls as "enter:Other", "exit:Other", "contact:Other".
class PhysicsRecorder : public Behaviour {
    VM_BEHAVIOUR(PhysicsRecorder, Behaviour)

public:
    struct SeenContact {
        std::string self, other;
        std::vector<ContactPoint> points;
        Vec3 relativeVelocity;
    };
    std::vector<std::string> calls;
    std::vector<SeenContact> contacts;
    /// Runs after recording an enter (tests use it to destroy things from inside a call).
    std::function<void(Collider&)> afterEnter;
    /// Counted on every call, in storage that outlives the recorder.
    int* tally = nullptr;

    void onVolumeEnter(Collider& other) override {
        if (tally) ++*tally;
        calls.push_back("enter:" + other.name());
        if (afterEnter) afterEnter(other);
    }
    void onVolumeExit(Collider& other) override {
        if (tally) ++*tally;
        calls.push_back("exit:" + other.name());
    }
    void onContactStart(const Contact& c) override {
        if (tally) ++*tally;
        calls.push_back("contact:" + c.other->name());
        contacts.push_back({c.collider->name(), c.other->name(), c.points, c.relativeVelocity});
    }
};

/// An engine with a physics world, stepping physics once per frame, and builders.
class PhysicsWorld {
public:
    PhysicsWorld() {
        engine.setFrameDelta(0.02);  // one physics step per frame
        physics = engine.addService(std::make_unique<Physics>(engine));
    }

    SceneObject& object(const std::string& name, Vec3 position, int layer = 0, Placement* parent = nullptr) {
        SceneObject& o = engine.create(name, parent);
        o.setLayer(layer);
        if (parent) o.node().setLocalPosition(position);
        else o.node().setPosition(position);
        return o;
    }
    BoxCollider& box(const std::string& name, Vec3 position, Vec3 size, int layer = 0, bool trigger = false) {
        SceneObject& o = object(name, position, layer);
        auto* c = o.add<BoxCollider>();
        c->size = size;
        c->isTrigger = trigger;
        return *c;
    }
    CapsuleCollider& capsule(const std::string& name, Vec3 position, float radius, float height, int layer = 0) {
        SceneObject& o = object(name, position, layer);
        auto* c = o.add<CapsuleCollider>();
        c->radius = radius;
        c->height = height;
        return *c;
    }
    /// An object with a body first, then a collider of the given kind.
    template <class C>
    C& bodyWith(const std::string& name, Vec3 position, bool kinematic, int layer = 0) {
        SceneObject& o = object(name, position, layer);
        o.add<Body>()->isKinematic = kinematic;
        return *o.add<C>();
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) engine.tick();
    }
    static Body& bodyOf(Collider& c) { return *c.object().get<Body>(); }
    static PhysicsRecorder& recorder(Collider& c) {
        auto* r = c.object().get<PhysicsRecorder>();
        return r ? *r : *c.object().add<PhysicsRecorder>();
    }
    /// Names the ray passes through, nearest first.
    std::vector<std::string> namesAlong(Vec3 origin, Vec3 dir, LayerMask mask = LayerMask(), float maxDistance = Physics::kInfinity) {
        std::vector<std::string> out;
        for (const RayHit& h : physics->raycastAll(origin, dir, maxDistance, mask)) out.push_back(h.collider->name());
        return out;
    }
    /// Name of the closest collider along a ray, or "" when none.
    std::string firstAlong(Vec3 origin, Vec3 dir, LayerMask mask = LayerMask()) {
        RayHit hit;
        return physics->raycast(origin, dir, hit, Physics::kInfinity, mask) ? hit.collider->name() : std::string();
    }

    Engine engine;
    Physics* physics = nullptr;
};

class PhysicsWorldTest : public ::testing::Test, public PhysicsWorld {};

}  // namespace vm
