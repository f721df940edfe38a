// The NPC agent's movement: the sense, stop and follow steps, the watch and patrol routines, travel
// orders, waypoints, turns, the model's yaw and footsteps.
#include "npc/AI.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/npc/PatrolRoute.h"
#include "platform/nav/NavAgent.h"
#include "platform/physics/Collider.h"

namespace vm {

namespace {
constexpr double kPassSeconds = 0.3;
constexpr float kAttackedSeconds = 6.f;
constexpr float kAttackedRangeFactor = 6.f;
// Keeps a follower from flicking between run and walk when the player hovers around the running
// distance.
constexpr float kKeepRunningSeconds = 2.f;
constexpr float kModelYawDegreesPerSecond = 180.f;

/// What one pass of a turn works from: the rotation now, the way to the aim on the ground and the
/// share of the turn to take.
struct TurnInputs {
    Quat now;
    float dx = 0.f, dz = 0.f, step = 0.f;
};

/// Bit for bit, so that a pass is skipped only where its arithmetic would repeat exactly.
bool sameBits(const TurnInputs& a, const TurnInputs& b) {
    // Unlike ==, comparing the bits tells 0 from -0 and finds a NaN equal to itself.
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    return bits(a.now.x) == bits(b.now.x) && bits(a.now.y) == bits(b.now.y) && bits(a.now.z) == bits(b.now.z) &&
           bits(a.now.w) == bits(b.now.w) && bits(a.dx) == bits(b.dx) && bits(a.dz) == bits(b.dz) &&
           bits(a.step) == bits(b.step);
}
}  // namespace

// ---- steps shared by the passes -------------------------------------------------------------------

void AI::senseStep() {
    // With an attackRange of 20, the NPC senses up to 120 for six seconds after attackedTime, then
    // falls back to 20.
    attackRangeAmt = now() < attackedTime + kAttackedSeconds ? attackRange * kAttackedRangeFactor : attackRange;

    const SceneObject* player = playerObj.get();
    const PlayerWalker* walker = FPSWalker.get();
    // Tried on each pass until the player is active and has a capsule, then done once:
    // collisionState stops it from repeating.
    if (player && player->activeInHierarchy() && !collisionState && walker && walker->capsule) {
        if (Physics* physics = engine().service<Physics>()) {
            for (const Ref<Collider>& c : colliders)
                if (Collider* mine = c.get()) physics->ignoreCollision(*mine, *walker->capsule);
        }
        collisionState = true;
    }

}

// A heard noise counts without a target, while sight counts only together with one, since
// targetVisible can outlive the target it was set for.
bool AI::sensedSomething() const { return (target && targetVisible) || heardPlayer || heardTarget; }

void AI::stopAgent() {
    if (NavAgent* nav = agent.get(); nav && nav->isActiveAndEnabled()) nav->setStopped(true);
}

void AI::stopStep() {
    speedAmt = 0.f;
    stopAgent();
    SetSpeed(0.f);
    // The idle pose waits until the shot has ended and attackTime has passed, otherwise a stop
    // right after firing would cut the shot pose short.
    if (attackFinished && attackTime < now()) {
        setAnimState(0);
        playLegacy("Idle");
    }
}

void AI::followStep(bool initializeAnimBeforeTravel) {
    // Three bands by distance. With pickNextDestDist 2.5, the NPC runs beyond 5, stops within 2.5,
    // and in between walks only once two seconds have passed since it last had to run. Until then
    // speedAmt keeps its former value.
    const SceneObject* player = playerObj.get();
    if (!player) return;
    const Vec3 p = player->node().position();
    const float d = distance(p, node().position());
    if (d > pickNextDestDist) {
        if (d > 2.f * pickNextDestDist) {
            speedAmt = runSpeed;
            lastRunTime = now();
        } else if (now() > lastRunTime + kKeepRunningSeconds) {
            speedAmt = walkSpeed;
        }
        if (initializeAnimBeforeTravel) InitializeAnim();
        TravelToPoint(p);
    } else {
        stopStep();
    }
}

// ---- watch ----------------------------------------------------------------------------------------

Routine AI::StandWatch() {
    // A pass senses, looks, fights if there is cause, and only then walks home or follows. Each
    // routine that takes over from this one is started by name and not awaited, after which this
    // one ends, so a single routine steers the NPC.
    for (;;) {
        if (huntPlayer) {
            startNamed("SpawnNPC", SpawnNPC());
            co_return;
        }
        // Must come before the look, which measures the target's distance against the
        // attackRangeAmt set here.
        senseStep();
        co_await look();
        // The registry is asked only when nothing is sensed, so it does not replace a target that
        // is in sight. What it picks is tested by the look of a later pass.
        if (sensedSomething()) co_await startNamed("AttackTarget", AttackTarget());
        else searchRegistry();

        // Holds position for two seconds after a shot, the time Shoot() puts into attackTime.
        if (attackTime < now()) {
            const float fromHome = distance(startPosition, node().position());
            // Home wins unless the NPC follows without an order: an ordered run is finished first,
            // even by a follower.
            if (!followPlayer || orderedMove) {
                if (fromHome > pickNextDestDist) {
                    // Only an ordered move is run; a plain return home, for example after a fight,
                    // is walked.
                    speedAmt = orderedMove ? runSpeed : walkSpeed;
                    InitializeAnim();
                    TravelToPoint(startPosition);
                } else {
                    stopStep();  // at home (also when ordered there while following)
                }
            } else {
                followStep(true);
            }
        }

        if (animInit) co_await NextFrame{};
        else co_await WaitSeconds{kPassSeconds};
    }
}

// ---- patrol ---------------------------------------------------------------------------------------

Routine AI::Patrol() {
    // Walks the route point by point with the same sensing as StandWatch, and turns into
    // StandWatch when the route or the point is gone or the patrol has reached its end.
    for (;;) {
        if (huntPlayer) {
            startNamed("SpawnNPC", SpawnNPC());
            co_return;
        }
        const PatrolRoute* route = waypointGroup.get();
        const SceneObject* point = curWayPoint.get();
        if (!point || !route) {
            startNamed("StandWatch", StandWatch());
            co_return;
        }
        const Vec3 p = point->node().position();
        const float d = distance(p, node().position());
        const int n = route->indexOf(point);
        const int last = route->count() - 1;

        if (patrolOnce && n == last) {
            if (d < pickNextDestDist) {
                speedAmt = 0.f;
                // The last point becomes home, so StandWatch holds the NPC there instead of
                // sending it back to where it started.
                startPosition = p;
                startNamed("StandWatch", StandWatch());
                co_return;
            }
        } else if (d < pickNextDestDist) {
            // Has to be caught before PickNextWaypoint, which would ask a one-point route for
            // waypoint -1.
            if (route->count() == 1) {
                speedAmt = 0.f;
                startPosition = p;
                startNamed("StandWatch", StandWatch());
                co_return;
            }
            // p still holds the point just reached, so this pass travels to that one and the new
            // point takes effect on the next pass.
            curWayPoint = PickNextWaypoint(curWayPoint.get(), n);
            // From its first reached point on, a spawned NPC walks, whatever walkOnPatrol said
            // before.
            if (spawned) walkOnPatrol = true;
        }

        senseStep();
        co_await look();
        if (sensedSomething()) {
            co_await startNamed("AttackTarget", AttackTarget());
        } else {
            searchRegistry();
            if (attackTime < now()) {
                // Following alone goes after the player. With both an order and following, or
                // neither, the NPC keeps to the route. An order alone makes it run to
                // startPosition and stand watch there.
                if (!orderedMove && followPlayer) {
                    followStep(false);
                } else if (!orderedMove || followPlayer) {
                    speedAmt = walkOnPatrol ? walkSpeed : runSpeed;
                    TravelToPoint(p);
                } else if (distance(startPosition, node().position()) > pickNextDestDist) {
                    speedAmt = runSpeed;
                    TravelToPoint(startPosition);
                } else {
                    stopStep();
                    startNamed("StandWatch", StandWatch());
                    co_return;
                }
            }
        }
        // Patrol keeps this pace even with animInit set, unlike the watch and attack loops.
        co_await WaitSeconds{kPassSeconds};
    }
}

// ---- travel and waypoints -------------------------------------------------------------------------

void AI::TravelToPoint(Vec3 position) {
    NavAgent* nav = agent.get();
    // An order given during a shot is dropped, not stored. That is enough because the passes give
    // their orders again and again.
    if (!attackFinished || !nav || !nav->isActiveAndEnabled()) return;
    nav->setDestination(position);
    nav->setStopped(false);
    // The speed is whatever the caller last put into speedAmt, so it must be set before the call.
    nav->speed = speedAmt;
    SetSpeed(speedAmt);
}

// Goes back and forth along the route, with countBackwards holding the direction. On four points
// the order is 0, 1, 2, 3, 2, 1, 0, 1. The choice rests on the number alone, and the route needs
// at least two points.
SceneObject* AI::PickNextWaypoint(SceneObject* /*currentWaypoint*/, int curWaypointNumber) {
    const PatrolRoute* route = waypointGroup.get();
    if (!route) return nullptr;
    const int n = curWaypointNumber;
    if (countBackwards) {
        if (n == 0) {
            countBackwards = false;
            return route->waypoint(1);
        }
        return route->waypoint(n - 1);
    }
    if (n >= route->count() - 1) {
        countBackwards = true;
        return route->waypoint(n - 1);
    }
    return route->waypoint(n + 1);
}

// ---- turning --------------------------------------------------------------------------------------

void AI::startTurn(Vec3 position, float rotationSpeed, float turnTimer, bool attacking) {
    // Two turns at once would both write the rotation, so the former one is stopped before the new
    // one starts.
    stopRoutine("RotateTowards");
    startNamed("RotateTowards", RotateTowards(position, rotationSpeed, turnTimer, attacking));
}

Routine AI::RotateTowards(Vec3 position, float rotationSpeed, float turnTimer, bool attacking) {
    Engine& e = engine();
    const double start = e.gameTime();
    SetSpeed(0.f);
    stopAgent();
    // The inputs of the last pass that left the rotation as it was: a pass with the very same ones
    // would leave it again, so it skips the arithmetic (most passes, once the NPC faces an aim that
    // stands still).
    TurnInputs still;
    bool haveStill = false;
    // Ends on game time and not on reaching the aim, so for the whole of turnTimer the NPC keeps
    // tracking an aim that moves.
    while (e.gameTime() < start + double(turnTimer) && !cancelRotate) {
        turning = true;
        if (pursueTarget) {
            if (const SceneObject* pivot = leanPivot()) position = pivot->node().position();
        } else if (target && attacking && (targetIsPlayer() || targetNpcEnabled())) {
            // Refreshed every frame, so the turn leads to where the target is now and not to where
            // it stood when the turn began.
            lastVisibleTargetPosition = targetAimPoint();
        } else {
            // The arithmetic below reads only lastVisibleTargetPosition, so a fixed aim has to be
            // written there too.
            lastVisibleTargetPosition = position;
        }
        Placement& own = node();
        const Vec3 here = own.position();
        const float dx = lastVisibleTargetPosition.x - here.x;
        const float dz = lastVisibleTargetPosition.z - here.z;
        if (dx == 0.f || dz == 0.f) break;
        // The step is a share of the angle still left, so the turn slows as it nears the aim. At
        // speed 20 a frame of 0.016 s takes 0.32 of it; a frame of 0.1 s would give 2 and is
        // capped at 1, which lands on the aim without overshooting.
        const TurnInputs in{own.rotation(), dx, dz, std::min(rotationSpeed * e.deltaTime(), 1.f)};
        if (!haveStill || !sameBits(in, still)) {
            // Only the yaw of the blend is kept, so the NPC stays upright.
            const Quat turned =
                Quat::euler(0.f, slerp(in.now, Quat::lookRotation({dx, 0.f, dz}), in.step).eulerAngles().y, 0.f);
            // Facing the aim already: writing the same rotation again would only make the physics
            // world move the NPC's colliders for nothing.
            haveStill = angleDeg(in.now, turned) <= 1e-3f;
            if (haveStill) still = in;
            else own.setRotation(turned);
        }
        co_await NextFrame{};
    }
    // Reached by each way out of the loop: a new turn may start, and a cancel is used up by the
    // turn it ended.
    turning = false;
    cancelRotate = false;
}

// ---- model yaw and footsteps ----------------------------------------------------------------------

Routine AI::UpdateModelYaw() {
    // Turns only the model below the NPC, so it does not disturb the body rotation written by
    // RotateTowards. A positive stepInterval stands for moving. At 180 degrees a second, a change
    // from 0 to 45 takes a quarter of a second.
    Engine& e = engine();
    for (;;) {
        const float wanted = stepInterval > 0.f ? movingYaw : idleYaw;
        yawAmt = moveTowardsf(yawAmt, wanted, kModelYawDegreesPerSecond * e.deltaTime());
        if (SceneObject* model = objectWithAnims.get()) model->node().setLocalRotation(Quat::euler(0.f, yawAmt, 0.f));
        co_await NextFrame{};
    }
}

// One random clip per stepInterval: 0.5 gives two steps a second. A changed interval counts only
// after the current wait has run out.
Routine AI::PlayFootSteps() {
    Engine& e = engine();
    for (;;) {
        if (const std::vector<const AudioClip*>& steps = sounds->footSteps; !steps.empty() && stepInterval > 0.f) {
            if (AudioSource* source = footstepsFx.get()) {
                source->pitch = 1.f;
                source->volume = footStepVol;
                source->playOneShot(steps[size_t(e.random().range(0, int(steps.size())))]);
            }
        }
        // With no interval the loop looks again each frame, so the first step sounds as soon as
        // the NPC moves; it also has to yield here or it would never give up control.
        if (stepInterval > 0.f) co_await WaitSeconds{stepInterval};
        else co_await NextFrame{};
    }
}

}  // namespace vm
