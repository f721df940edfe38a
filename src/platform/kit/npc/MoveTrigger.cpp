/*
 * Sends an NPC to a destination when the player enters the volume, then polls its distance until
 * it arrives and turns it to face its mark. The triggered flag limits this to one run.
 */
#include "platform/kit/npc/MoveTrigger.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/npc/PlayerRig.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(MoveTrigger)
void MoveTrigger::describe(TypeBuilder<MoveTrigger>& t) {
    t.field("npcToMove", &MoveTrigger::npcToMove)
        .field("destination", &MoveTrigger::destination)
        .field("runToPos", &MoveTrigger::runToPos)
        .field("faceTowards", &MoveTrigger::faceTowards)
        .field("arriveDistance", &MoveTrigger::arriveDistance).range(0, 1000)
        .field("triggered", &MoveTrigger::triggered)
        .method("CheckArrival", &MoveTrigger::CheckArrival);
}

namespace {
constexpr double kCheckSeconds = 0.3;
constexpr float kTurnSpeed = 10.f, kTurnSeconds = 2.f;
}  // namespace

void MoveTrigger::onVolumeEnter(Collider& other) {
    // The upward search lets a collider on a child of the player count.
    if (triggered || !other.object().getInParent<PlayerController>()) return;
    NpcAgent* npc = npcToMove.get();
    if (!npc || !destination) return;
    // Set after the reference checks, so an entry with no NPC or destination does not use up the
    // trigger.
    triggered = true;
    npc->ledByMoveTrigger();
    npc->goToPosition(destination->node().position(), runToPos);
    callRepeating("CheckArrival", kCheckSeconds, kCheckSeconds);
}

void MoveTrigger::CheckArrival() {
    NpcAgent* npc = npcToMove.get();
    // Polling ends if either object has gone.
    if (!npc || !destination) {
        cancelCall("CheckArrival");
        return;
    }
    // Straight-line distance, height included: at 2.5 the NPC is still under way, at 2.4 it has
    // arrived.
    if (distance(npc->node().position(), destination->node().position()) >= arriveDistance) return;
    cancelCall("CheckArrival");
    // The mark's position is read on arrival, so the NPC turns to where the player is then.
    const SceneObject* mark = faceTowards.get();
    if (!mark)
        if (const CameraController* cc = mainCameraController(engine())) mark = cc->playerObj.get();
    if (mark) npc->turnTowards(mark->node().position(), kTurnSpeed, kTurnSeconds);
}

}  // namespace vm
