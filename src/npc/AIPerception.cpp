// The NPC agent's senses: the sight test (with the hearing of gunfire), the search step, the
// registry's target choice, and the sight overlay.
#include "npc/AI.h"

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Scheduler.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/kit/npc/TargetRegistry.h"
#include "platform/nav/NavAgent.h"
#include "platform/physics/Collider.h"

namespace vm {

namespace {
constexpr float kAlertSeconds = 6.f;
constexpr float kHeardShotSeconds = 2.f;
constexpr float kAfterDropSeconds = 2.5f;
constexpr float kLeanThreshold = 0.1f;
constexpr float kLeanMinDistance = 2.f;
// Both vectors have length 1, so this is the cosine of about 117 degrees: anything further round
// than that from the forward direction is behind.
constexpr float kBehindDot = -0.45f;
}  // namespace

// ---- points and roles -----------------------------------------------------------------------------

Vec3 AI::eyePoint() const { return node().position() + upVec * eyeHeight; }

SceneObject* AI::leanPivot() const {
    const PlayerWalker* w = FPSWalker.get();
    return w ? w->leanPivot.get() : nullptr;
}

bool AI::targetIsPlayer() const { return target && target.get() == playerTransform.get(); }

bool AI::targetIsLeanPivot() const {
    const SceneObject* pivot = leanPivot();
    return target && pivot && target.get() == pivot;
}

bool AI::targetNpcEnabled() const {
    const AI* npc = TargetAIComponent.get();
    return npc && npc->enabled();
}

// A quarter of the capsule height, so a capsule 2 high gives 0.5, and the aim sinks when the
// capsule gets shorter.
float AI::playerAimHeight() const {
    const PlayerWalker* w = FPSWalker.get();
    return w ? w->capsuleHeight() * 0.25f : 0.f;
}

// Without a target it returns the last seen point, so callers always get something to aim at. For
// the lean pivot targetEyeHeight is set to 0, which aims at the pivot itself.
Vec3 AI::targetAimPoint() const {
    const SceneObject* t = target.get();
    if (!t) return lastVisibleTargetPosition;
    return t->node().position() + t->node().up() * targetEyeHeight;
}

// Colliders may sit on child nodes, so a hit anywhere below the root counts as a hit on it. A null
// root matches nothing.
bool AI::isOnOrBelow(const Placement& n, const SceneObject* root) const {
    if (!root) return false;
    const Placement& r = root->node();
    return &n == &r || n.isChildOf(r);
}

// ---- the sight test -------------------------------------------------------------------------------

void AI::CanSeeTarget() {
    // The test in one go, with the ray cast at once. look() has the same begin and end but can
    // wait for a batched ray in between.
    if (sightBegin()) sightNow();
}

void AI::sightNow() {
    if (const Physics* physics = engine().service<Physics>())
        physics->raycastAll(eyePoint(), targetDirection, hits, targetDistance, searchMask);
    else
        hits.clear();
    // An empty hit list reads as a clear line, so without physics a target in range counts as seen
    // unless it is in the blind spot.
    sightEnd();
}

AI::Look AI::look() { return Look{*this}; }

// True means the awaiting routine goes on without being parked: either sightBegin settled the
// result without a ray, or no batch is open and the ray was cast right here.
bool AI::Look::await_ready() {
    if (!ai.sightBegin()) return true;
    const Physics* physics = ai.engine().service<Physics>();
    if (physics && physics->batchOpen()) return false;
    ai.sightNow();
    return true;
}

void AI::Look::await_suspend(Routine::Handle h) {
    Scheduler* scheduler = h.promise().scheduler;
    // Parked before the ray is queued, because the callback needs this ticket to wake the routine.
    const Scheduler::Parked parked = scheduler->park(h.promise().slot);
    // Kept only to be compared in await_resume, which tells from it whether the hits still belong
    // to the present target.
    ai.sightTarget_ = ai.target.get();
    waited = true;
    // The service is not checked again, since await_ready returns false only when there is one.
    ai.engine().service<Physics>()->castInBatch(
        {ai.eyePoint(), ai.targetDirection, ai.targetDistance, ai.searchMask, true},
        [self = Ref<AI>(&ai), scheduler, parked](const std::vector<RayHit>& found) {
            // The NPC may be gone when the hits arrive, hence the Ref instead of a plain pointer.
            // The routine's slot is unparked in either case.
            if (AI* a = self.get()) a->hits = found;
            scheduler->unpark(parked);
        });
}

void AI::Look::await_resume() {
    // Nothing was queued, so sightBegin or sightNow has already written the result, and running
    // sightEnd here would judge old hits.
    if (!waited) return;
    // Something that ran before the hits came (a shot that struck this NPC) gave it another target:
    // the test is made again for that one.
    if (ai.target.get() != ai.sightTarget_) ai.CanSeeTarget();
    else ai.sightEnd();
}

// Picks the target to test and prepares the ray. True means a ray is needed and sightEnd must
// follow; on false there is nothing to cast and the flags are to be used as they stand.
bool AI::sightBegin() {
    const float t = now();
    // Warm-up: the first second after the spawn routine finished changes nothing.
    if (t < spawnTime + 1.f) return false;

    // Lost target.
    if ((TargetAIComponent && !TargetAIComponent->enabled()) || (target && !target->activeInHierarchy())) {
        target = nullptr;
        TargetAIComponent = nullptr;
        targetVisible = false;
        heardTarget = false;
        return false;
    }

    // Player awareness.
    const PlayerWalker* walker = FPSWalker.get();
    const SceneObject* player = playerTransform.get();
    // Faction 1 takes no notice of the player until playerAttacked is set.
    if ((factionNum != 1 || playerAttacked) && walker && walker->capsule && player) {
        const Vec3 eye = eyePoint();
        const float d = distance(eye, player->node().position() + upVec * playerAimHeight());
        // Newly heard gunfire ends this test without a ray and leaves targetVisible as it was.
        // With heardPlayer now set, later passes go on to the sight test.
        if (!heardPlayer && !huntPlayer && hearsGunfire(d)) return false;
        if (huntPlayer) {
            targetEyeHeight = playerAimHeight();
            target = playerTransform;
        }
        if (d < attackRangeAmt) {
            const float lean = std::fabs(walker->leanAmt);
            // Only an alerted NPC aims at the lean pivot. At distance 5 and a lean of 0.3 the
            // target changes from the player to the pivot, and back again once the lean drops
            // below 0.1 or the distance below 2.
            if (d > kLeanMinDistance && lean > kLeanThreshold && targetIsPlayer() &&
                (t < attackedTime + kAlertSeconds || heardPlayer)) {
                targetEyeHeight = 0.f;
                target = leanPivot();
            }
            if ((d < kLeanMinDistance || lean < kLeanThreshold) && targetIsLeanPivot()) {
                targetEyeHeight = playerAimHeight();
                target = playerTransform;
            }
        }
    }

    // Only the player, the lean pivot or an enabled NPC can be seen. The other cases clear
    // targetVisible, so an old sighting does not linger.
    if (!(targetIsPlayer() || targetIsLeanPivot() || (targetNpcEnabled() && target))) {
        targetVisible = false;
        return false;
    }
    return sightRayBegin();
}

// Besides answering, this makes the player the target and raises the alert, so call it only when a
// positive answer is meant to be acted on.
bool AI::hearsGunfire(float d) {
    const float t = now();
    const PlayerWalker* walker = FPSWalker.get();
    // An NPC busy with another NPC does not listen for the player, and shots are ignored for 2.5 s
    // after dropTime.
    if (!(t > walker->dropTime + kAfterDropSeconds && d < listenRange && (!target || targetIsPlayer() || targetIsLeanPivot())))
        return false;
    const WeaponInventory* inventory = PlayerWeaponsComponent.get();
    WeaponUnit* unit = inventory ? inventory->currentUnit() : nullptr;
    if (!unit) return false;
    WeaponBehaviorComponent = unit;
    // A burst that began at 30 s can be heard until 32 s, unless the weapon is silent.
    if (!(unit->shootStartTime + kHeardShotSeconds > t && !unit->silentShots)) return false;
    if (targetIsLeanPivot()) {
        targetEyeHeight = 0.f;
        pursueTarget = true;
    } else {
        targetEyeHeight = playerAimHeight();
        target = playerTransform;
    }
    // Keeps the NPC searching for six seconds even if it never gets to see the player.
    timeout = t + kAlertSeconds;
    heardPlayer = true;
    return true;
}

// Stores direction and length for both the cast and the blind spot test in sightEnd. Beyond
// attackRangeAmt no ray is cast and the target counts as hidden.
bool AI::sightRayBegin() {
    const Vec3 eye = eyePoint();
    const Vec3 aim = targetAimPoint();
    targetPos = aim;
    targetDistance = distance(aim, eye);
    targetDirection = (aim - eye).normalized();
    if (targetDistance > attackRangeAmt) {
        sightBlocked = true;
        targetVisible = false;
        return false;
    }
    return true;
}

void AI::sightEnd() {
    const float t = now();
    sightBlocked = false;

    // The blind spot behind a calm NPC.
    if (!huntPlayer && timeout < t && t > attackedTime + kAlertSeconds && targetIsPlayer() && !heardPlayer) {
        const PlayerWalker* walker = FPSWalker.get();
        // A sprinting player is noticed even from behind. An NPC that is hunting, alert, recently
        // attacked or has heard the player has no blind spot at all.
        if (!(walker && walker->sprintActive) && dot(targetDirection, node().forward()) < kBehindDot) {
            sightBlocked = true;
            playerIsBehind = true;
            targetVisible = false;
            return;
        }
    }
    playerIsBehind = false;

    const SceneObject* targetObject = target.get();
    const PlayerWalker* walker = FPSWalker.get();
    const Collider* body = walker ? walker->capsule.get() : nullptr;
    const Collider* leanBody = walker ? walker->leanCol.get() : nullptr;
    bool seen = true;
    // The first hit that matters decides: a foreign collider blocks, one of the target's ends the
    // walk as seen. This holds only if the hits come nearest first.
    for (const RayHit& hit : hits) {
        if (!hit.collider) continue;
        const Placement& n = hit.collider->object().node();
        const bool onTarget = isOnOrBelow(n, targetObject);
        // The ray starts inside the NPC's own body, so its own colliders must not count as an
        // obstacle.
        if (!onTarget && !isOnOrBelow(n, &object())) {
            seen = false;
            break;
        }
        // A friendly NPC does not see (or shoot) through the player.
        if (!playerAttacked && factionNum == 1 && (hit.collider == body || hit.collider == leanBody)) {
            seen = false;
            break;
        }
        if (onTarget) {
            attackHit = hit;
            break;
        }
    }

    if (seen) {
        // Tells the attack and turn routines to follow the lean pivot from now on instead of the
        // body.
        pursueTarget = targetIsLeanPivot();
        targetVisible = true;
        return;
    }

    sightBlocked = true;
    const AI* npc = TargetAIComponent.get();
    // A hidden NPC target gives itself away by firing: its attackTime stays in the future for two
    // seconds after a shot. Within listenRange that renews the alert, so the search goes on.
    if (npc && !huntPlayer && npc->attackTime > t && targetObject &&
        distance(node().position(), targetObject->node().position()) < listenRange) {
        timeout = t + kAlertSeconds;
        heardTarget = true;
    }
    targetVisible = false;
    return;
}

// ---- search ---------------------------------------------------------------------------------------

void AI::SearchTarget(Vec3 /*position*/) {
    // Heads for where the target is now, not for the point passed in, and does nothing during a
    // shot. Hunters are left out because AttackTarget sends them to the player itself.
    if (!attackFinished) return;
    if (targetIsPlayer() || targetIsLeanPivot() || targetNpcEnabled()) {
        if (huntPlayer) return;
        const SceneObject* t = target ? target.get() : (TargetAIComponent ? &TargetAIComponent->object() : nullptr);
        if (!t) return;
        speedAmt = runSpeed;
        TravelToPoint(t->node().position());
        return;
    }
    // With nothing left to look for, the zero timeout makes AttackTarget give up at its next pass
    // without sight.
    timeout = 0.f;
    damaged = false;
}

void AI::searchRegistry() {
    // Passes the current attackRangeAmt, so an NPC attacked a moment ago also looks for targets
    // farther away.
    if (TargetRegistry* registry = NPCRegistryComponent.get())
        registry->FindClosestTarget(&object(), this, node().position(), attackRangeAmt, factionNum);
}

// ---- overlay --------------------------------------------------------------------------------------

SightOverlay AI::debugOverlay() const {
    SightOverlay o;
    if (!drawDebugGizmos) return o;
    const Placement& n = node();
    const Vec3 pos = n.position();
    const Vec3 eye = pos + Vec3{0.f, eyeHeight, 0.f};
    o.spheres.push_back({pos, 0.2f, SightOverlay::kYellow});
    o.spheres.push_back({eye, 0.2f, Color::red()});

    // Red when something other than the target (or the NPC itself) lies on the line: the last seen
    // point is inside the target's body, so the target's own colliders would always count.
    bool blocked = false;
    if (const Physics* physics = engine().service<Physics>()) {
        const Vec3 toTarget = lastVisibleTargetPosition - eye;
        const float length = toTarget.length();
        const auto rootOf = [](const Placement* p) {
            while (p->parent()) p = p->parent();
            return p;
        };
        const Placement* targetRoot = target ? rootOf(&target->node()) : nullptr;
        const Placement* ownRoot = rootOf(&n);
        // A zero length has no direction, and dividing by it would spoil the ray.
        if (length > 0.f)
            for (const RayHit& h : physics->raycastAll(eye, toTarget / length, length)) {
                const Placement* hitRoot = rootOf(&h.collider->node());
                if (hitRoot != targetRoot && hitRoot != ownRoot) {
                    blocked = true;
                    break;
                }
            }
    }
    const Color sightColor = blocked ? Color::red() : Color::green();
    o.lines.push_back({eye, lastVisibleTargetPosition, sightColor});
    o.spheres.push_back({lastVisibleTargetPosition, 0.2f, sightColor});

    // Yellow leads to where the target is now, the red or green line to where it was last seen;
    // the gap between them shows how stale that point is.
    if (target) o.lines.push_back({eye, targetAimPoint(), SightOverlay::kYellow});
    o.spheres.push_back({eye + n.forward() * 0.6f, 0.2f, Color::green()});
    const float side = agent ? agent->radius : 0.f;
    o.spheres.push_back({eye - n.right() * side, 0.2f, SightOverlay::kBlue});
    o.spheres.push_back({eye + n.right() * side, 0.2f, SightOverlay::kBlue});
    return o;
}

}  // namespace vm
