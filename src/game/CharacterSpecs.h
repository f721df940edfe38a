#pragma once
// The record on a character template that marks it as granted by a rewarded video. Characters
// created from a marked template show their glow for the first 8 s.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class CharacterSpecs : public Behaviour {
    VM_BEHAVIOUR(CharacterSpecs, Behaviour)

public:
    /// The template was granted by a rewarded video. Written on the template itself (character
    /// choice, character unlock), so every later instance carries it.
    bool isUnlockOnVideo = false;
    /// The glow shown on a video-unlocked character; optional.
    Ref<SceneObject> glowParticles;

    /// How long the glow stays on, in seconds of game time.
    static constexpr double kGlowSeconds = 8.0;

    /// Shows the glow when the character was unlocked by video; hides it again after 8 s.
    void onFirstFrame() override;
    /// Delayed call "hideParticles".
    void hideParticles();
};

}  // namespace vm
