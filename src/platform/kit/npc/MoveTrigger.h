#pragma once
// A move trigger: a trigger volume that sends one NPC on ahead of the player. The first time the
// player enters the volume the NPC is told it leads the player (it takes no more follow/stay
// commands) and goes to `destination`, running when `runToPos` is set; once it has arrived it turns
// to face `faceTowards` (the player when empty).
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class NpcAgent;
class SceneObject;

class MoveTrigger : public Behaviour {
    VM_BEHAVIOUR(MoveTrigger, Behaviour)

public:
    Ref<NpcAgent> npcToMove;
    Ref<SceneObject> destination;
    bool runToPos = true;
    Ref<SceneObject> faceTowards;
    /// The NPC counts as arrived this close to the destination (metres).
    float arriveDistance = 2.5f;
    /// The NPC has been sent.
    bool triggered = false;

    /// Checked every 0.3 s once the NPC is sent: on arrival it turns to face its mark.
    void CheckArrival();

    void onVolumeEnter(Collider& other) override;
};

}  // namespace vm
