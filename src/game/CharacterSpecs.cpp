/*
 * On the first frame a marked character's glow is turned on, and a delayed call turns it off. The
 * string given to callLater is the name describe registers for hideParticles, so keep the two in
 * step.
 */
#include "game/CharacterSpecs.h"

#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(CharacterSpecs)
void CharacterSpecs::describe(TypeBuilder<CharacterSpecs>& t) {
    t.field("isUnlockOnVideo", &CharacterSpecs::isUnlockOnVideo)
        .field("glowParticles", &CharacterSpecs::glowParticles)
        .method("hideParticles", &CharacterSpecs::hideParticles);
}

void CharacterSpecs::onFirstFrame() {
    if (isUnlockOnVideo && glowParticles) glowParticles->setActive(true);
    callLater("hideParticles", kGlowSeconds);  // also when no glow was shown
}

void CharacterSpecs::hideParticles() {
    if (glowParticles) glowParticles->setActive(false);
}

}  // namespace vm
