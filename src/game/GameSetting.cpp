/*
 * Keeps the sound setting in the preference store and shows the button that matches it.
 * SoundsToggle stores the new value before showButtons runs, because the buttons follow the store
 * and not the argument.
 */
#include "game/GameSetting.h"

#include <string>

#include "game/Constants.h"
#include "platform/audio/AudioListener.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

VM_REGISTER(GameSetting)
void GameSetting::describe(TypeBuilder<GameSetting>& t) {
    t.field("soundOnButton", &GameSetting::soundOnButton)
        .field("soundsOffButton", &GameSetting::soundsOffButton)
        .method("SoundsToggle", &GameSetting::SoundsToggle);
}

// Writes 1 only when the key is missing, so a stored 0 survives the next start.
void GameSetting::onFirstFrame() {
    if (PrefStore* prefs = engine().prefs(); prefs && !prefs->hasKey(Constants::soundsPref))
        prefs->setInt(Constants::soundsPref, 1);
    showButtons();
}

// `v` serves as both listener volume and stored setting: 0 is silent, 1 is full volume.
void GameSetting::SoundsToggle(int v) {
    AudioListener::setVolume(float(v));
    PrefStore* prefs = engine().prefs();
    if (prefs) prefs->setInt(Constants::soundsPref, v);
    logDebug(Constants::soundsPref + " " + std::to_string(prefs ? prefs->getInt(Constants::soundsPref) : v));
    showButtons();
}

void GameSetting::showButtons() {
    const PrefStore* prefs = engine().prefs();
    // Only exactly 1 counts as on; without a store the off button shows.
    const bool on = prefs && prefs->getInt(Constants::soundsPref) == 1;
    if (soundOnButton) soundOnButton->setActive(on);
    if (soundsOffButton) soundsOffButton->setActive(!on);
}

}  // namespace vm
