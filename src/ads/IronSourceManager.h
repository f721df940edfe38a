#pragma once
// The mediation adapter: drives the mediation SDK for the ad facade. It initialises the SDK with the
// app key and the player's consent, keeps an interstitial and a banner loaded, shows interstitials
// and rewarded videos, switches between the top banner and the bottom medium rectangle, hands the
// reward to the facade and passes each impression's revenue on to the ad-revenue reports.
//
// It sits on the first child of the facade's scene object and survives scene loads with it. Every
// SDK callback arrives on the main thread from the SDK's per-frame dispatch.
#include <string>

#include "ads/IMediationManager.h"
#include "platform/sdk/MediationSdk.h"

namespace vm {

class IronSourceManager : public IMediationManager {
    VM_BEHAVIOUR(IronSourceManager, IMediationManager)

public:
    /// The app key of the game's mediation account (scene data).
    std::string appKey;

    /// Initialises the SDK once: consent flag, initialisation with the ad units, network tracking,
    /// client-side reward callbacks, adapter debug off, the banner, interstitial and rewarded
    /// callbacks, the ad-quality module. A later call only hands the SDK the consent as now stored.
    void Init() override;
    bool IsLoadInterstitialAd() override;
    void LoadInterstitialAd() override;
    void ShowInterstitialAd(const std::string& placement) override;
    bool IsLoadRewardedAd() override;
    void ShowRewardedAd(const std::string& placement) override;
    /// Hides the banner; it stays loaded.
    void HideBanner() override;
    /// Displays the loaded banner (true); with none loaded, starts a new load and gives false.
    bool ShowBanner() override;
    void SwitchMREC() override;
    void SwitchBANNER() override;

    void InitAdQuality();
    /// Loads a standard banner: the adaptive smart size at the top.
    void LoadBanner();

    /// A banner (or medium rectangle) has been loaded and not destroyed since.
    bool isBannerAvailable() const { return bannerAdsAvailable; }

    void onEnabled() override;
    void onDestroyed() override;
    void onAppPaused(bool paused) override;

private:
    bool bannerAdsAvailable = false;
    bool initialised_ = false;       // the SDK was initialised and the ad callbacks subscribed
    bool sdkEventsSubscribed_ = false;
    MediationSdk* sdk_ = nullptr;    // a service of the engine, which outlives every behaviour

    void RetryLoadBannerAds();
    void GetReward();
    bool ConsentGiven() const;
    void SubscribeAdCallbacks();
    void UnsubscribeAdCallbacks();

    void SdkInitializationCompletedEvent();
    void ImpressionDataReadyEvent(const ImpressionData& data);

    void BannerOnAdLoadedEvent();
    void BannerOnAdLoadFailedEvent(const MediationError& error);
    void BannerOnAdClickedEvent();
    void BannerOnAdScreenPresentedEvent();
    void BannerOnAdScreenDismissedEvent();
    void BannerOnAdLeftApplicationEvent();

    void InterstitialOnAdReadyEvent();
    void InterstitialOnAdLoadFailed(const MediationError& error);
    void InterstitialOnAdShowSucceededEvent();
    void InterstitialOnAdShowFailedEvent(const MediationError& error);
    void InterstitialOnAdClickedEvent();
    void InterstitialOnAdOpenedEvent();
    void InterstitialOnAdClosedEvent();

    void RewardedVideoOnAdOpenedEvent();
    void RewardedVideoOnAdClosedEvent();
    void RewardedVideoOnAdAvailable();
    void RewardedVideoOnAdUnavailable();
    void RewardedVideoOnAdShowFailedEvent(const MediationError& error);
    void RewardedVideoOnAdRewardedEvent(const RewardedPlacement& placement);
    void RewardedVideoOnAdClickedEvent(const RewardedPlacement& placement);
};

}  // namespace vm
