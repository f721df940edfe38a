#pragma once
// Keeps a character turned towards the player: once a second (from 1 s after its first frame) it
// turns about the vertical only, to face the player's position at its own height.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class LookAtToPlayer : public Behaviour {
    VM_BEHAVIOUR(LookAtToPlayer, Behaviour)

public:
    /// The node to face; when empty on the first frame, the scene's player controller's node.
    Ref<SceneObject> playerTransform;

    static constexpr const char* kLookMethod = "lookTowardsPlayer";
    static constexpr double kFirstLookSeconds = 1.0, kLookIntervalSeconds = 1.0;

    void onFirstFrame() override;
    /// Turns to look at (player x, own y, player z).
    void lookTowardsPlayer();
};

}  // namespace vm
