#pragma once
// The settings panel's sound switch: a sound-on and a sound-off button, one shown at a time. The
// player's choice is stored under "soundsPref" (1 on, 0 off) and applied to the master volume at once.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class GameSetting : public Behaviour {
    VM_BEHAVIOUR(GameSetting, Behaviour)

public:
    /// Shown while sound is on (pressing it switches sound off).
    Ref<SceneObject> soundOnButton;
    /// Shown while sound is off.
    Ref<SceneObject> soundsOffButton;

    /// Writes "soundsPref" 1 when absent and shows the button of the stored choice.
    void onFirstFrame() override;
    /// Bound to the two buttons: 1 switches sound on, 0 off. Sets the master volume, stores the
    /// choice and shows the matching button.
    void SoundsToggle(int v);

private:
    void showButtons();
};

}  // namespace vm
