#pragma once
// The grenade counter of the gameplay screen: every physics step it shows the grenade weapon's
// reserve ammunition (its count of grenades). When none are left it switches to its empty state
// once: "0", the count hidden, the button off, the video marker shown, and updates suspended. The
// marker's video then adds 3 grenades and brings the counter back.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Image;
class SceneObject;
class Text;
class WeaponUnit;

class ShowGrenadeCount : public Behaviour {
    VM_BEHAVIOUR(ShowGrenadeCount, Behaviour)

public:
    static constexpr int kGrenadesPerVideo = 3;

    /// Shows the number of grenades.
    Ref<Text> grenadeCountText;
    /// The grenade weapon; its reserve ammunition is the grenade count.
    Ref<WeaponUnit> grenadeScript;
    /// The grenade button's image; the button sits on the same scene object.
    Ref<Image> grenadeButton;
    /// Video marker shown when no grenades are left.
    Ref<SceneObject> videoIcon;

private:
    /// Set in the empty state; suspends the per-step update.
    bool stopUpdate = false;

public:
    void onFixedStep() override;

    /// Bound to the grenade video offer.
    void PlayRewardedVideo();

    bool emptyState() const { return stopUpdate; }

private:
    void onRewardedVodeoComplete(int r);
    void setButtonLive(bool on);
};

}  // namespace vm
