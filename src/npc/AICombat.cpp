// The NPC agent's combat and commands: the attack and shot routines, the follow/stay command with
// its joke, ordered moves and faction changes.
#include "npc/AI.h"

#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/kit/npc/NpcGun.h"
#include "platform/kit/npc/TargetRegistry.h"
#include "platform/nav/NavAgent.h"

namespace vm {

namespace {
// Pause between attack passes while animInit is false. With animInit set the loop runs once a
// frame instead, so nothing in a pass may count on a fixed time step.
constexpr double kPassSeconds = 0.3;
constexpr float kAlertSeconds = 6.f;
constexpr float kHoldAfterShotSeconds = 2.f;
// Width of the random part of the pause after a shot: Shoot() draws between shotDuration and
// shotDuration + 2.75 s.
constexpr float kShotPauseSpread = 2.75f;
constexpr float kAttackTurnSpeed = 20.f, kCommandTurnSpeed = 10.f, kTurnSeconds = 2.f;
constexpr float kCommandRepeatSeconds = 0.5f;
constexpr float kJokeGapSeconds = 0.5f;
}  // namespace

// ---- attack ---------------------------------------------------------------------------------------

Routine AI::AttackTarget() {
    // Each pass checks the target, moves, looks and perhaps shoots. StandWatch and Patrol await
    // this routine, so their own steps rest until one of the co_returns below hands control back.
    for (;;) {
        // The wait is a full second, not the rest of one: a fight that starts 0.4 s after the
        // scene load goes on at about 1.4 s.
        if (engine().timeSinceSceneLoad() < 1.0) co_await WaitSeconds{1.0};

        if (!target || (TargetAIComponent && !TargetAIComponent->enabled() && !huntPlayer)) {
            // sensedSomething() counts the heard flags even without a target, so leaving them set
            // would send the caller straight back in here on its next pass.
            damaged = heardPlayer = heardTarget = false;
            timeout = 0.f;
            TargetAIComponent = nullptr;
            co_return;
        }

        float t = now();
        tauntStep(t);

        // Taken once, before the hunt branch or the look can swap the target, so the range tests
        // further down work with the distance from the start of the pass.
        const float d = distance(node().position(), target->node().position());
        if (huntPlayer) {
            InitializeAnim();
            target = playerTransform;
            // Has to come before the travel order, because TravelToPoint hands speedAmt on to the
            // agent.
            speedAmt = runSpeed;
            if (const SceneObject* player = playerTransform.get()) TravelToPoint(player->node().position());
        } else {
            if (heardPlayer && (targetIsPlayer() || targetIsLeanPivot())) {
                InitializeAnim();
                speedAmt = runSpeed;
                SearchTarget(lastVisibleTargetPosition);
            }
            if (heardTarget) {
                InitializeAnim();
                speedAmt = runSpeed;
                SearchTarget(lastVisibleTargetPosition);
            }
            // attackRangeAmt is six times attackRange for a while after an attack on this NPC, so
            // a provoked NPC drops its target much later than a calm one.
            if (d > attackRangeAmt) {
                target = nullptr;
                speedAmt = walkSpeed;
                co_return;
            }
        }
        if (!target) {  // a hunter whose player is gone: the next pass ends it
            co_await WaitSeconds{kPassSeconds};
            continue;
        }

        if (pursueTarget) {
            // A leaning player is followed by the pivot's bare position, with no eye height added.
            if (const SceneObject* pivot = leanPivot()) lastVisibleTargetPosition = pivot->node().position();
        } else {
            lastVisibleTargetPosition = targetAimPoint();
        }

        co_await look();
        // The look may have parked this routine until its ray was answered, so the clock is read
        // again, and the target may be another one than before.
        t = now();

        if (targetVisible) {
            // Renewed on each pass with sight. If the target is last seen at 100 s, the NPC keeps
            // searching until 106 s before it gives up.
            timeout = t + kAlertSeconds;
            if (d > shootRange) {
                if (!huntPlayer) SearchTarget(lastVisibleTargetPosition);
            } else {
                // A turn already under way is left to run, since with the attacking flag it tracks
                // the moving target by itself.
                if (!turning) startTurn(lastVisibleTargetPosition, kAttackTurnSpeed, kTurnSeconds, true);
                speedAmt = 0.f;
                SetSpeed(0.f);
                if (NavAgent* nav = agent.get()) nav->speed = 0.f;
            }
            InitializeAnim();
            speedAmt = runSpeed;

            const bool aimed = facesAimWithinShootAngle();
            if (d < shootRange && aimed) {
                if (attackFinished) {
                    // Awaited, so the loop neither moves nor looks again until the shot and the
                    // pause after it are over.
                    co_await startNamed("Shoot", Shoot());
                } else {
                    speedAmt = 0.f;
                    SetSpeed(0.f);
                    stopAgent();
                }
            }
        } else if (!huntPlayer && attackFinished) {
            // Out of sight but still alert: run for the target until the timeout passes. Hunters
            // skip this whole branch and so never give up here.
            if (timeout > t) {
                InitializeAnim();
                speedAmt = runSpeed;
                SetSpeed(runSpeed);
                SearchTarget(lastVisibleTargetPosition);
            } else {
                // Clearing alertTaunt lets tauntStep play an alert line again at the next fight.
                heardPlayer = heardTarget = alertTaunt = false;
                speedAmt = 0.f;
                SetSpeed(0.f);
                stopAgent();
                target = nullptr;
                co_return;
            }
        }

        if (animInit) co_await NextFrame{};
        else co_await WaitSeconds{kPassSeconds};
    }
}

// The alert line comes first: while alertTaunt is false and there are alert clips, random taunts
// are held back. The alert also sets lastTauntTime, so the first taunt waits at least tauntDelay
// after it. Without alert clips, taunts need no alert before them.
void AI::tauntStep(float t) {
    Random& rnd = engine().random();
    const std::vector<const AudioClip*>& taunts = sounds->tauntSnds;
    const std::vector<const AudioClip*>& alerts = sounds->alertSnds;
    if (t > lastTauntTime + tauntDelay && rnd.value() < tauntChance && (alertTaunt || alerts.empty()) &&
        !taunts.empty()) {
        playVoice(taunts[size_t(rnd.range(0, int(taunts.size())))], &tauntVol);
        lastTauntTime = t;
    }
    if (!alertTaunt && !alerts.empty()) {
        playVoice(alerts[size_t(rnd.range(0, int(alerts.size())))], &alertVol);
        lastTauntTime = t;
        alertTaunt = true;
    }
}

// Compares directions with the aim's height flattened out, so with a level forward a target
// straight ahead but far above still gives an angle of 0 and counts as faced.
bool AI::facesAimWithinShootAngle() const {
    const Vec3 eye = node().position() + node().up() * eyeHeight;
    const Vec3 flat{lastVisibleTargetPosition.x - eye.x, 0.f, lastVisibleTargetPosition.z - eye.z};
    return angleDeg(node().forward(), flat) < shootAngle;
}

// While attackFinished is false, TravelToPoint and SearchTarget do nothing, which keeps the NPC
// planted for the shot. With delayShootTime 0.35 and shotDuration 0, the gun fires after 0.35 s
// and the routine ends 0.35 to 3.1 s later.
Routine AI::Shoot() {
    // Leaves before attackFinished is cleared, as only the end of this routine sets it back here.
    if (stop) co_return;  // frozen
    attackFinished = false;
    speedAmt = 0.f;
    SetSpeed(0.f);
    stopAgent();
    setAnimState(3);
    if (Animator* a = AnimatorComponent.get()) a->setTrigger("Attack");
    playLegacy("Attack");

    co_await WaitSeconds{delayShootTime};

    if (NpcGun* gun = NPCAttackComponent.get()) gun->Fire();
    if (cancelAttackTaunt)
        if (AudioSource* v = vocalFx.get()) v->stop();
    // Lies two seconds ahead on purpose: until then the watch and patrol passes do not move the
    // NPC, stopStep keeps the pose, and an NPC that has this one as its target can hear the shot
    // in sightEnd.
    attackTime = now() + kHoldAfterShotSeconds;

    co_await WaitSeconds{delayShootTime + engine().random().range(shotDuration, shotDuration + kShotPauseSpread)};

    attackFinished = true;
    setAnimState(3);
    playLegacy("Idle");
}

// ---- commands -------------------------------------------------------------------------------------

bool AI::jokeIsPlaying() const { return sounds->jokeFx && !(jokePlaying + float(sounds->jokeFx->length) < now()); }

void AI::CommandNPC() {
    const float t = now();
    // A repeat within half a second does not toggle the order again, but it still reaches joke()
    // below, which counts such quick repeats.
    if (factionNum == 1 && followOnUse && t > commandedTime + kCommandRepeatSeconds) {
        orderedMove = false;
        // A cancel left over from GoToPosition would end the turn started below before its first
        // step.
        cancelRotate = false;
        commandedTime = t;
        // The turn is not an attacking one, so it aims at the spot where the player stands now and
        // does not track them.
        if (attackFinished && !turning)
            if (const SceneObject* player = playerObj.get())
                startTurn(player->node().position(), kCommandTurnSpeed, kTurnSeconds, false);
        Random& rnd = engine().random();
        const AISounds& s = *sounds;
        if (followPlayer) {
            if ((s.stayFx1 || s.stayFx2) && !jokeIsPlaying()) playVoice(rnd.value() > 0.5f ? s.stayFx1 : s.stayFx2);
            // Staying means making this spot the home that StandWatch returns to.
            startPosition = node().position();
            followPlayer = false;
        } else {
            if ((s.followFx1 || s.followFx2) && !jokeIsPlaying())
                playVoice(rnd.value() > 0.5f ? s.followFx1 : s.followFx2);
            followPlayer = true;
        }
    }
    joke();
}

// Counts calls that follow each other in under half a second. With jokeActivate 3, calls at 0,
// 0.2, 0.4 and 0.6 s raise the count to 4 and the last one plays the joke. A later call only
// resets the count and is not itself counted.
void AI::joke() {
    if (!sounds->jokeFx || factionNum != 1 || !followOnUse) return;
    const float t = now();
    if (jokeCount == 0) talkedTime = t;
    if (t < talkedTime + kJokeGapSeconds) {
        talkedTime = t;
        ++jokeCount;
        if (jokeCount <= jokeActivate) return;
        const AISounds& s = *sounds;
        const AudioClip* line = s.jokeFx;
        if (s.jokeFx2) line = engine().random().value() > 0.5f ? s.jokeFx : s.jokeFx2;
        playVoice(line);
        jokePlaying = t;
    }
    jokeCount = 0;
}

// Moves the home position, which the watch and patrol passes then head for. With runToPos the NPC
// runs there, and StandWatch puts the order above following. Without it a following NPC keeps
// following. The cancel ends a turn in progress.
void AI::GoToPosition(Vec3 position, bool runToPos) {
    startPosition = position;
    orderedMove = runToPos;
    cancelRotate = true;
}

void AI::ChangeFaction(int factionChange) {
    // The old target may belong to the new faction, so it is dropped. The registry is told last,
    // when factionNum already holds the new value.
    target = nullptr;
    factionNum = factionChange;
    if (TargetRegistry* registry = NPCRegistryComponent.get()) registry->factionChanged();
}

}  // namespace vm
