#pragma once
// The NPC agent: the behaviour that makes a character act on its own, next to the first-person
// kit's NPC damage receiver and NPC gun and the navigation agent.
//
// Created in a gameplay scene before the player's first ordinary shot, an NPC is dormant: it faces
// the player and stands idle. The hub's ActiveAi (that shot, or the boss creating an ally) starts its
// spawn routine; NPCs enabled after the shot start at once. Once started it hunts the player,
// patrols a route or stands watch at home; each pass (every 0.3 s) it looks and listens for its
// target, attacks what it finds, and otherwise moves as its orders say (follow the player, an
// ordered move). The hourglass freezes every NPC through the hub's FreezeAllies.
//
// All of it runs as timed routines on game time: SpawnNPC, then one behaviour routine (StandWatch,
// Patrol, or AttackTarget alone for a hunter) that awaits AttackTarget, which awaits Shoot; beside
// them PlayFootSteps, UpdateModelYaw (for a separate model child) and turns (RotateTowards). Routines
// never keep a pointer to another object across a wait: every reference is a weak one, tested after
// each wait, so an NPC (or its target) destroyed mid-routine is never touched.
//
// Fields follow the character data in declaration order; placement-node fields hold the node's
// scene object. The private state is registered read-only beside them (session scripts and the
// viewer read it, data never sets it), all but the ray hit records, which have no registry kind.
#include <vector>

#include "npc/SightOverlay.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Shared.h"
#include "platform/core/Value.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/physics/Physics.h"

namespace vm {

class Animator;
class ClipPlayer;
class Collider;
class DamageReceiver;
class NavAgent;
class NpcGun;
class NpcSpawnSource;
class PatrolRoute;
class PlayerWalker;
class SceneObject;
class TargetRegistry;
class WeaponInventory;
class WeaponUnit;

/// The sounds of an NPC, which every copy of a template has in common: its voice lines and footsteps.
struct AISounds {
    const AudioClip* stayFx1 = nullptr;
    const AudioClip* stayFx2 = nullptr;
    const AudioClip* followFx1 = nullptr;
    const AudioClip* followFx2 = nullptr;
    const AudioClip* moveToFx1 = nullptr;
    const AudioClip* moveToFx2 = nullptr;
    const AudioClip* jokeFx = nullptr;
    const AudioClip* jokeFx2 = nullptr;
    std::vector<const AudioClip*> tauntSnds;
    std::vector<const AudioClip*> alertSnds;
    std::vector<const AudioClip*> footSteps;
};

class AI : public NpcAgent {
    VM_BEHAVIOUR(AI, NpcAgent)

public:
    static constexpr uint32_t kSearchMask = 1059841;  // layers 0, 10, 11, 13 and 20
    static constexpr const char* kNavmeshMissing =
        "<color=red>NPC can't find Navmesh:</color> Please bake Navmesh for this scene or reposition NPC closer to navmesh.";

    /// Set by a spawn source that created the NPC: the source starts it.
    bool spawned = false;
    Ref<SceneObject> playerObj;
    Ref<SceneObject> playerTransform;
    /// The scene object named "NPC Manager", which carries the target registry.
    Ref<SceneObject> NPCMgrObj;
    Ref<SceneObject> weaponObj;
    Ref<PlayerWalker> FPSWalker;
    Ref<NpcGun> NPCAttackComponent;
    Ref<WeaponInventory> PlayerWeaponsComponent;

private:
    Ref<WeaponUnit> WeaponBehaviorComponent;

public:
    Ref<DamageReceiver> TargetCharacterDamageComponent;
    Ref<DamageReceiver> CharacterDamageComponent;
    Ref<NpcSpawnSource> NPCSpawnerComponent;
    Ref<TargetRegistry> NPCRegistryComponent;
    /// The current target's AI when the target is another NPC.
    Ref<AI> TargetAIComponent;
    Ref<NavAgent> agent;
    /// Every collider of the NPC's object and its children.
    std::vector<Ref<Collider>> colliders;

private:
    bool collisionState = false;

public:
    Ref<ClipPlayer> AnimationComponent;
    Ref<Animator> AnimatorComponent;

private:
    float animSpeed = 0.f;

public:
    bool recycleNpcObjOnDeath = false;
    /// The model node that carries the animator (the NPC's own node when empty at enable).
    Ref<SceneObject> objectWithAnims;
    float randomSpawnChance = 1.f;
    float runSpeed = 6.f;
    float walkSpeed = 1.f;
    float walkAnimSpeed = 1.f;
    float runAnimSpeed = 1.f;

private:
    float speedAmt = 1.f;
    float lastRunTime = 0.f;

public:
    float idleYaw = 0.f;
    float movingYaw = 0.f;

private:
    float yawAmt = 0.f;

public:
    int factionNum = 1;
    bool ignoreFriendlyFire = false;
    bool playerAttacked = false;
    /// Game time of the last hit; for 6 s after it the sight range is six times larger.
    float attackedTime = 0.f;
    Ref<SceneObject> myTransform;

private:
    Vec3 upVec{};

public:
    bool huntPlayer = false;
    bool patrolOnce = false;
    bool walkOnPatrol = true;

private:
    Ref<SceneObject> curWayPoint;

public:
    Ref<PatrolRoute> waypointGroup;
    /// One-based number of the first waypoint of the route.
    int firstWaypoint = 1;
    bool standWatch = false;
    bool followPlayer = false;
    bool followOnUse = false;
    bool leadPlayer = false;
    bool orderedMove = false;
    bool playerFollow = false;

private:
    bool animInit = false;
    bool animInitialized = false;
    float commandedTime = 0.f;
    float talkedTime = 0.f;
    bool countBackwards = false;

public:
    float pickNextDestDist = 2.5f;

private:
    Vec3 startPosition{};
    float spawnTime = 0.f;

public:
    float vocalVol = 0.7f;
    /// The fields stayFx1 to jokeFx2, tauntSnds, alertSnds and footSteps, shared with the other
    /// copies of the template until written (`sounds.write().footSteps = ...`).
    Shared<AISounds> sounds;
    int jokeActivate = 33;

private:
    float jokePlaying = 0.f;
    int jokeCount = 0;

public:
    bool cancelAttackTaunt = false;

private:
    float lastTauntTime = 0.f;

public:
    float tauntDelay = 2.f;
    float tauntChance = 0.5f;
    float tauntVol = 0.7f;
    float alertVol = 0.7f;

private:
    bool alertTaunt = false;

public:
    Ref<AudioSource> vocalFx;

private:
    Ref<AudioSource> footstepsFx;

public:
    float footStepVol = 0.5f;
    float walkStepTime = 1.f;
    float runStepTime = 1.f;

private:
    float stepInterval = 0.f;
    float stepTime = 0.f;

public:
    float shootRange = 15.f;
    float attackRange = 30.f;
    float listenRange = 30.f;
    float shotDuration = 0.f;
    float shootAnimSpeed = 1.f;
    float attackRangeAmt = 30.f;
    float sneakRangeMod = 0.4f;

private:
    float shootAngle = 3.f;

public:
    float delayShootTime = 0.35f;
    float randShotDelay = 0.75f;
    float eyeHeight = 0.4f;
    bool drawDebugGizmos = false;
    /// The current target: the player, the player's lean pivot, or another NPC.
    Ref<SceneObject> target;
    bool targetVisible = false;

private:
    float lastVisibleTime = 0.f;
    Vec3 targetPos{};

public:
    float targetRadius = 0.f;
    /// Until this time the NPC holds still after a shot.
    float attackTime = -16.f;

private:
    bool attackFinished = true;
    bool turning = false;

public:
    bool cancelRotate = false;
    bool followed = false;

private:
    float targetDistance = 0.f;
    Vec3 targetDirection{};
    std::vector<RayHit> hits;
    bool sightBlocked = false;

public:
    bool playerIsBehind = false;
    float targetEyeHeight = 0.f;

private:
    bool pursueTarget = false;

public:
    Vec3 lastVisibleTargetPosition{};
    /// The NPC stays alert until this time.
    float timeout = 0.f;
    bool heardPlayer = false;
    bool heardTarget = false;
    bool damaged = false;

private:
    bool damagedState = false;

public:
    float lastDamageTime = 0.f;
    LayerMask searchMask{0u};
    /// The sight ray's hit on the target at the last successful sight test.
    RayHit attackHit;

private:
    float originalWalkSpeed = 0.f;
    float originalWalkAnimSpeed = 0.f;
    float originalRunSpeed = 0.f;
    float originalRunAnimSpeed = 0.f;
    bool stop = false;
    /// Joined the target registry on its first frame: from then on it leaves the registry while
    /// disabled and rejoins when enabled again.
    bool registered_ = false;
    /// The target a batched sight ray was cast at (compared only, never followed).
    const SceneObject* sightTarget_ = nullptr;

public:
    // ---- lifecycle ----
    void onEnabled() override;
    void onFirstFrame() override;
    void onDisabled() override;
    void onDestroyed() override;

    // ---- spawn, wake, freeze, animation ----
    /// Places the NPC on the navigation mesh and starts its behaviour (hunt, patrol or watch).
    Routine SpawnNPC();
    /// The hub's ActiveAi: starts the spawn routine (also when one ran before).
    void AiActive();
    /// The hub's FreezeAllies: true zeroes the speeds, false restores those of the first frame.
    void FreezeAllies(bool st);
    /// Picks the animation and footstep rhythm for moving at `speed`.
    void SetSpeed(float speed);
    void InitializeAnim();

    // ---- perception ----
    /// The sight test: leaves its result in targetVisible (and hears gunfire).
    void CanSeeTarget();
    /// The sight test as the routines make it: `co_await look()`. In the routine step its ray goes
    /// into the frame's ray batch and the routine goes on once the batch has been cast.
    struct Look {
        AI& ai;
        bool waited = false;
        bool await_ready();
        void await_suspend(Routine::Handle h);
        void await_resume();
    };
    Look look();
    /// Heads for the target's current position (the argument is not used).
    void SearchTarget(Vec3 position);

    // ---- movement ----
    Routine StandWatch();
    Routine Patrol();
    /// Orders the navigation agent to `position` at the chosen speed (refused mid-shot).
    void TravelToPoint(Vec3 position);
    /// The next waypoint after number `curWaypointNumber`, walking the route back and forth.
    SceneObject* PickNextWaypoint(SceneObject* currentWaypoint, int curWaypointNumber);
    Routine RotateTowards(Vec3 position, float rotationSpeed, float turnTimer, bool attacking);
    Routine UpdateModelYaw();
    Routine PlayFootSteps();

    // ---- combat and commands ----
    Routine AttackTarget();
    Routine Shoot();
    /// The player's follow/stay command (and the joke after many rapid uses).
    void CommandNPC();
    void GoToPosition(Vec3 position, bool runToPos);
    void ChangeFaction(int factionChange);

    // ---- what other parts and tests read ----
    bool isFrozen() const { return stop; }
    bool shotInProgress() const { return !attackFinished; }
    bool isTurning() const { return turning; }
    bool isPursuingLeanPivot() const { return pursueTarget; }
    bool sightWasBlocked() const { return sightBlocked; }
    Vec3 homePosition() const { return startPosition; }
    float chosenSpeed() const { return speedAmt; }
    float footstepInterval() const { return stepInterval; }
    float modelYaw() const { return yawAmt; }
    float spawnFinishedTime() const { return spawnTime; }
    SceneObject* currentWaypoint() const { return curWayPoint.get(); }
    AudioSource* footstepSource() const { return footstepsFx.get(); }
    const std::vector<RayHit>& sightHits() const { return hits; }
    Vec3 eyePoint() const;
    /// The sight overlay, empty unless drawDebugGizmos is set.
    SightOverlay debugOverlay() const;

    // ---- NpcAgent ----
    int faction() const override { return factionNum; }
    float eyeLift() const override { return eyeHeight; }
    Vec3 aimPoint() const override { return lastVisibleTargetPosition; }
    AudioSource* voice() const override;
    bool heardThePlayer() const override { return heardPlayer; }
    bool huntsThePlayer() const override { return huntPlayer; }
    float sneakRangeFactor() const override { return sneakRangeMod; }
    void registryChosePlayer(SceneObject& player, float eyeHeightOfTarget) override;
    void registryChoseNpc(NpcAgent& other) override;
    bool answersMoveOrder() const override;
    void moveOrdered(Vec3 position) override;
    void speakMoveOrder() override;
    bool turnedByDamage() const override { return damaged; }
    bool ignoresFriendlyFire() const override { return ignoreFriendlyFire; }
    void turnAgainstPlayer(SceneObject& player, float eyeHeightOfTarget) override;
    void turnAgainstNpc(NpcAgent& attacker) override;
    void noteHit(float now) override { attackedTime = now; }
    bool playerIsBehindIt() const override { return playerIsBehind; }
    NpcSpawnSource* spawnSource() const override;
    TargetRegistry* targetRegistry() const override;
    void prepareSpawn(const SpawnOrders& orders) override;
    void startSpawn() override;
    void goToPosition(Vec3 position, bool run) override { GoToPosition(position, run); }
    void ledByMoveTrigger() override;
    void turnTowards(Vec3 position, float rotationSpeed, float seconds) override;

private:
    float now() const;
    /// Starts a routine under a name (the name's string is made here, so a routine that awaits the
    /// one it starts keeps no string in its frame).
    RoutineHandle startNamed(const char* name, Routine routine);
    /// The end of the spawn routine, once the NPC stands on the mesh: footsteps, model yaw, and its
    /// behaviour routine (kept out of the routine, whose frame then holds only what crosses a wait).
    void beginBehaviour();
    // The player and the points the senses use.
    SceneObject* leanPivot() const;
    bool targetIsPlayer() const;
    bool targetIsLeanPivot() const;
    bool targetNpcEnabled() const;
    float playerAimHeight() const;
    Vec3 targetAimPoint() const;
    bool isOnOrBelow(const Placement& node, const SceneObject* root) const;
    bool hearsGunfire(float d);
    /// The sight test up to its ray: false when it is decided without one.
    bool sightBegin();
    /// Aims the sight ray at the target: false when the target is out of range.
    bool sightRayBegin();
    /// Casts the sight ray at once and ends the test with its hits.
    void sightNow();
    /// The sight test from the ray's hits (in `hits`) on.
    void sightEnd();
    // Animation.
    void setAnimState(int state);
    void playLegacy(const char* clip);
    // Pass steps.
    /// Before the sight test: the range and the player's collisions.
    void senseStep();
    /// After it: found something to attack.
    bool sensedSomething() const;
    void searchRegistry();
    void stopStep();
    void followStep(bool initializeAnimBeforeTravel);
    void stopAgent();
    void startTurn(Vec3 position, float rotationSpeed, float turnTimer, bool attacking);
    // Attack pass steps (kept out of the attack routine, whose frame then holds only what crosses a wait).
    /// The taunt or alert line of an attack pass at time `t`.
    void tauntStep(float t);
    /// The NPC's facing is within the shoot angle of the aim point, seen from above.
    bool facesAimWithinShootAngle() const;
    // Voice.
    void playVoice(const AudioClip* clip, const float* volume = nullptr);
    bool jokeIsPlaying() const;
    void joke();
    AudioSource* addSource(float volume);
};

}  // namespace vm
