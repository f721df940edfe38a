/*
 * A button press becomes a carried object here: a view ray finds the target, a laser is created at
 * the muzzle, and a carrier hung on the camera is handed to the target to follow. onFrame runs the
 * steps in a fixed order: start a grab, clean up when idle, handle the button release, then redraw
 * the laser. The idle flag stopupdate and the reference pickAbleObject link these steps. All
 * endings go through release, whether they come from the button, the StopMovement event or the
 * idle clean-up.
 */
#include "tools/DragObjects.h"

#include "game/Constants.h"
#include "game/EventManager.h"
#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/input/Input.h"
#include "platform/kit/BeamLine.h"
#include "platform/kit/LookController.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/physics/Collider.h"
#include "tools/ObjectPickAble.h"

namespace vm {

VM_REGISTER(DragObjects)
void DragObjects::describe(TypeBuilder<DragObjects>& t) {
    t.field("dummyObject", &DragObjects::dummyObject)
        .templateOnly()
        .state("dummyObjectTransfom", &DragObjects::dummyObjectTransfom)
        .field("lineRenderer", &DragObjects::lineRenderer)
        .field("playerWeapons", &DragObjects::playerWeapons)
        .field("rayPoint", &DragObjects::rayPoint)
        .state("pickAbleObject", &DragObjects::pickAbleObject)
        .state("pickPointOFCatchingObject", &DragObjects::pickPointOFCatchingObject)
        .field("oldParentOfCatchedObject", &DragObjects::oldParentOfCatchedObject)
        .field("smoothMouseLook", &DragObjects::smoothMouseLook)
        .field("laserPrefab", &DragObjects::laserPrefab)
        .templateOnly()
        .state("Instance", &DragObjects::Instance)
        .state("stopupdate", &DragObjects::stopupdate)
        // The run-wide flag the grab sets while it holds something (the look input follows it).
        .state("objectInhand", [](const DragObjects&) { return Constants::objectInhand; });
}

// The subscription lasts only while the behaviour is enabled, and the same handler and object must
// be passed to remove it.
void DragObjects::onEnabled() { EventManager::StopMovement.add<&DragObjects::GetCollisionPoint>(this); }

void DragObjects::onDisabled() { EventManager::StopMovement.remove<&DragObjects::GetCollisionPoint>(this); }

// Both arguments are ignored, so a StopMovement from any source ends this carry. Clearing
// pickAbleObject lets the next frame's idle check run and set stopupdate.
void DragObjects::GetCollisionPoint(Vec3 /*pos*/, bool /*stopOrNot*/) {
    release(0.0);
    pickAbleObject.reset();
}

void DragObjects::onFrame() {
    const Input* input = engine().service<Input>();
    // The grab starts before the idle check, so an object picked up in this frame already counts
    // as held and is not released again at once.
    if (input && input->buttonDown(kButton)) startGrab();

    // The flag makes this clean-up run once per idle period instead of every frame. It starts out
    // false, so the first frame with nothing held also passes through here.
    if (!pickAbleObject && !stopupdate) {
        release(0.0);
        stopupdate = true;
    }

    if (dummyObjectTransfom && pickAbleObject && input && input->buttonUp(kButton)) {
        pickAbleObject->Drop();
        // pickAbleObject stays set after a button release, so stopupdate stays false and the laser
        // is still updated during its last 0.1 s.
        release(kLaserLingerSeconds);
    }

    followWithLaser();
}

void DragObjects::startGrab() {
    const Camera* camera = mainCamera(engine());
    const Physics* physics = engine().service<Physics>();
    if (!camera || !physics) return;
    // The ray starts at the camera, not at the muzzle, so the target is what the centre of the
    // view points at, while the laser is drawn from the weapon.
    ray = {camera->node().position(), camera->node().forward()};
    if (!physics->raycast(ray.origin, ray.direction, hit) || !hit.collider) return;
    SceneObject& struck = hit.collider->object();
    if (!struck.compareTag("Flesh")) return;

    SceneObject* muzzle = rayPoint.get();
    // The laser is created before the target is known to be pickable, so a "Flesh" collider
    // without an ObjectPickAble above it still gets a line.
    if (laserPrefab && muzzle) {
        Instance = &engine().instantiate(*laserPrefab, muzzle->node().position(), muzzle->node().rotation(), &muzzle->node());
        if (BeamLine* line = Instance->getInChild<BeamLine>(true)) {
            lineRenderer = line;
            line->setPosition(0, muzzle->node().position());
            line->setEnabled(true);
            line->setPosition(1, hit.point);
        }
    }

    ObjectPickAble* pickable = struck.getInParent<ObjectPickAble>();
    if (!pickable) return;
    pickAbleObject = pickable;
    if (pickable->pickPoint) pickPointOFCatchingObject = pickable->pickPoint;
    SceneObject* at = pickPointOFCatchingObject.get();
    if (!at || !dummyObject) return;
    SceneObject& carrier = engine().instantiate(*dummyObject, at->node().position(), at->node().rotation());
    carrier.node().setParent(&camera->node(), true);
    dummyObjectTransfom = &carrier;
    pickable->Grab(&carrier);
    Constants::objectInhand = true;
    // This turns on the laser updates and also arms the idle clean-up for when the object is gone.
    stopupdate = false;
}

// Each reference is tested first, so calling this again with no carrier or laser does no harm. It
// leaves pickAbleObject and stopupdate to its callers.
void DragObjects::release(double laserDelay) {
    if (LookController* look = smoothMouseLook.get()) look->ResetSensitivity();
    Constants::objectInhand = false;
    if (SceneObject* carrier = dummyObjectTransfom.get()) engine().destroy(*carrier);
    if (SceneObject* laser = Instance.get()) engine().destroy(*laser, laserDelay);
}

void DragObjects::followWithLaser() {
    BeamLine* line = lineRenderer.get();
    SceneObject* laser = Instance.get();
    const SceneObject* muzzle = rayPoint.get();
    if (!line || !line->enabled() || !laser || stopupdate || !muzzle) return;
    const Vec3 start = muzzle->node().position();
    if (SceneObject* s = laser->findChild(kStartPoint)) s->node().setPosition(start);
    line->setPosition(0, start);
    const SceneObject* end = pickPointOFCatchingObject.get();
    if (!end) return;
    // A new laser first ends at the ray's hit point. After a successful grab this moves its end to
    // the pick point within the same frame.
    line->setPosition(1, end->node().position());
    if (SceneObject* e = laser->findChild(kEndPoint)) e->node().setPosition(end->node().position());
}

}  // namespace vm
