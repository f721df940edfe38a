/*
 * Grows, shrinks or heals a character by one step per call, as the shared mode string
 * Constants::scale says. The first frame must have run before that, since it takes the lower size
 * limit from the starting scale and looks up the health and AI components. Size, hit points and
 * shooting range change together, so a larger character is also tougher and shoots farther.
 */
#include "npc/ScalingCharacter.h"

#include "platform/data/GameEvents.h"
#include "game/Constants.h"
#include "npc/AI.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/DamageReceiver.h"

namespace vm {

VM_REGISTER(ScalingCharacter)
void ScalingCharacter::describe(TypeBuilder<ScalingCharacter>& t) {
    t.field("maxHp", &ScalingCharacter::maxHp).positive(1000000)
        .field("scaledSize", &ScalingCharacter::scaledSize)
        .field("scaledDownSize", &ScalingCharacter::scaledDownSize)
        .field("increment", &ScalingCharacter::increment).range(0, 100)
        .method("Scaling", &ScalingCharacter::Scaling);
}

namespace {
/// Two scales are the same when their squared difference is below 1e-10.
bool sameScale(Vec3 a, Vec3 b) { return (a - b).sqrLength() < 1e-10f; }
}  // namespace

void ScalingCharacter::onFirstFrame() {
    const Vec3 start = node().localScale();
    // Replaces whatever value the field had: a start scale of 1 gives a lower limit of 0.5 on each
    // axis.
    scaledDownSize = start - Vec3{0.5f, 0.5f, 0.5f};
    originalSize = start;
    cdmge = object().get<DamageReceiver>();
    npcAi = object().get<AI>();
}

void ScalingCharacter::Scaling() {
    const std::string& mode = Constants::scale;
    const Vec3 scale = node().localScale();
    const Vec3 step{increment, increment, increment};
    DamageReceiver* health = cdmge.get();
    AI* ai = npcAi.get();
    if (mode == "up") {
        // The limit holds only if a step lands on it to within 0.00001, so increment has to divide
        // the way evenly: from 1 to 1.5 in steps of 0.1 takes five calls.
        if (sameScale(scale, scaledSize)) return;
        node().setLocalScale(scale + step);
        // scale was copied before the change, so the event carries the old and the new width.
        GameEvents::scaled(engine(), object(), scale.x, scale.x + increment);
        if (health) health->hitPoints += kHitPointsUp;
        if (ai) ai->shootRange += kRangeStep;
    } else if (mode == "down") {
        if (sameScale(scale, scaledDownSize)) return;
        node().setLocalScale(scale - step);
        GameEvents::scaled(engine(), object(), scale.x, scale.x - increment);
        if (health) health->hitPoints -= kHitPointsDown;
        if (ai) ai->shootRange -= kRangeStep;
    } else if (mode == "booster") {
        if (health && health->hitPoints != maxHp) health->hitPoints += kHitPointsBoost;
    }
}

}  // namespace vm
