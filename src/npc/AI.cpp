// The NPC agent: its data, lifecycle, spawn routine, wake and freeze handlers, animation selection
// and the kit's view of it. Perception, movement and combat are in AIPerception.cpp, AIMovement.cpp
// and AICombat.cpp.
#include "npc/AI.h"

#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameUIController.h"
#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/npc/PlayerRig.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/kit/npc/NpcGun.h"
#include "platform/kit/npc/NpcSpawnSource.h"
#include "platform/kit/npc/PatrolRoute.h"
#include "platform/kit/npc/TargetRegistry.h"
#include "platform/nav/NavAgent.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(AI)
void AI::describe(TypeBuilder<AI>& t) {
    // The clips are listed under flat names but live in AISounds, so "stayFx1" reaches the member
    // stayFx1 through `sounds`. attackedTime admits negative values because onEnabled starts it at
    // -16. Routines such as SpawnNPC are not listed: they are started with the routine object
    // itself, not looked up by name.
    t.field("spawned", &AI::spawned)
        .field("playerObj", &AI::playerObj)
        .field("playerTransform", &AI::playerTransform)
        .field("NPCMgrObj", &AI::NPCMgrObj)
        .field("weaponObj", &AI::weaponObj)
        .field("FPSWalker", &AI::FPSWalker)
        .field("NPCAttackComponent", &AI::NPCAttackComponent)
        .field("PlayerWeaponsComponent", &AI::PlayerWeaponsComponent)
        .state("WeaponBehaviorComponent", &AI::WeaponBehaviorComponent)
        .field("TargetCharacterDamageComponent", &AI::TargetCharacterDamageComponent)
        .field("CharacterDamageComponent", &AI::CharacterDamageComponent)
        .field("NPCSpawnerComponent", &AI::NPCSpawnerComponent)
        .field("NPCRegistryComponent", &AI::NPCRegistryComponent)
        .field("TargetAIComponent", &AI::TargetAIComponent)
        .field("agent", &AI::agent)
        .field("colliders", &AI::colliders)
        .state("collisionState", &AI::collisionState)
        .field("AnimationComponent", &AI::AnimationComponent)
        .field("AnimatorComponent", &AI::AnimatorComponent)
        .state("animSpeed", &AI::animSpeed)
        .field("recycleNpcObjOnDeath", &AI::recycleNpcObjOnDeath)
        .field("objectWithAnims", &AI::objectWithAnims)
        .field("randomSpawnChance", &AI::randomSpawnChance).range(0, 1)
        .field("runSpeed", &AI::runSpeed).range(0, 100)
        .field("walkSpeed", &AI::walkSpeed).range(0, 100)
        .field("walkAnimSpeed", &AI::walkAnimSpeed).range(0, 10)
        .field("runAnimSpeed", &AI::runAnimSpeed).range(0, 10)
        .state("speedAmt", &AI::speedAmt)
        .state("lastRunTime", &AI::lastRunTime)
        .field("idleYaw", &AI::idleYaw).range(-360, 360)
        .field("movingYaw", &AI::movingYaw).range(-360, 360)
        .state("yawAmt", &AI::yawAmt)
        .field("factionNum", &AI::factionNum).range(1, 3)
        .field("ignoreFriendlyFire", &AI::ignoreFriendlyFire)
        .field("playerAttacked", &AI::playerAttacked)
        .field("attackedTime", &AI::attackedTime).range(-86400, 86400)
        .field("myTransform", &AI::myTransform)
        .state("upVec", &AI::upVec)
        .field("huntPlayer", &AI::huntPlayer)
        .field("patrolOnce", &AI::patrolOnce)
        .field("walkOnPatrol", &AI::walkOnPatrol)
        .state("curWayPoint", &AI::curWayPoint)
        .field("waypointGroup", &AI::waypointGroup)
        .field("firstWaypoint", &AI::firstWaypoint).range(1, 100)
        .field("standWatch", &AI::standWatch)
        .field("followPlayer", &AI::followPlayer)
        .field("followOnUse", &AI::followOnUse)
        .field("leadPlayer", &AI::leadPlayer)
        .field("orderedMove", &AI::orderedMove)
        .field("playerFollow", &AI::playerFollow)
        .state("animInit", &AI::animInit)
        .state("animInitialized", &AI::animInitialized)
        .state("commandedTime", &AI::commandedTime)
        .state("talkedTime", &AI::talkedTime)
        .state("countBackwards", &AI::countBackwards)
        .field("pickNextDestDist", &AI::pickNextDestDist).range(0, 1000)
        .state("startPosition", &AI::startPosition)
        .state("spawnTime", &AI::spawnTime)
        .field("vocalVol", &AI::vocalVol).range(0, 1)
        .field("stayFx1", &AI::sounds, &AISounds::stayFx1)
        .field("stayFx2", &AI::sounds, &AISounds::stayFx2)
        .field("followFx1", &AI::sounds, &AISounds::followFx1)
        .field("followFx2", &AI::sounds, &AISounds::followFx2)
        .field("moveToFx1", &AI::sounds, &AISounds::moveToFx1)
        .field("moveToFx2", &AI::sounds, &AISounds::moveToFx2)
        .field("jokeFx", &AI::sounds, &AISounds::jokeFx)
        .field("jokeFx2", &AI::sounds, &AISounds::jokeFx2)
        .field("jokeActivate", &AI::jokeActivate).range(0, 1000000)
        .state("jokePlaying", &AI::jokePlaying)
        .state("jokeCount", &AI::jokeCount)
        .field("tauntSnds", &AI::sounds, &AISounds::tauntSnds)
        .field("cancelAttackTaunt", &AI::cancelAttackTaunt)
        .state("lastTauntTime", &AI::lastTauntTime)
        .field("tauntDelay", &AI::tauntDelay).range(0, 86400)
        .field("tauntChance", &AI::tauntChance).range(0, 1)
        .field("tauntVol", &AI::tauntVol).range(0, 1)
        .field("alertSnds", &AI::sounds, &AISounds::alertSnds)
        .field("alertVol", &AI::alertVol).range(0, 1)
        .state("alertTaunt", &AI::alertTaunt)
        .field("vocalFx", &AI::vocalFx)
        .state("footstepsFx", &AI::footstepsFx)
        .field("footSteps", &AI::sounds, &AISounds::footSteps)
        .field("footStepVol", &AI::footStepVol).range(0, 1)
        .field("walkStepTime", &AI::walkStepTime).positive(60)
        .field("runStepTime", &AI::runStepTime).positive(60)
        .state("stepInterval", &AI::stepInterval)
        .state("stepTime", &AI::stepTime)
        .field("shootRange", &AI::shootRange).range(0, 10000)
        .field("attackRange", &AI::attackRange).range(0, 10000)
        .field("listenRange", &AI::listenRange).range(0, 10000)
        .field("shotDuration", &AI::shotDuration).range(0, 60)
        .field("shootAnimSpeed", &AI::shootAnimSpeed).range(0, 10)
        .field("attackRangeAmt", &AI::attackRangeAmt).range(0, 10000)
        .field("sneakRangeMod", &AI::sneakRangeMod).range(0, 100)
        .field("delayShootTime", &AI::delayShootTime).range(0, 60)
        .field("randShotDelay", &AI::randShotDelay).range(0, 60)
        .field("eyeHeight", &AI::eyeHeight).range(0, 10)
        .field("drawDebugGizmos", &AI::drawDebugGizmos)
        .field("target", &AI::target)
        .field("targetVisible", &AI::targetVisible)
        .state("lastVisibleTime", &AI::lastVisibleTime)
        .state("targetPos", &AI::targetPos)
        .field("targetRadius", &AI::targetRadius).range(0, 100)
        .field("attackTime", &AI::attackTime).range(-86400, 86400)
        .state("attackFinished", &AI::attackFinished)
        .state("turning", &AI::turning)
        .field("cancelRotate", &AI::cancelRotate)
        .field("followed", &AI::followed)
        .state("targetDistance", &AI::targetDistance)
        .state("targetDirection", &AI::targetDirection)
        .state("sightBlocked", &AI::sightBlocked)
        .field("playerIsBehind", &AI::playerIsBehind)
        .field("targetEyeHeight", &AI::targetEyeHeight).range(0, 10)
        .state("pursueTarget", &AI::pursueTarget)
        .field("lastVisibleTargetPosition", &AI::lastVisibleTargetPosition)
        .field("timeout", &AI::timeout).range(0, 86400)
        .field("heardPlayer", &AI::heardPlayer)
        .field("heardTarget", &AI::heardTarget)
        .field("damaged", &AI::damaged)
        .state("damagedState", &AI::damagedState)
        .field("lastDamageTime", &AI::lastDamageTime).range(-86400, 86400)
        .field("searchMask", &AI::searchMask).range(-2147483648, 2147483647)
        .state("originalWalkSpeed", &AI::originalWalkSpeed)
        .state("originalWalkAnimSpeed", &AI::originalWalkAnimSpeed)
        .state("originalRunSpeed", &AI::originalRunSpeed)
        .state("originalRunAnimSpeed", &AI::originalRunAnimSpeed)
        .state("stop", &AI::stop)
        .method("AiActive", &AI::AiActive)
        .method("FreezeAllies", &AI::FreezeAllies)
        .method("SetSpeed", &AI::SetSpeed)
        .method("InitializeAnim", &AI::InitializeAnim)
        .method("CanSeeTarget", &AI::CanSeeTarget)
        .method("SearchTarget", &AI::SearchTarget)
        .method("TravelToPoint", &AI::TravelToPoint)
        .method("CommandNPC", &AI::CommandNPC)
        .method("ChangeFaction", &AI::ChangeFaction);
}

// Game time narrowed to float, the form in which this class keeps its own time stamps such as
// spawnTime and attackTime.
float AI::now() const { return float(engine().gameTime()); }

// The name is the handle for stopping the routine later, as turnTowards does with "RotateTowards";
// keep the string the same at both ends.
RoutineHandle AI::startNamed(const char* name, Routine routine) { return startRoutine(name, std::move(routine)); }

// ---- lifecycle ------------------------------------------------------------------------------------

AudioSource* AI::addSource(float volume) {
    // The source is fully positional and fades linearly up to a distance of 10. Nothing plays
    // until it is asked to, since playOnAwake is off, and effects and reverb zones are bypassed.
    AudioSource* s = object().add<AudioSource>();
    s->playOnAwake = false;
    s->spatialBlend = 1.f;
    s->volume = volume;
    s->pitch = 1.f;
    s->dopplerLevel = 0.f;
    s->bypassEffects = true;
    s->bypassListenerEffects = true;
    s->bypassReverbZones = true;
    s->maxDistance = 10.f;
    s->rolloffMode = RolloffMode::Linear;
    return s;
}

// Runs on every enable, not just the first, so it resets what a previous life of the object may
// have left behind and looks up its components anew. On the first enable the registry is not known
// yet; onFirstFrame finds it.
void AI::onEnabled() {
    Placement& own = node();
    myTransform = &object();
    upVec = Vec3::up();
    startPosition = own.position();
    timeout = 0.f;
    // A time before the game clock's zero: even at game time 0 the difference from now() is
    // already 16 seconds.
    attackedTime = -16.f;
    // A clip of 3 s gives -6, two clip lengths before game time zero. Without a clip the field
    // keeps its value.
    if (sounds->jokeFx) jokePlaying = float(-2.0 * sounds->jokeFx->length);
    collisionState = false;

    // Every enable adds a footstep source and a voice source.
    footstepsFx = addSource(footStepVol);
    vocalFx = addSource(vocalVol);

    searchMask = LayerMask(kSearchMask);
    // The NPC's own object stands in when no separate model is set. beginBehaviour compares the
    // two to decide whether the model needs its own yaw routine.
    if (!objectWithAnims) objectWithAnims = &object();
    AnimatorComponent = objectWithAnims->get<Animator>();

    // The player is reached through the main camera's controller. Without one, playerObj keeps
    // whatever it held, and the lookups below cope with null.
    if (const CameraController* cc = mainCameraController(engine())) {
        playerObj = cc->playerObj;
        PlayerWeaponsComponent = cc->weaponInventory();
    }
    playerTransform = playerObj;
    FPSWalker = playerObj ? playerObj->get<PlayerWalker>() : nullptr;
    // The search includes inactive children, so a gun that is switched off at this moment is still
    // found.
    NPCAttackComponent = object().getInChild<NpcGun>(true);
    CharacterDamageComponent = object().get<DamageReceiver>();
    // Emptied first, because each enable collects the whole subtree again and would otherwise list
    // the same colliders twice.
    colliders.clear();
    for (Collider* c : object().getInChildren<Collider>(true)) colliders.emplace_back(c);
    // On the first enable this copies the configured range, before beginBehaviour can raise
    // attackRange to 2048 for a hunter.
    attackRangeAmt = attackRange;

    setAnimState(0);
    playLegacy("Idle");

    // An NPC from a spawner has `spawned` set by prepareSpawn and waits for startSpawn. One placed
    // in the scene starts here once firstFire is set, and otherwise sleeps until the ActiveAi
    // event reaches AiActive. Stopping the routines first keeps those of an earlier enable from
    // running beside the new ones.
    if (!spawned) {
        stopAllRoutines();
        if (Constants::firstFire) {
            startNamed("SpawnNPC", SpawnNPC());
            if (GameUIController* ui = GameUIController::instance.get())
                if (SceneObject* hourGlass = ui->hourGlassUI.get()) hourGlass->setActive(true);
        }
    }

    EventManager::ActiveAi.add<&AI::AiActive>(this);
    EventManager::FreezeAllies.add<&AI::FreezeAllies>(this);
    // Needed for a second or later enable, since onDisabled took the NPC off the list. The first
    // time, registered_ is still false and onFirstFrame does the adding.
    if (TargetRegistry* registry = NPCRegistryComponent.get(); registry && registered_) registry->AddNpc(this);

    // Looks at the player's position brought to the NPC's own height, so it turns about the
    // vertical and does not tilt: with the NPC at height 0 and the player at 5, the point looked
    // at has height 0.
    if (const SceneObject* player = playerTransform.get()) {
        const Vec3 p = player->node().position();
        own.lookAt({p.x, own.position().y, p.z});
    }
}

void AI::onFirstFrame() {
    // The registry is found by its object's name. Without it the NPC still runs but is not listed,
    // and the later registry calls in this file are skipped by their null tests.
    NPCMgrObj = engine().find(TargetRegistry::kObjectName);
    NPCRegistryComponent = NPCMgrObj ? NPCMgrObj->get<TargetRegistry>() : nullptr;
    if (TargetRegistry* registry = NPCRegistryComponent.get()) {
        registry->AddNpc(this);
        // Stays set from here on, through any number of disables; onEnabled reads it to know that
        // relisting is its job.
        registered_ = true;
    }

    if (const CameraController* cc = mainCameraController(engine())) playerObj = cc->playerObj;

    agent = object().get<NavAgent>();

    // The draw comes first; the speeds are still read when the NPC goes (at the end of the frame).
    if (engine().random().value() > randomSpawnChance) engine().destroy(object());

    // These copies are what FreezeAllies(false) restores, so they must be taken while the speeds
    // hold their configured values, before a freeze has set them to 0.
    originalWalkSpeed = walkSpeed;
    originalWalkAnimSpeed = walkAnimSpeed;
    originalRunSpeed = runSpeed;
    originalRunAnimSpeed = runAnimSpeed;
}

// Undoes the event subscriptions and the listing. registered_ is left alone so that the next
// enable lists the NPC again.
void AI::onDisabled() {
    EventManager::ActiveAi.remove<&AI::AiActive>(this);
    EventManager::FreezeAllies.remove<&AI::FreezeAllies>(this);
    // A disabled NPC (its environment switched off, a dead one) is no one's target and does not
    // keep the hourglass shown.
    if (TargetRegistry* registry = NPCRegistryComponent.get()) registry->RemoveNpc(this);
}

void AI::onDestroyed() {
    // An NPC that goes without dying (random spawn chance, a cleared scene) leaves the registry too.
    if (TargetRegistry* registry = NPCRegistryComponent.get()) registry->RemoveNpc(this);
}

// ---- wake, spawn, freeze --------------------------------------------------------------------------

void AI::AiActive() { startNamed("SpawnNPC", SpawnNPC()); }

// Brings the NPC to life in steps: a short wait, a restart of the navigation agent, a check that
// it stands on the mesh, then beginBehaviour. A failed check starts the whole routine afresh, so
// beginBehaviour is reached only with an agent that is on the mesh.
Routine AI::SpawnNPC() {
    co_await WaitSeconds{0.1};

    agent = object().get<NavAgent>();
    NavAgent* nav = agent.get();
    if (!nav) co_return;  // a character without a navigation agent cannot start
    nav->setEnabled(false);
    nav->setEnabled(true);  // placed on the mesh anew
    nav->speed = runSpeed;
    nav->acceleration = 60.f;
    // The agent gets one more frame to land on the mesh. After that wait the test goes through
    // `agent` rather than the local pointer, because the component may have been destroyed in the
    // meantime.
    if (!nav->isOnNavMesh()) {
        co_await NextFrame{};
        if (!agent || !agent->isOnNavMesh()) {
            // Hands over to a new try and ends this one. As long as the mesh is missing, each try
            // takes 0.1 s and a frame and logs one line.
            startNamed("SpawnNPC", SpawnNPC());
            engine().log().info(kNavmeshMissing);
            co_return;
        }
    }

    beginBehaviour();
}

// Chooses one of three roles, in this order: hunter, patroller, watcher. Footsteps and the model's
// yaw routine are started before the choice because they serve all three. The first two branches
// must return, or the NPC would be given a second role on top.
void AI::beginBehaviour() {
    spawnTime = now();
    startNamed("PlayFootSteps", PlayFootSteps());
    if (objectWithAnims.get() != &object()) startNamed("UpdateModelYaw", UpdateModelYaw());

    if (huntPlayer) {
        factionNum = 2;
        // The NPC may already be listed under its former faction, so the registry is told of the
        // change before a target is set.
        if (TargetRegistry* registry = NPCRegistryComponent.get()) registry->factionChanged();
        target = playerTransform;
        targetEyeHeight = playerAimHeight();
        // The aim point lies targetEyeHeight along the player's up direction: with a height of
        // 1.5, an upright player at height 2 is aimed at 3.5.
        if (const SceneObject* t = target.get())
            lastVisibleTargetPosition = t->node().position() + t->node().up() * targetEyeHeight;
        attackRange = 2048.f;
        startNamed("AttackTarget", AttackTarget());
        speedAmt = runSpeed;
        if (const SceneObject* player = playerTransform.get()) TravelToPoint(player->node().position());
        return;
    }

    // A route whose first waypoint number lies outside it, or names an empty entry, is no route.
    const PatrolRoute* route = waypointGroup.get();
    // Waypoint numbers start at 1 and route entries at 0, so firstWaypoint 1 asks for entry 0.
    SceneObject* first = route ? route->waypoint(firstWaypoint - 1) : nullptr;
    if (!standWatch && first) {
        curWayPoint = first;
        speedAmt = runSpeed;
        // Replaces the position noted on enable, so for a patroller the start is the route's first
        // waypoint, not the place where it appeared.
        startPosition = first->node().position();
        TravelToPoint(startPosition);
        startNamed("Patrol", Patrol());
        return;
    }

    // Also the fallback for an NPC meant to patrol whose route is missing or unusable: it holds
    // the position it had when enabled.
    TravelToPoint(startPosition);
    startNamed("StandWatch", StandWatch());
}

// Neither factionNum nor the target is looked at, so every enabled NPC that hears the event is
// affected. Thawing restores the values copied on the first frame, not those from just before the
// freeze; a second freeze in a row therefore loses nothing.
void AI::FreezeAllies(bool st) {
    if (st) {
        runSpeed = walkSpeed = walkAnimSpeed = runAnimSpeed = 0.f;
    } else {
        runSpeed = originalRunSpeed;
        walkSpeed = originalWalkSpeed;
        walkAnimSpeed = originalWalkAnimSpeed;
        runAnimSpeed = originalRunAnimSpeed;
    }
    stop = st;
}

// ---- animation ------------------------------------------------------------------------------------

void AI::setAnimState(int state) {
    // SetSpeed uses 0 for standing, 1 for walking and 2 for running. A model without an Animator
    // ignores the call.
    if (Animator* a = AnimatorComponent.get()) a->setInteger("AnimState", state);
}

void AI::playLegacy(const char* clip) {
    // Callers pair this with setAnimState and need not know which kind of animation the model has:
    // the helper whose component is unset does nothing.
    if (ClipPlayer* p = AnimationComponent.get()) p->play(clip);
}

void AI::SetSpeed(float speed) {
    // A travel order re-plans the agent's path; while the new path is being found the agent keeps
    // going, so a pending path counts as a path.
    const NavAgent* nav = agent.get();
    const bool hasPath = nav && (nav->hasPath() || nav->pathPending());
    // With walkSpeed 1 and a path, a speed of 4 runs and a speed of 1 walks, since the comparison
    // is strict. Without a path both fall through to standing, so an NPC that has arrived does not
    // stride on the spot.
    if (speed > walkSpeed && hasPath) {
        setAnimState(2);
        playLegacy("Idle");
        stepInterval = runStepTime;
    } else if (speed > 0.f && hasPath) {
        setAnimState(1);
        playLegacy("Idle");
        stepInterval = walkStepTime;
    } else {
        // Standing is shown only when the attack is finished and attackTime has passed; otherwise
        // a stationary shooter's attack animation would be cut short by the idle one.
        if (attackFinished && attackTime < now()) {
            setAnimState(0);
            playLegacy("Idle");
        }
        // Real step times are registered as positive, so a negative interval cannot be mistaken
        // for one.
        stepInterval = -1.f;
    }
}

void AI::InitializeAnim() {
    // The first call sets both flags; the second clears animInit, and as animInitialized stays
    // set, later calls keep it cleared. animInit is thus true only between the first call and the
    // second.
    if (animInit || animInitialized) {
        animInit = false;
    } else {
        animInit = true;
        animInitialized = true;
    }
}

// ---- voice ----------------------------------------------------------------------------------------

void AI::playVoice(const AudioClip* clip, const float* volume) {
    AudioSource* v = vocalFx.get();
    if (!v || !clip) return;
    // A null volume leaves the source as it is, including a volume set by an earlier call.
    if (volume) v->volume = *volume;
    // A slightly different pitch each time keeps a repeated clip from sounding identical.
    v->pitch = engine().random().range(0.94f, 1.f);
    v->spatialBlend = 1.f;
    v->playOneShot(clip);
}

AudioSource* AI::voice() const { return vocalFx.get(); }

// ---- the kit's view -------------------------------------------------------------------------------

void AI::registryChosePlayer(SceneObject& player, float eyeHeightOfTarget) {
    target = &player;
    targetEyeHeight = eyeHeightOfTarget;
    // Null here means that the target is not an NPC; left unset, it would still point at an
    // earlier NPC target.
    TargetAIComponent = nullptr;
}

void AI::registryChoseNpc(NpcAgent& other) {
    // The kit deals in NpcAgent. An agent of another class is ignored and the current target stays
    // in place.
    AI* npc = dynamic_cast<AI*>(&other);
    if (!npc) return;
    TargetAIComponent = npc;
    targetEyeHeight = npc->eyeHeight;
    target = &npc->object();
    // The target's eye point at this moment counts as last seen, so there is a place to head for
    // before the first sight check.
    lastVisibleTargetPosition = npc->node().position() + npc->node().up() * npc->eyeHeight;
}

bool AI::answersMoveOrder() const { return factionNum == 1 && (followPlayer || orderedMove) && !leadPlayer; }

void AI::moveOrdered(Vec3 position) {
    GoToPosition(position, true);
    // With followPlayer off, answersMoveOrder can accept the next order only through orderedMove.
    followPlayer = false;
}

void AI::speakMoveOrder() {
    if (!sounds->moveToFx1 && !sounds->moveToFx2) return;
    // With just one of the two clips set, about half the orders pass unspoken, because playVoice
    // ignores a null clip.
    playVoice(engine().random().value() > 0.5f ? sounds->moveToFx1 : sounds->moveToFx2);
}

// Unlike registryChosePlayer, which only picks a target, this also records that the player
// attacked and that the NPC was hurt.
void AI::turnAgainstPlayer(SceneObject& player, float eyeHeightOfTarget) {
    target = &player;
    targetEyeHeight = eyeHeightOfTarget;
    playerAttacked = true;
    TargetAIComponent = nullptr;
    damaged = true;
}

void AI::turnAgainstNpc(NpcAgent& attacker) {
    AI* npc = dynamic_cast<AI*>(&attacker);
    if (!npc) return;
    target = &npc->object();
    TargetAIComponent = npc;
    targetEyeHeight = npc->eyeHeight;
    damaged = true;
}

NpcSpawnSource* AI::spawnSource() const { return NPCSpawnerComponent.get(); }

TargetRegistry* AI::targetRegistry() const { return NPCRegistryComponent.get(); }

// Must be called before the object is enabled, because onEnabled reads `spawned` to decide whether
// to start by itself. With standWatch off, beginBehaviour then hunts if ordered to, else patrols a
// usable route, else stands watch.
void AI::prepareSpawn(const SpawnOrders& orders) {
    spawned = true;
    NPCSpawnerComponent = orders.source;
    huntPlayer = orders.huntPlayer;
    waypointGroup = orders.route;
    walkOnPatrol = false;
    firstWaypoint = orders.firstWaypoint;
    standWatch = false;
}

// Begins the routine that onEnabled leaves out for a spawned NPC, so it belongs after prepareSpawn
// and the enable.
void AI::startSpawn() { startNamed("SpawnNPC", SpawnNPC()); }

void AI::ledByMoveTrigger() {
    // This alone makes answersMoveOrder false: an NPC leading the player takes no move orders,
    // even one that was following.
    leadPlayer = true;
    followed = true;
    followOnUse = false;
}

void AI::turnTowards(Vec3 position, float rotationSpeed, float seconds) {
    // A turn in progress is stopped first so that two routines do not pull the NPC in different
    // directions. cancelRotate is cleared before startTurn, so an earlier cancellation does not
    // carry over to the new turn.
    if (turning) {
        stopRoutine("RotateTowards");
        turning = false;  // the stopped turn never reached its end
    }
    cancelRotate = false;
    startTurn(position, rotationSpeed, seconds, false);
}

}  // namespace vm
