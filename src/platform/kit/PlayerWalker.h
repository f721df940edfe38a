#pragma once
// The player walker: moves the player's physics body from the input controller. It walks, sprints,
// crouches, goes prone, leans around corners, jumps, swims and climbs (in a climbable volume,
// ClimbZone, moving forward climbs the face and steps onto its top). The player's placement node sits at
// the centre of its body capsule; the lean pivot (the eye point, which the camera follows) is a child
// that moves sideways while leaning.
//
// Per frame: stance, lean and sprint from the input; the jump-timing check; the game's flight hook;
// the wanted velocity; the game's end-of-update hook. Per physics step: the ground probe (a footstep
// whenever ground lies under the capsule), the grounded timeout, the climb, and the body's velocity.
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/kit/InputController.h"
#include "platform/physics/Body.h"

namespace vm {

class CapsuleCollider;
class ClimbZone;
class Collider;
class SceneObject;

class PlayerWalker : public Behaviour {
    VM_BEHAVIOUR(PlayerWalker, Behaviour)

public:
    // ---- parts (found on the player's object when left empty) ----
    /// The body capsule; its height follows the stance.
    Ref<CapsuleCollider> capsule;
    /// The player's physics body.
    Ref<Body> rigidbody;
    /// The input controller that drives the walker.
    Ref<InputController> inputController;
    /// The point that moves when the player leans (the camera follows it).
    Ref<SceneObject> leanPivot;
    /// The collider around the lean pivot, so a leaning head can be seen and hit.
    Ref<Collider> leanCol;

    // ---- movement settings (metres, seconds) ----
    float walkSpeed = 4.f;
    float sprintSpeed = 7.f;
    float crouchSpeed = 2.f;
    float proneSpeed = 1.f;
    float swimSpeed = 3.f;
    /// Upward speed given by a jump.
    float jumpSpeed = 5.f;
    /// Shortest time between two jumps.
    float jumpDelay = 0.35f;
    /// Share of the steering a player has in the air (0 none, 1 full).
    float airControl = 0.25f;
    float standingHeight = 2.f;
    float crouchHeight = 1.2f;
    float proneHeight = 0.6f;
    /// The eye point lies this far below the top of the capsule.
    float eyeBelowTop = 0.15f;
    /// Sideways reach of the lean pivot at full lean.
    float leanDistance = 0.6f;
    /// Lean amount per second while a lean control is held (and back when released).
    float leanSpeed = 4.f;
    /// How far below the capsule the ground probe looks for ground.
    float groundProbe = 0.15f;
    /// Without a footstep for this long the player stops counting as grounded.
    float groundedTimeout = 0.3f;
    /// Fastest the body rises or falls (metres per second): the air's drag, as a hard limit.
    float maxVerticalSpeed = 15.f;

    // ---- state ----
    /// Signed lean, -1 (left) to 1 (right); near 0 when upright.
    float leanAmt = 0.f;
    /// Game time the player last let go of a carried object; the kit has no carrying of its own.
    float dropTime = -100.f;
    bool sprintActive = false;
    bool crouched = false;
    bool prone = false;
    bool grounded = false;
    /// Game time of the last footstep (ground found under the capsule).
    float lastFootstepTime = 0.f;
    bool swimming = false;
    /// Game time of the last jump.
    float jumpTime = -100.f;
    bool jumping = false;
    /// Climbing a climbable face now (in an open ClimbZone, moving forward).
    bool climbing = false;

    Body* body() const { return rigidbody.get(); }
    InputController* input() const { return inputController.get(); }
    /// Height of the body capsule now (metres); the standing height without a capsule.
    float capsuleHeight() const;
    /// The world velocity the walker steers the body towards (set every frame).
    Vec3 wishVelocity() const { return wish_; }
    /// The speed of the current stance and sprint.
    float currentSpeed() const;

    /// A water volume starts or stops holding the player (volumes may overlap).
    void enterWater();
    void leaveWater();
    /// A climbable volume starts or stops holding the player (the last one entered is climbed).
    void enterClimb(ClimbZone& zone);
    void leaveClimb(const ClimbZone& zone);

    void onEnabled() override;
    void onFirstFrame() override;
    void onFrame() override;
    void onFixedStep() override;
    void onDisabled() override;

private:
    void findParts();
    void updateStance();
    void updateLean(float dt);
    void jumpCheck();
    bool probeGround() const;
    void applyHeight();
    /// The climb's physics step; true when it has set the body's velocity itself.
    bool climbStep(Body& b);

    Vec3 wish_{};
    Ref<ClimbZone> climbZone_;
    /// The climb switched the body's gravity off (and gives it back when the climb ends).
    bool climbHeldGravity_ = false;
    int waterVolumes_ = 0;
    float appliedHeight_ = -1.f;
};

}  // namespace vm
