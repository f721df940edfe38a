#pragma once
// The gameplay screen. It owns the screen's panels and dialogues (other features open and close
// them through `instance`), shows the flying stamina on the fly button and offers a rewarded video
// to refill it, recolours the weapon buttons when the weapon changes, runs the in-game ad timer,
// and carries out failure, restart and the return to the main menu, with the time-scale changes
// that pause (0) and resume (1) play.
//
// The in-game ad timer is the delayed call "showAdsInGamePlay": first 50 s of game time after the
// first frame, then 45 s after each close of the premium gun panel and after each
// ShowAdsInGamePlay event (which cancels it for good while a boss challenge runs). When it fires
// with an interstitial loaded, the alert `loadingAdAlert` counts down (LoadingAd) and opens
// `premiumGunPanel` with play paused.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class SceneObject;
class Image;
class AudioSource;

class GameUIController : public Behaviour {
    VM_BEHAVIOUR(GameUIController, Behaviour)

public:
    /// The controller of the current gameplay scene; set on its first frame.
    static inline Ref<GameUIController> instance;
    /// The hourglass control: hidden on the first frame, shown when the NPC agents wake.
    Ref<SceneObject> hourGlassUI;
    bool isDebugging = false;
    /// The offer panel that ends the in-game ad countdown.
    Ref<SceneObject> premiumGunPanel;
    /// The air-drop gift popup.
    Ref<SceneObject> GiftBoxPopup;
    /// Opened by GameFailed.
    Ref<SceneObject> failedPanel;
    Ref<SceneObject> WinDialogue;
    /// Offers a gun for a rewarded video; closed by GunOnRewardedVideo.
    Ref<SceneObject> videoPermissionDialogue;
    /// Offers the environment change for a rewarded video.
    Ref<SceneObject> portalPermissionVideoDialogue;
    Ref<SceneObject> bossChallengePermissionDialogue;
    /// The loading overlay.
    Ref<SceneObject> loading;
    const AudioClip* buttonSound = nullptr;
    Ref<AudioSource> audioSource;
    /// The alert that carries the in-game ad countdown (LoadingAd).
    Ref<SceneObject> loadingAdAlert;
    /// The background of the character window.
    Ref<SceneObject> aliasBg;
    /// The UI group shown while on foot.
    Ref<SceneObject> playerUiParent;
    Ref<Image> actionWeaponButton;
    /// The button of the grab weapon, weapon number 15.
    Ref<Image> laserAlliesWeaponButton;
    /// The extra joystick used with weapon 15.
    Ref<SceneObject> spiderJpyStick;
    /// Its fill shows the stamina; its child "VideoIcon" offers the refill video.
    Ref<Image> flyButton;
    Ref<SceneObject> carInOutButton;
    /// The UI group shown while driving.
    Ref<SceneObject> carUIParent;
    /// The weapon pickup that opened videoPermissionDialogue.
    Ref<SceneObject> triggeredGun;

    static constexpr int kLaserWeapon = 15;
    static constexpr double kLoadingSeconds = 2.0;
    static constexpr double kFirstAdSeconds = 50.0;
    static constexpr double kNextAdSeconds = 45.0;
    static constexpr double kVideoPollDelaySeconds = 2.0;
    static constexpr double kVideoPollSeconds = 1.0;
    static constexpr const char* kVideoIcon = "VideoIcon";
    static constexpr const char* kMainMenuScene = "MainMenu";

    void onEnabled() override;
    void onDisabled() override;
    void onFirstFrame() override;
    void onDestroyed() override;

    // ---- event handlers ----
    /// ActiveAi: shows the hourglass control.
    void EnableHourGlass();
    /// WeaponChange: weapon 15 lights the grab weapon's button and shows its joystick; any other
    /// number lights the action weapon's button and hides the joystick.
    void ChangeWeaponSprite(int wNum);
    /// fly (and refills): shows and stores the stamina; an exhausted stamina offers the video, or
    /// waits for one to become available.
    void ChangeFlyAmount(float am);
    /// ShowAdsInGamePlay: restarts the in-game ad timer (stops it during a boss challenge).
    void RVShow(bool show);

    // ---- operations bound to the screen's buttons ----
    void StaminaAmountFillOnRV();
    void OpenAliaWindow();
    void ClosePremiumGunPanelWithAds();
    void ClosePremiumGunPanelWithoutAd();
    void ShowAdOnGunPermissionDialogue();
    void TimeScaleReset(float t);
    /// Overlay on; the active scene again, loaded asynchronously.
    void Restart();
    /// The main menu, with play resumed (the menu has nothing that would resume it).
    void MainMenu();
    /// The in-game ad timer's delayed call: the countdown alert, when an interstitial is loaded.
    void showAdsInGamePlay();
    void AdOnDialogue(const std::string& ad_Position);

    // ---- callbacks ----
    void StaminaVideoReward(int reward);
    void GunOnRewardedVideo(int reward);
    /// Delayed call: hides the loading overlay.
    void LoadingOff();
    /// Repeating call while an exhausted stamina waits for a video: refills it (and stops
    /// polling) as soon as a rewarded video is available. True when it did.
    bool CheckRewardedAvailbale();

    /// Opens the failure panel, reports the failure and pauses play.
    void GameFailed();

private:
    void scheduleInGameAd(double seconds);
    void closePremiumGunPanel();
    void setTimeScale(float scale);
};

}  // namespace vm
