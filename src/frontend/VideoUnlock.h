#pragma once
// What the character unlock and the forest unlock share: a key named after a scene object (1
// unlocked, 0 or absent locked), a video icon shown while locked, and the button's sprite for
// waiting and for unlocked.
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class Behaviour;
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

}  // namespace VideoUnlock
}  // namespace vm
