#pragma once
// What the character unlock and the forest unlock share: a key named after a scene object (1
// unlocked, 0 or absent locked), a video icon shown while locked, the button's sprite for waiting
// and for unlocked, and the lock on the button itself: while locked, pressing it offers the video
// (as the icon does) instead of choosing what it is bound to.
#include <functional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class Behaviour;
class Button;
class Image;
class SceneObject;

namespace VideoUnlock {

inline constexpr const char* kVideoIcon = "VideoIcon";

/// The enable steps: stores 1 under `key` when the thing is not lockable, else 0 when the key is
/// absent; takes `iconOwner`'s child "VideoIcon" when `videoIcon` is not set; shows the icon while
/// the key holds 0; puts `unSelectedSprite` (when set) on `image`.
void prepare(const Behaviour& self, const std::string& key, bool lockable, Ref<SceneObject>& videoIcon,
             const SceneObject& iconOwner, Image* image, const Sprite* unSelectedSprite);
/// The reward: stores 1 under `key` and hides the video icon (nothing without a key).
void grant(const Behaviour& self, const std::string& key, SceneObject* videoIcon);
/// Whether the thing under `key` is locked (the key holds 0, or there is no key yet).
bool locked(const Behaviour& self, const std::string& key);
/// Holds `button` shut while `key` is locked: a press then runs `offer` (the video) instead of the
/// button's actions. Replaces the gate `self` put on the button before; none without a button.
void lockButton(Behaviour& self, Button* button, const std::string& key, std::function<void()> offer);

}  // namespace VideoUnlock
}  // namespace vm
