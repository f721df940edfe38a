#pragma once
// A character the grab laser can carry. Grab switches its navigation agent off and makes its body
// dynamic without gravity; every physics step the body then closes a share of the distance to the
// node it follows (the grab dummy hanging in front of the camera). Drop lets it fall. When its body
// starts touching a collider tagged "Ground" or "building" its agent takes over again, the body is
// kinematic once more, and the hub's StopMovement tells every pickable and the grab laser that the
// carry is over.
//
// Grabbable characters carry a collider tagged "Flesh", this behaviour on the same or a parent
// object, a physics body, a navigation agent and a pick point (where the laser attaches and the
// dummy is created; the child "pickPoint" unless set).
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class Body;
class NavAgent;
class SceneObject;

class ObjectPickAble : public Behaviour {
    VM_BEHAVIOUR(ObjectPickAble, Behaviour)

public:
    static constexpr const char* kPickPoint = "pickPoint";

private:
    /// The object's navigation agent, found on the first frame.
    Ref<NavAgent> agent;
    /// The object's physics body, found on the first frame.
    Ref<Body> rigidbody;
    /// The node followed while held (the grab dummy); empty when not held.
    Ref<SceneObject> objectPickedPoitTransform;

public:
    /// Where the laser attaches and the grab dummy is created.
    Ref<SceneObject> pickPoint;
    /// Follow speed: the share of the remaining distance covered per second of a physics step.
    float lerpSpeed = 10.f;

private:
    /// Suspends following while set; nothing sets it.
    bool stop = false;

public:
    void onEnabled() override;
    void onDisabled() override;
    void onFirstFrame() override;
    void onFixedStep() override;
    void onContactStart(const Contact& contact) override;

    /// Starts following `objectPickedPoitTransform` (the grab dummy's object).
    void Grab(SceneObject* objectPickedPoitTransform);
    /// Stops following and lets the body fall.
    void Drop();

    bool isHeld() const { return bool(objectPickedPoitTransform); }

private:
    /// StopMovement handler: drops, whatever the arguments.
    void GetCollisionPoint(Vec3 pos, bool stopOrNot);
    /// The carrier and the carried never push each other apart.
    void ignoreCarrier(SceneObject& carrier);
};

}  // namespace vm
