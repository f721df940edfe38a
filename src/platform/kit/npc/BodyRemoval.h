#pragma once
// The body-removal component of a dead body (the template an NPC's damage receiver leaves in the
// character's place): it removes the body once it has lain for `bodyStayTime` seconds of game time,
// and names the live template of the character that died, which the revive gun creates again.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class BodyRemoval : public Behaviour {
    VM_BEHAVIOUR(BodyRemoval, Behaviour)

public:
    /// Seconds the body lies before it is removed; 0 or less keeps it. The damage receiver that
    /// leaves the body sets it to its own body stay time.
    float bodyStayTime = 15.f;
    /// The live template of the character that died (set in the character's dead-body template).
    Ref<SceneObject> liveObject;

    /// Removes the whole body now (at the end of the frame).
    void RemoveBody();

    void onFirstFrame() override;
};

}  // namespace vm
