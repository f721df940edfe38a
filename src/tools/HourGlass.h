#pragma once
// The hourglass button of the gameplay screen: a rewarded video buys a freeze of every NPC agent.
// The agents stop as soon as the video is asked for (the hub's FreezeAllies(true)); the reward
// starts the fill image from empty to full over `timeLoading` seconds of game time, and when it is
// full the agents move again and the button waits for the next video.
//
// Whether the button can be pressed is decided only by the check "checkVideoAvailable", a repeating
// call (first after 1 s, then every second) that runs from the behaviour's enable and from each
// unfreeze until it finds a video loaded. During a boss challenge a check leaves the button off.
// A video that ends without a reward leaves the agents frozen and the button off.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Button;
class Image;

class HourGlass : public Behaviour {
    VM_BEHAVIOUR(HourGlass, Behaviour)

public:
    /// The hourglass button; interactable only when a freeze can be bought.
    Ref<Button> hourGlassButton;
    /// Fills from 0 to 1 while the paid freeze lasts.
    Ref<Image> hourGlassFillImage;
    /// Seconds of game time the freeze lasts after the reward.
    float timeLoading = 15.f;
    /// The video marker on the button.
    Ref<Image> videoIcon;

    static constexpr double kCheckSeconds = 1.0;

    void onEnabled() override;

    /// Bound to the hourglass button: freezes the agents and asks for the video.
    void FreezeAllAllies();

private:
    void VideoRewardOnHourGlass(int a);
    void DeFreezeAllies();
    /// The repeating call "checkVideoAvailable".
    void checkVideoAvailable();
    void startChecking();
    void showOffer(bool on);
};

}  // namespace vm
