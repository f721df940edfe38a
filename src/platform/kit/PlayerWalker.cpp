/*
 * Turns player input into movement of an upright capsule body, split between two clocks. The frame
 * update reads the input, settles stance, sprint, lean and jump in that order, and stores a wanted
 * velocity. The physics step then probes for ground, lets a climb take over if one is active, and
 * otherwise steers the body towards that stored velocity. The grounded flag links the two: the
 * physics step sets it, and the next frame's sprint and jump depend on it. Water and climb volumes
 * change the state through enter and leave calls, which must come in pairs.
 */
#include "platform/kit/PlayerWalker.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/ClimbZone.h"
#include "platform/kit/InputController.h"
#include "platform/kit/KitHooks.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"

namespace vm {

VM_REGISTER(PlayerWalker)
void PlayerWalker::describe(TypeBuilder<PlayerWalker>& t) {
    t.field("capsule", &PlayerWalker::capsule)
        .field("rigidbody", &PlayerWalker::rigidbody)
        .field("inputController", &PlayerWalker::inputController)
        .field("leanPivot", &PlayerWalker::leanPivot)
        .field("leanCol", &PlayerWalker::leanCol)
        .field("walkSpeed", &PlayerWalker::walkSpeed).range(0, 100)
        .field("sprintSpeed", &PlayerWalker::sprintSpeed).range(0, 100)
        .field("crouchSpeed", &PlayerWalker::crouchSpeed).range(0, 100)
        .field("proneSpeed", &PlayerWalker::proneSpeed).range(0, 100)
        .field("swimSpeed", &PlayerWalker::swimSpeed).range(0, 100)
        .field("jumpSpeed", &PlayerWalker::jumpSpeed).range(0, 100)
        .field("jumpDelay", &PlayerWalker::jumpDelay).range(0, 60)
        .field("airControl", &PlayerWalker::airControl).range(0, 1)
        .field("standingHeight", &PlayerWalker::standingHeight).positive(10)
        .field("crouchHeight", &PlayerWalker::crouchHeight).positive(10)
        .field("proneHeight", &PlayerWalker::proneHeight).positive(10)
        .field("eyeBelowTop", &PlayerWalker::eyeBelowTop).range(0, 10)
        .field("leanDistance", &PlayerWalker::leanDistance).range(0, 10)
        .field("leanSpeed", &PlayerWalker::leanSpeed).range(0, 100)
        .field("groundProbe", &PlayerWalker::groundProbe).range(0, 10)
        .field("groundedTimeout", &PlayerWalker::groundedTimeout).range(0, 60)
        .field("maxVerticalSpeed", &PlayerWalker::maxVerticalSpeed).range(0, 1000)
        // State, registered so that session scripts and tools can read it.
        .field("leanAmt", &PlayerWalker::leanAmt).range(-10, 10)
        .field("dropTime", &PlayerWalker::dropTime).range(-86400, 86400)
        .field("sprintActive", &PlayerWalker::sprintActive)
        .field("crouched", &PlayerWalker::crouched)
        .field("prone", &PlayerWalker::prone)
        .field("grounded", &PlayerWalker::grounded)
        .field("lastFootstepTime", &PlayerWalker::lastFootstepTime).range(-86400, 86400)
        .field("swimming", &PlayerWalker::swimming)
        .field("jumpTime", &PlayerWalker::jumpTime).range(-86400, 86400)
        .field("jumping", &PlayerWalker::jumping)
        .field("climbing", &PlayerWalker::climbing);
}

// Looks below the player for an input controller before looking above, and leaves parts that are
// already set alone.
void PlayerWalker::findParts() {
    SceneObject& o = object();
    if (!capsule) capsule = o.get<CapsuleCollider>();
    if (!rigidbody) rigidbody = o.get<Body>();
    if (!inputController) inputController = o.getInChild<InputController>(true);
    if (!inputController) inputController = o.getInParent<InputController>(true);
}

void PlayerWalker::onEnabled() { findParts(); }

void PlayerWalker::onFirstFrame() {
    findParts();
    // Starts the grounded timeout from now. Left at 0, a walker that begins at game time 60 would
    // look as if it had gone 60 seconds without a footing.
    lastFootstepTime = float(engine().gameTime());
    applyHeight();
}

float PlayerWalker::capsuleHeight() const { return capsule ? capsule->height : standingHeight; }

// The order is the priority: swimming overrides any stance, and a stance overrides sprinting.
float PlayerWalker::currentSpeed() const {
    if (swimming) return swimSpeed;
    if (prone) return proneSpeed;
    if (crouched) return crouchSpeed;
    return sprintActive ? sprintSpeed : walkSpeed;
}

void PlayerWalker::enterWater() {
    // Counts overlapping volumes, and only the first one starts the swim. After two entries, one
    // exit leaves the count at 1 and the player still swimming.
    if (waterVolumes_++ > 0) return;
    swimming = true;
    crouched = prone = false;
    jumping = false;
}

void PlayerWalker::leaveWater() {
    // The check for 0 keeps an exit without a matching entry from driving the count negative.
    if (waterVolumes_ == 0 || --waterVolumes_ > 0) return;
    swimming = false;
    lastFootstepTime = float(engine().gameTime());  // leaving the water counts as a footing
}

void PlayerWalker::enterClimb(ClimbZone& zone) { climbZone_ = &zone; }

void PlayerWalker::leaveClimb(const ClimbZone& zone) {
    // With overlapping zones the last one entered counts: after entering A and then B, leaving A
    // must not end the climb on B. Gravity is not touched here; the next climbStep finds no zone
    // and gives it back.
    if (climbZone_.get() != &zone) return;
    climbZone_ = nullptr;
    climbing = false;
}

bool PlayerWalker::climbStep(Body& b) {
    ClimbZone* zone = climbZone_.get();
    const InputController* in = input();
    climbing = zone && zone->open() && in && in->moveY > 0.f && !swimming && !prone;
    if (!climbing) {
        // Gravity is restored only if the climb took it, so a body whose gravity was switched off
        // elsewhere stays that way.
        if (climbHeldGravity_) b.useGravity = true;  // let go of the face: the player drops
        climbHeldGravity_ = false;
        return false;
    }
    b.useGravity = false;
    climbHeldGravity_ = true;
    // The placement is at the capsule's centre, so the feet are half a height below it. With
    // height 2, radius 0.4 and a top at 3, the step over the edge comes at a centre height of 3.6.
    const float halfHeight = capsuleHeight() * 0.5f;
    const float radius = capsule ? capsule->radius : 0.f;
    const Vec3 at = node().position();
    const float top = zone->top();
    // The rounded foot of the capsule leaves the volume before the feet reach its top: once the
    // foot's centre is level with the top, step on over the edge and stand there.
    if (at.y - halfHeight + radius >= top) {
        Vec3 fwd = node().forward();
        fwd.y = 0.f;
        fwd = fwd.normalized();
        // Puts the feet 0.05 above the top, clear of its surface: for a top at 3 and height 2 the
        // centre goes to 4.05.
        node().setPosition(Vec3{at.x, top + halfHeight + 0.05f, at.z} + fwd * zone->stepOver);
        b.setVelocity(Vec3{});
        b.useGravity = true;
        climbHeldGravity_ = false;
        climbing = false;
        grounded = true;
        lastFootstepTime = float(engine().gameTime());
        // Forgetting the zone stops the next step from climbing again while the player still
        // overlaps it; a new enterClimb call is needed first.
        climbZone_ = nullptr;
        return true;
    }
    b.setVelocity(Vec3{0.f, zone->climbSpeed, 0.f});
    return true;
}

void PlayerWalker::updateStance() {
    InputController* in = input();
    if (!in || swimming) return;
    // Each press toggles its own stance and clears the other, so crouched and prone are never both
    // set here. If both are pressed in one frame, prone is handled last and wins.
    if (in->crouchPress) {
        crouched = !crouched;
        prone = false;
    }
    if (in->pronePress) {
        prone = !prone;
        crouched = false;
    }
}

void PlayerWalker::updateLean(float dt) {
    InputController* in = input();
    float target = 0.f;
    // Holding both lean controls gives 1 - 1 = 0, so the player straightens up.
    if (in && !swimming && !sprintActive) target = (in->leanRightHold ? 1.f : 0.f) - (in->leanLeftHold ? 1.f : 0.f);
    // At a lean speed of 4, going from upright to full lean takes a quarter of a second.
    leanAmt = moveTowardsf(leanAmt, target, leanSpeed * dt);
}

void PlayerWalker::jumpCheck() {
    InputController* in = input();
    Body* b = body();
    // grounded outlasts the last footing by groundedTimeout, so a jump still works just after
    // walking off an edge.
    if (!in || !b || swimming || !in->jumpPress || !grounded) return;
    const float now = float(engine().gameTime());
    // The flag also lingers after take-off. With the defaults, the 0.35 delay is longer than the
    // 0.3 timeout, which normally rules out a second jump in the air.
    if (now - jumpTime < jumpDelay) return;
    if (crouched || prone) {  // the jump control stands the player up first
        crouched = prone = false;
        // jumpTime is left alone, so the next press can jump without waiting.
        return;
    }
    Vec3 v = b->velocity();
    // Replaces the vertical speed instead of adding to it, so take-off speed is the same on a
    // slope or bump; horizontal speed carries over.
    v.y = jumpSpeed;
    b->setVelocity(v);
    jumpTime = now;
    jumping = true;  // the grounded flag goes by the footstep timeout, as for any other take-off
}

void PlayerWalker::onFrame() {
    InputController* in = input();
    if (in) in->poll();
    const float dt = engine().deltaTime();

    updateStance();
    // Must follow updateStance, so that crouching ends a sprint in the same frame, and precede
    // updateLean, which allows no lean while sprinting.
    sprintActive = in && in->sprintHold && in->moveY > 0.f && grounded && !crouched && !prone && !swimming;
    updateLean(dt);
    jumpCheck();
    KitHooks::of(engine()).flight(*this);

    // The wanted velocity, in the plane of the player's facing.
    Vec3 fwd = node().forward(), right = node().right();
    // Flattened and then normalized, so a tilted body does not lose walking speed.
    fwd.y = right.y = 0.f;
    fwd = fwd.normalized();
    right = right.normalized();
    Vec3 dir = in ? right * in->moveX + fwd * in->moveY : Vec3{};
    // Only lengths above 1 are cut: a diagonal (1, 1) would otherwise be about 1.41 times as fast,
    // while a half-pressed stick keeps its half speed.
    if (dir.sqrLength() > 1.f) dir = dir.normalized();
    wish_ = dir * currentSpeed();
    // Without the jump control the vertical part is 0, and since the physics step copies the whole
    // vector while swimming, the swimmer holds depth.
    if (swimming && in) wish_.y = in->jumpHold ? swimSpeed : 0.f;  // the jump control swims up

    applyHeight();
    KitHooks::of(engine()).walkerUpdateEnd(*this);
}

bool PlayerWalker::probeGround() const {
    const Physics* physics = engine().service<Physics>();
    if (!physics) return false;
    // The ray starts at the capsule's centre, so it must cover half the height before the probe
    // distance counts: 1 + 0.15 for a height of 2.
    const float reach = capsuleHeight() * 0.5f + groundProbe;
    const Placement& self = node();
    for (const RayHit& hit : physics->raycastAll(self.position(), Vec3::down(), reach)) {
        if (!hit.collider || hit.collider->isTrigger) continue;
        // The player's own colliders lie along this ray and would otherwise always count as
        // ground.
        if (hit.collider->object().node().isChildOf(self) || &hit.collider->object() == &object()) continue;
        return true;
    }
    return false;
}

void PlayerWalker::onFixedStep() {
    Body* b = body();
    const float now = float(engine().gameTime());
    // Shortly after a jump the feet are still near the ground: do not take that for a landing.
    const bool rising = jumping && now - jumpTime < 0.2f;
    // Losing the ground does not clear the flag at once; it holds until the timeout passes and the
    // game's hook agrees, so small gaps and steps do not interrupt walking.
    if (!rising && probeGround()) {
        grounded = true;
        jumping = false;
        lastFootstepTime = now;
    } else if (!swimming && now - lastFootstepTime > groundedTimeout &&
               KitHooks::of(engine()).groundedTimeoutApplies(*this)) {
        grounded = false;
    }
    // Comes after the ground check, so the grounded state stays current even while a kinematic
    // body is not being steered.
    if (!b || b->isKinematic) return;

    // The capsule stays upright, turned only by the look controller's yaw: tilt from contacts is
    // undone and the spin they gave is dropped (a sleeping body has no velocity; setting the new one
    // below wakes it).
    const Vec3 euler = node().eulerAngles();
    if (euler.x != 0.f || euler.z != 0.f) node().setRotation(Quat::euler(0.f, euler.y, 0.f));
    // A climb sets its own velocity, so the steering and the vertical limit below are skipped for
    // that step.
    if (climbStep(*b)) return;
    Vec3 v = b->velocity();
    // The velocity must be read before this line, because putting the body to sleep clears it.
    b->setSleeping(true);
    if (swimming) {
        v = wish_;
    } else {
        // On the ground the wanted velocity applies in full. In the air each step closes a share
        // of the gap: at 0.25, a speed of 4 with no input falls to 3, then 2.25. The vertical
        // speed is left to gravity and jumps.
        const float control = grounded ? 1.f : airControl;
        v.x = lerpf(v.x, wish_.x, control);
        v.z = lerpf(v.z, wish_.z, control);
    }
    // A jumpSpeed set above this limit is cut down to it on the next step.
    v.y = std::clamp(v.y, -maxVerticalSpeed, maxVerticalSpeed);
    b->setVelocity(v);
}

void PlayerWalker::applyHeight() {
    const float h = prone ? proneHeight : crouched ? crouchHeight : standingHeight;
    // appliedHeight_ starts at -1, so the first call writes the height; later calls touch the
    // capsule only when the stance changes.
    if (capsule && h != appliedHeight_) {
        capsule->height = h;
        capsule->radius = std::min(capsule->radius, h * 0.5f);
    }
    appliedHeight_ = h;
    // Written on every call, since the lean changes between stance changes. The eye sits 0.85
    // above the centre when standing (1 - 0.15) and 0.15 above it when prone (0.3 - 0.15).
    if (SceneObject* pivot = leanPivot.get())
        pivot->node().setLocalPosition(Vec3{leanAmt * leanDistance, h * 0.5f - eyeBelowTop, 0.f});
}

// Clears the wanted velocity so that wishVelocity() does not go on reporting old movement.
// Crouched and prone are kept, so a walker enabled again resumes its stance.
void PlayerWalker::onDisabled() {
    wish_ = Vec3{};
    sprintActive = false;
    climbing = false;
}

}  // namespace vm
