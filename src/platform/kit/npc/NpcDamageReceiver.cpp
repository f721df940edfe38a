/*
 * Turns hits on an NPC into behaviour and takes the NPC apart when it dies. OnHit works out the
 * hit points from before the hit and hands them to react, which may set the NPC on its attacker,
 * notes the time and adds the extra sneak damage. Die first detaches the NPC from the registry and
 * the spawn source, then halts it, leaves a body and a gun where it stood, and destroys it last.
 */
#include "platform/kit/npc/NpcDamageReceiver.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/data/GameEvents.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/KitHooks.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/npc/PlayerRig.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/kit/npc/BodyRemoval.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/kit/npc/NpcGun.h"
#include "platform/kit/npc/NpcSpawnSource.h"
#include "platform/kit/npc/TargetRegistry.h"
#include "platform/nav/NavAgent.h"

namespace vm {

VM_REGISTER(NpcDamageReceiver)
void NpcDamageReceiver::describe(TypeBuilder<NpcDamageReceiver>& t) {
    t.field("gunItem", &NpcDamageReceiver::gunItem).field("gunStayTime", &NpcDamageReceiver::gunStayTime).range(0, 86400);
}

void NpcDamageReceiver::onFirstFrame() {
    if (started_) return;
    initialHitPoints_ = hitPoints;
    started_ = true;
}

void NpcDamageReceiver::OnHit(const DamageHit& hit) {
    const float before = hitPoints + hit.amount;  // the kit has already taken the hit off
    // A hit can land before the first frame. Recording the value from before it here keeps
    // onFirstFrame from later taking the reduced hit points as the starting value.
    if (!started_) {
        initialHitPoints_ = before;
        started_ = true;
    }
    react(hit, before);
}

void NpcDamageReceiver::react(const DamageHit& hit, float hitPointsBefore) {
    NpcAgent* npc = object().get<NpcAgent>();
    if (!npc) return;

    // The test uses the hit points from before this hit: with 100 at the start, a hit from 70 down
    // to 50 does not turn the NPC, but the next one finds 50, below 65, and can.
    if (!npc->turnedByDamage() && !npc->huntsThePlayer() && hitPointsBefore < kTurnBelowShare * initialHitPoints_ &&
        hit.attacker && !hit.explosion) {
        if (hit.byPlayer) {
            findPlayer();
            if (SceneObject* player = player_.get(); player && !npc->ignoresFriendlyFire()) {
                const PlayerWalker* walker = player->get<PlayerWalker>();
                npc->turnAgainstPlayer(*player, walker ? walker->capsuleHeight() * 0.25f : 0.f);
            }
        } else if (NpcAgent* attacker = hit.attacker->getInParent<NpcAgent>(true);
                   attacker && attacker != npc && attacker->faction() != npc->faction()) {
            npc->turnAgainstNpc(*attacker);
        }
    }
    npc->noteHit(float(engine().gameTime()));

    // A sneak attack with a melee weapon: a blow that would not kill outright deals 32 times its
    // damage (the kit has taken it once already).
    if (hit.byPlayer && hitPoints > 0.f && npc->playerIsBehindIt() && playerHoldsMelee())
        hitPoints -= (kSneakMeleeFactor - 1.f) * hit.amount;
}

void NpcDamageReceiver::findPlayer() {
    // The lookup repeats until both are found, so a rig that appears late is still picked up.
    if (player_ && inventory_) return;
    // Looked up once and kept while they exist.
    if (const CameraController* cc = mainCameraController(engine())) {
        player_ = cc->playerObj;
        inventory_ = cc->weaponInventory();
    }
}

bool NpcDamageReceiver::playerHoldsMelee() {
    findPlayer();
    const WeaponInventory* inv = inventory_.get();
    const WeaponUnit* unit = inv ? inv->currentUnit() : nullptr;
    return unit && unit->isMelee();
}

void NpcDamageReceiver::Die(const DamageHit& /*hit*/) {
    KitJournal::died(engine(), object());
    GameEvents::died(engine(), object());
    if (NpcAgent* npc = object().get<NpcAgent>()) {
        if (TargetRegistry* registry = npc->targetRegistry()) registry->RemoveNpc(npc);
        if (NpcSpawnSource* source = npc->spawnSource()) source->NpcDied(npc);
        if (AudioSource* voice = npc->voice()) voice->stop();
        npc->stopAllRoutines();
        npc->setEnabled(false);
    }
    if (NavAgent* agent = object().get<NavAgent>(); agent && agent->isActiveAndEnabled()) agent->setStopped(true);

    const Placement& n = node();
    // A body with a BodyRemoval gets the stay time even when it is 0; one without it is destroyed
    // after that time, and 0 schedules no removal here.
    if (const SceneObject* body = deadReplacement.get()) {
        SceneObject& copy = engine().instantiate(*body, n.position(), n.rotation());
        if (BodyRemoval* removal = copy.getInChild<BodyRemoval>(true)) removal->bodyStayTime = bodyStayTime;
        else if (bodyStayTime > 0.f) engine().destroy(copy, bodyStayTime);
    }
    dropGun();
    engine().destroy(object());
}

// The pickup appears where the NpcGun sits, or at the NPC's own place without one, so this must
// run before the object is destroyed. With gunStayTime 0 neither the hooks nor a timed destroy are
// called.
void NpcDamageReceiver::dropGun() {
    const SceneObject* item = gunItem.get();
    if (!item) return;
    const NpcGun* gun = object().getInChild<NpcGun>();
    const Placement& at = gun ? gun->node() : node();
    SceneObject& copy = engine().instantiate(*item, at.position(), at.rotation());
    if (gunStayTime > 0.f && !KitHooks::of(engine()).droppedGun(copy, gunStayTime)) engine().destroy(copy, gunStayTime);
}

}  // namespace vm
