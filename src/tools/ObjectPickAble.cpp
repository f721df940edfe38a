/*
 * Moves a held object towards its carrier through physics and hands it back to navigation on
 * landing. Grab and Drop set and clear the followed node, and the physics step does nothing while
 * that node is empty. A landing does not call Drop directly: it raises StopMovement, whose handler
 * drops each enabled pickable, this one included.
 */
#include "tools/ObjectPickAble.h"

#include <algorithm>

#include "game/EventManager.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/nav/NavAgent.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"

namespace vm {

VM_REGISTER(ObjectPickAble)
void ObjectPickAble::describe(TypeBuilder<ObjectPickAble>& t) {
    t.state("agent", &ObjectPickAble::agent)
        .state("rigidbody", &ObjectPickAble::rigidbody)
        .state("objectPickedPoitTransform", &ObjectPickAble::objectPickedPoitTransform)
        .field("pickPoint", &ObjectPickAble::pickPoint)
        .field("lerpSpeed", &ObjectPickAble::lerpSpeed).range(0, 1000)
        .state("stop", &ObjectPickAble::stop)
        .method("Drop", &ObjectPickAble::Drop);
}

void ObjectPickAble::onEnabled() { EventManager::StopMovement.add<&ObjectPickAble::GetCollisionPoint>(this); }

void ObjectPickAble::onDisabled() { EventManager::StopMovement.remove<&ObjectPickAble::GetCollisionPoint>(this); }

void ObjectPickAble::onFirstFrame() {
    rigidbody = object().get<Body>();
    agent = object().get<NavAgent>();
    if (!pickPoint) pickPoint = object().findChild(kPickPoint);
}

void ObjectPickAble::GetCollisionPoint(Vec3 /*pos*/, bool /*stopOrNot*/) { Drop(); }

void ObjectPickAble::Grab(SceneObject* carrier) {
    objectPickedPoitTransform = carrier;
    if (Body* body = rigidbody.get()) {
        body->useGravity = false;
        body->isKinematic = false;
    }
    logDebug("agent disable here ");
    if (NavAgent* nav = agent.get(); nav && nav->enabled()) {
        nav->setStopped(true);
        nav->setEnabled(false);
    }
    if (carrier) ignoreCarrier(*carrier);
}

void ObjectPickAble::ignoreCarrier(SceneObject& carrier) {
    Physics* physics = engine().service<Physics>();
    if (!physics) return;
    // Pairs every collider of one side with every collider of the other: 3 here and 2 on the
    // carrier give 6 ignored pairs.
    for (Collider* mine : object().getInChildren<Collider>())
        for (Collider* theirs : carrier.getInChildren<Collider>()) physics->ignoreCollision(*mine, *theirs);
}

void ObjectPickAble::Drop() {
    objectPickedPoitTransform.reset();
    if (Body* body = rigidbody.get()) body->useGravity = true;
}

void ObjectPickAble::onFixedStep() {
    const SceneObject* target = objectPickedPoitTransform.get();
    Body* body = rigidbody.get();
    if (!target || stop || !body) return;
    // With a step of 0.02 s and lerpSpeed 10, t is 0.2: a gap of 5 m shrinks to 4 m, then 3.2 m,
    // if the target stands still. The clamp keeps a high speed from overshooting: 0.02 × 1000 = 20
    // becomes 1, which lands exactly on the target.
    const float t = std::clamp(engine().deltaTime() * lerpSpeed, 0.f, 1.f);
    body->movePosition(lerp(body->node().position(), target->node().position(), t));
}

void ObjectPickAble::onContactStart(const Contact& contact) {
    if (!contact.other) return;
    const SceneObject& other = contact.other->object();
    if (!other.compareTag("Ground") && !other.compareTag("building")) return;
    // An object without an agent keeps its body as it is, since nothing else would move it once
    // kinematic.
    if (NavAgent* nav = agent.get()) {
        nav->setEnabled(true);
        if (Body* body = rigidbody.get()) body->isKinematic = true;
    }
    // A contact may come without points; the object's own position then stands in for the place of
    // impact.
    const Vec3 at = contact.points.empty() ? node().position() : contact.points.front().point;
    EventManager::StopMovement.raise(at, true);
}

}  // namespace vm
