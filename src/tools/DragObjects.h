#pragma once
// The grab laser, on the player's grab weapon (weapon 15). Pressing the on-screen button "Spider"
// casts one ray from the main camera along the view: a character whose collider is tagged "Flesh"
// gets a laser line from the muzzle (`rayPoint`) to the hit point and, when it is pickable, is
// lifted: a grab dummy is created at its pick point and hung on the camera, so it moves with the
// view, and the character follows the dummy (ObjectPickAble). While held the laser joins the
// muzzle to the pick point every frame. Releasing the button drops the character and removes the
// laser 0.1 s later; the hub's StopMovement (a pickable landing or touching a building, the dummy
// touching the ground) ends the carry at once.
//
// `Constants::objectInhand` is set from a grab until the next release, so the look input comes from
// the grab stick meanwhile. Every release puts the look controller's sensitivity back.
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/physics/Physics.h"

namespace vm {

class BeamLine;
class LookController;
class ObjectPickAble;
class SceneObject;
class WeaponInventory;

class DragObjects : public Behaviour {
    VM_BEHAVIOUR(DragObjects, Behaviour)

public:
    static constexpr const char* kButton = "Spider";
    static constexpr const char* kStartPoint = "StartPoint";
    static constexpr const char* kEndPoint = "EndPoint";
    static constexpr double kLaserLingerSeconds = 0.1;

    /// Template of the grab dummy.
    Ref<SceneObject> dummyObject;

private:
    /// The current grab dummy.
    Ref<SceneObject> dummyObjectTransfom;

public:
    /// The laser's two-point line; replaced by the line of each new laser instance.
    Ref<BeamLine> lineRenderer;
    /// Set in the editor; not used by the grab.
    Ref<WeaponInventory> playerWeapons;
    /// The grab weapon's muzzle: where the laser starts.
    Ref<SceneObject> rayPoint;

private:
    /// The last grab ray and what it hit.
    RayHit hit;
    struct ViewRay {
        Vec3 origin, direction;
    } ray;
    /// The held object; empty when nothing is held.
    Ref<ObjectPickAble> pickAbleObject;
    /// The held object's pick point: where the laser ends.
    Ref<SceneObject> pickPointOFCatchingObject;

public:
    /// Declared for the editor; not used.
    Ref<SceneObject> oldParentOfCatchedObject;
    /// Its current sensitivity goes back to the configured one on every release.
    Ref<LookController> smoothMouseLook;
    /// The laser: a line component and the children "StartPoint" and "EndPoint".
    Ref<SceneObject> laserPrefab;

private:
    /// The current laser instance.
    Ref<SceneObject> Instance;
    /// Set while the grab is idle: the laser is not updated and the idle clean-up does not repeat.
    bool stopupdate = false;

public:
    void onEnabled() override;
    void onDisabled() override;
    void onFrame() override;

    // For tests and tools.
    ObjectPickAble* held() const { return pickAbleObject.get(); }
    SceneObject* dummy() const { return dummyObjectTransfom.get(); }
    SceneObject* laser() const { return Instance.get(); }
    bool idle() const { return stopupdate; }

private:
    /// StopMovement handler: releases at once and forgets the held object.
    void GetCollisionPoint(Vec3 pos, bool stopOrNot);
    void startGrab();
    /// Releases the grab; the laser goes `laserDelay` seconds later.
    void release(double laserDelay);
    void followWithLaser();
};

}  // namespace vm
