/*
 * Faces a character to the player on a repeating timer. The first frame looks up a missing player
 * and starts the timer, which calls the look method by its registered name.
 */
#include "npc/LookAtToPlayer.h"

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/PlayerController.h"

namespace vm {

VM_REGISTER(LookAtToPlayer)
void LookAtToPlayer::describe(TypeBuilder<LookAtToPlayer>& t) {
    t.field("playerTransform", &LookAtToPlayer::playerTransform).method(kLookMethod, &LookAtToPlayer::lookTowardsPlayer);
}

void LookAtToPlayer::onFirstFrame() {
    if (!playerTransform)
        if (const PlayerController* player = engine().findFirst<PlayerController>()) playerTransform = &player->object();
    callRepeating(kLookMethod, kFirstLookSeconds, kLookIntervalSeconds);
}

void LookAtToPlayer::lookTowardsPlayer() {
    const SceneObject* player = playerTransform.get();
    // The lookup is not repeated, so without a player each tick does nothing.
    if (!player) return;
    const Vec3 target = player->node().position();
    node().lookAt({target.x, node().position().y, target.z});
}

}  // namespace vm
