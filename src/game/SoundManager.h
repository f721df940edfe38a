#pragma once
// The game's sound: one object, kept across scene loads, holding the background music source and a
// source for short sounds such as the button click. On its first frame it applies the player's
// stored sound choice to the master volume (the global listener volume: 0 silences everything, 1
// plays every source at its own volume).
//
// Two keys are involved: "Sound", which only ever holds its default 1, and "soundsPref", where the
// settings panel keeps the player's on/off choice. The master volume follows the player's choice
// once one is stored, and "Sound" otherwise, so a player who switched sound off does not hear it
// again at the next launch (nor when the gun shop opens, which applies the same rule).
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class AudioSource;
class Engine;

class SoundManager : public Behaviour {
    VM_BEHAVIOUR(SoundManager, Behaviour)

public:
    /// The last sound manager that started; empty once it is destroyed.
    static inline Ref<SoundManager> instance;
    /// Background music.
    Ref<AudioSource> audioSourceBg;
    /// Short sounds played once.
    Ref<AudioSource> audioSourceOnrShot;
    /// The button click.
    const AudioClip* buttonSound = nullptr;

    /// Becomes `instance`, survives scene loads, writes "Sound" 1 when absent and applies the stored
    /// sound choice to the master volume.
    void onFirstFrame() override;
    void onDestroyed() override;

    /// Plays `buttonSound` once on `audioSourceOnrShot`.
    void playButtonSound();
    /// Plays `clip` once on `audioSourceOnrShot`.
    void PlayOneShotSound(const AudioClip* clip);
    /// Sets the background music's volume (0..1).
    void AdjustVolume(float volume);

    /// The button sound of the live sound manager; nothing when there is none.
    static void buttonSoundIfAny();
    /// Sets the master volume from the stored sound choice: "soundsPref" when the player has made
    /// one, else "Sound" (0 silent, 1 full; other values leave the volume as it is). Logs the volume
    /// it set.
    static void applyStoredSoundChoice(Engine& engine);
};

}  // namespace vm
