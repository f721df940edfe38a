#pragma once
// The menu's environment selection: the environment buttons choose where the next gameplay scene
// plays (`envSelected`), and the forest, while locked, shows a video icon and is unlocked by a
// rewarded video, after which the forest button's own click actions run as a press would (so the
// forest is chosen at once). While the forest is locked, pressing the forest button offers the video
// instead of choosing it. The unlock is stored under the forest button's scene object name.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class Button;
class SceneObject;

class EnvirnomentSelection : public Behaviour {
    VM_BEHAVIOUR(EnvirnomentSelection, Behaviour)

public:
    /// The forest can be locked; when false it is unlocked every time this is enabled.
    bool LockCharacter = true;
    /// Shown while the forest is locked; when not set, this behaviour's child "VideoIcon".
    Ref<SceneObject> videoIcon;
    /// The forest button's sprite while waiting, and once unlocked.
    const Sprite* unSelectedSprite = nullptr;
    const Sprite* selectedSprite = nullptr;
    /// The forest button; its scene object's name is the environment key.
    Ref<Button> forestSelectionButton;

    void onEnabled() override;
    void onDisabled() override;
    /// Button sound; a rewarded video ("on_env_unlock") when one is loaded.
    void PlayVideo();
    /// The reward: the forest is unlocked and its button's click actions run.
    void onRewardedVodeoComplete(int reward);
    /// Bound to the environment buttons (0 landscape, 1 city, 2 forest): button sound, then the
    /// environment of the next gameplay scene.
    void SelectEnv(int env);

    /// The environment key (the forest button's object name); empty before the first enable.
    const std::string& key() const { return name_; }

private:
    std::string name_;
};

}  // namespace vm
