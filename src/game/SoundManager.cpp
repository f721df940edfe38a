/*
 * Plays short sounds and sets volumes on two assigned sources, and applies the stored sound choice
 * to the listener. Playback goes through the live object, while applyStoredSoundChoice is static
 * and needs only an engine with preferences, so it also works without a sound manager.
 */
#include "game/SoundManager.h"

#include <fmt/format.h>

#include "game/Constants.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

VM_REGISTER(SoundManager)
void SoundManager::describe(TypeBuilder<SoundManager>& t) {
    t.field("audioSourceBg", &SoundManager::audioSourceBg)
        .field("audioSourceOnrShot", &SoundManager::audioSourceOnrShot)
        .field("buttonSound", &SoundManager::buttonSound)
        .method("playButtonSound", &SoundManager::playButtonSound)
        .method("PlayOneShotSound", &SoundManager::PlayOneShotSound)
        .method("AdjustVolume", &SoundManager::AdjustVolume);
}

void SoundManager::onFirstFrame() {
    instance = this;
    engine().keepAcrossLoads(object());
    // The default has to be written before the choice is applied, because the next call reads it.
    if (PrefStore* prefs = engine().prefs(); prefs && !prefs->hasKey(PrefKeys::Sound)) prefs->setInt(PrefKeys::Sound, 1);
    applyStoredSoundChoice(engine());
}

void SoundManager::onDestroyed() {
    // A manager that started later keeps its place in `instance`.
    if (instance.get() == this) instance.reset();
}

void SoundManager::playButtonSound() { PlayOneShotSound(buttonSound); }

void SoundManager::PlayOneShotSound(const AudioClip* clip) {
    if (AudioSource* source = audioSourceOnrShot.get()) source->playOneShot(clip);
}

void SoundManager::AdjustVolume(float volume) {
    if (AudioSource* source = audioSourceBg.get()) source->volume = volume;
}

void SoundManager::buttonSoundIfAny() {
    if (SoundManager* s = instance.get()) s->playButtonSound();
}

void SoundManager::applyStoredSoundChoice(Engine& engine) {
    const PrefStore* prefs = engine.prefs();
    if (!prefs) return;
    // With "soundsPref" 0 and "Sound" 1, the first key wins and the volume becomes 0.
    const char* key = prefs->hasKey(Constants::soundsPref) ? Constants::soundsPref.c_str() : PrefKeys::Sound;
    const int stored = prefs->getInt(key);
    // A stored 2, for example, changes nothing and logs nothing.
    if (stored != 0 && stored != 1) return;
    AudioListener::setVolume(float(stored));
    engine.log().info(fmt::format("master volume {} (\"{}\" holds {})", stored, key, stored));
}

}  // namespace vm
