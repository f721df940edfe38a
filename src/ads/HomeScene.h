#pragma once
// A small test screen for the ad facade: four buttons show an interstitial, show a rewarded video,
// show or hide the banner, and switch between the banner and the medium rectangle; two status lines
// say whether an interstitial and a rewarded video are ready (once the loading screen has started
// the ads); a label shows for 0.7 s after each reward.
#include "game/Singleton.h"
#include "platform/core/Object.h"

namespace vm {

class Button;
class Text;

class HomeScene : public Singleton<HomeScene> {
    VM_BEHAVIOUR(HomeScene, Singleton<HomeScene>)

public:
    Ref<Button> btnShowInterstitial;
    Ref<Button> btnShowRewarded;
    /// Toggles the banner; its child text is the button's label.
    Ref<Button> btnShowBanner;
    /// Toggles banner and medium rectangle; its child text is the button's label.
    Ref<Button> btnMREC;
    Ref<Text> txtInterstitialStatus;
    Ref<Text> txtRewardedStatus;
    /// The reward label.
    Ref<SceneObject> txtRewardSuccess;

    /// How long the reward label stays after a reward, in game seconds.
    static constexpr double kRewardLabelSeconds = 0.7;

    void onFirstFrame() override;
    void onFrame() override;

    void ShowInterstitial();
    void ShowRewarded();
    void ShowBanner();
    void SWitchMREC();
    void Reward(int reward);

private:
    static void SetLabel(Button* button, const char* label);
    Routine HideRewardLabel();

    /// The banner is taken to be on screen (the adapter displays each loaded banner at once).
    bool isBannerShowing = true;
    /// The medium rectangle is the chosen format.
    bool isMREC = false;
};

}  // namespace vm
