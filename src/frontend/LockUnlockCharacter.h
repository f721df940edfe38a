#pragma once
// A character button of the gameplay screen's character window. A lockable character shows a video
// icon until the player watches a rewarded video; the reward unlocks it for good (stored under the
// button's scene object name), marks the next character choice as unlocked by video, and presses
// the button itself, so the character is chosen at once. While the character is locked, pressing its
// button offers the video instead of choosing it, so no press picks a locked character. A second
// video path unlocks a character offered on the gameplay screen's gift popup (whose offer carries
// no button of its own on this object: its video icon is the button).
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class SceneObject;
class TweenAnimation;

class LockUnlockCharacter : public Behaviour {
    VM_BEHAVIOUR(LockUnlockCharacter, Behaviour)

public:
    /// The character can be locked; when false it is unlocked every time this is enabled.
    bool LockCharacter = false;
    /// Shown while locked; when not set, the child named "VideoIcon".
    Ref<SceneObject> videoIcon;
    /// The button's sprite while waiting, and once unlocked by video.
    const Sprite* unSelectedSprite = nullptr;
    const Sprite* selectedSprite = nullptr;
    /// An animation of the button: back to its start pose when enabled, played on unlock.
    Ref<TweenAnimation> tweenAnimation;

    /// The key's default, the icon, the waiting sprite, the animation's start pose, and the lock on
    /// this object's button.
    void onEnabled() override;
    void onDisabled() override;
    /// A rewarded video ("on_character_unlock") when one is loaded; nothing otherwise.
    void PlayVideo();
    /// The reward of PlayVideo: see the class comment.
    void onRewardedVodeoComplete(int reward);
    /// The gift popup's offer: a rewarded video whose reward unlocks the character and closes the
    /// gift popup and the premium gun panel.
    void PlayVideoForGiftBox();
    void onRewardedVodeoCompleteForGiftBox(int reward);

    /// The character key (this button's object name); empty before the first enable.
    const std::string& key() const { return name_; }

private:
    std::string name_;
};

}  // namespace vm
