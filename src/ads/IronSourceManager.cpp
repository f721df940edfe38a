/*
 * Adapts the mediation SDK to the calls of the ad facade and turns the SDK's events into log
 * lines, new loads, rewards and revenue reports. onEnabled subscribes the start-up and impression
 * events, Init hands over the consent and starts the SDK once, and the completion event then
 * requests the first banner and interstitial. From there the events keep things going: a loaded
 * banner is displayed, a failed one is requested again, and an interstitial that closes or fails
 * is followed by the next load. bannerAdsAvailable tells whether a banner is loaded, and two
 * further flags record which subscriptions onDestroyed has to undo.
 */
#include "ads/IronSourceManager.h"

#include <array>
#include <fmt/format.h>

#include "ads/AdManager.h"
#include "analytics/AnalyticsRevenueAds.h"
#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

namespace {
/// Begins every debug line of the adapter that is not quoted verbatim.
constexpr const char* kPrefix = "Mediation: ";

std::string line(std::string_view text) { return std::string(kPrefix) + std::string(text); }
// Gives, for example, "Mediation: banner load failed, code 7, description no fill".
std::string errorLine(std::string_view what, const MediationError& e) {
    return fmt::format("{}{}, code {}, description {}", kPrefix, what, e.code, e.description);
}
}  // namespace

VM_REGISTER(IronSourceManager)
void IronSourceManager::describe(TypeBuilder<IronSourceManager>& t) {
    t.field("appKey", &IronSourceManager::appKey)
        .method("Init", &IronSourceManager::Init)
        .method("InitAdQuality", &IronSourceManager::InitAdQuality)
        .method("LoadBanner", &IronSourceManager::LoadBanner)
        .method("LoadInterstitialAd", &IronSourceManager::LoadInterstitialAd)
        .method("ShowBanner", &IronSourceManager::ShowBanner)
        .method("HideBanner", &IronSourceManager::HideBanner)
        .method("SwitchMREC", &IronSourceManager::SwitchMREC)
        .method("SwitchBANNER", &IronSourceManager::SwitchBANNER);
}

// ---- lifecycle -----------------------------------------------------------------------------------

void IronSourceManager::onEnabled() {
    // The subscriptions are released in onDestroyed, so enabling the adapter again must not add
    // them a second time.
    if (sdkEventsSubscribed_) return;
    // Under a duplicate facade, which is about to destroy itself, the adapter stays silent: the
    // live facade's adapter already reports every impression.
    if (Placement* parent = node().parent()) {
        AdManager* facade = parent->object().get<AdManager>();
        // While Instance is still empty the facade above does not count as a duplicate, and the
        // adapter subscribes.
        if (facade && AdManager::Instance && AdManager::Instance.get() != facade) return;
    }
    if (!sdk_) sdk_ = engine().service<MediationSdk>();
    if (!sdk_) {
        logError(line("no mediation SDK is installed"));
        return;
    }
    // Subscribed on enabling and not in Init, so that an enabled adapter already listens when Init
    // starts the SDK. The completion event is what sets off the first loads.
    sdk_->initializationCompleted.add<&IronSourceManager::SdkInitializationCompletedEvent>(this);
    sdk_->impressionDataReady.add<&IronSourceManager::ImpressionDataReadyEvent>(this);
    sdkEventsSubscribed_ = true;
}

void IronSourceManager::onDestroyed() {
    // The SDK outlives the adapter; nothing may call into a destroyed behaviour.
    if (!sdk_) return;
    // The two groups of events are subscribed at different times, here in onEnabled and the ad
    // callbacks in Init, so each has its own flag. An adapter that was enabled but never
    // initialised has only the first group to remove.
    if (sdkEventsSubscribed_) {
        sdk_->initializationCompleted.remove<&IronSourceManager::SdkInitializationCompletedEvent>(this);
        sdk_->impressionDataReady.remove<&IronSourceManager::ImpressionDataReadyEvent>(this);
        sdkEventsSubscribed_ = false;
    }
    if (initialised_) UnsubscribeAdCallbacks();
}

void IronSourceManager::onAppPaused(bool paused) {
    logDebug(fmt::format("{}application paused: {}", kPrefix, paused));
    if (sdk_) sdk_->onApplicationPause(paused);
}

// ---- initialisation ------------------------------------------------------------------------------

bool IronSourceManager::ConsentGiven() const {
    // Only a stored 1 counts as consent. Any other number, or no preference store, is handed to
    // the SDK as a refusal.
    PrefStore* prefs = engine().prefs();
    return prefs && prefs->getInt(PrefKeys::IronSource_Consent) == 1;
}

void IronSourceManager::Init() {
    if (!sdk_) sdk_ = engine().service<MediationSdk>();
    if (!sdk_) {
        logError(line("no mediation SDK is installed"));
        return;
    }
    // The consent goes first, so that the SDK makes no request before it knows the answer. The
    // start-up calls Init twice (before and after the consent popup); the second call only hands
    // over the answer stored meanwhile: initialising and subscribing again would handle every
    // event twice and grant every reward twice.
    sdk_->setConsent(ConsentGiven());
    if (initialised_) return;
    // Reached only once an SDK has been found: an Init without one leaves the flag false, so a
    // later call can still do the whole start.
    initialised_ = true;

    static constexpr std::array kUnits{MediationAdUnit::RewardedVideo, MediationAdUnit::Interstitial,
                                       MediationAdUnit::Banner};
    sdk_->init(appKey, kUnits);
    sdk_->setTrackNetworkState(true);
    sdk_->setClientSideCallbacks(true);
    sdk_->setAdaptersDebug(false);
    // No banner or interstitial is requested here; that waits for SdkInitializationCompletedEvent.
    SubscribeAdCallbacks();
    InitAdQuality();
}

void IronSourceManager::SubscribeAdCallbacks() {
    // Used without a check, because Init calls this only after it has found the SDK. Every
    // subscription added below needs its counterpart in UnsubscribeAdCallbacks, or the SDK would
    // keep calling an adapter that has been destroyed.
    MediationSdk& s = *sdk_;
    s.bannerLoaded.add<&IronSourceManager::BannerOnAdLoadedEvent>(this);
    s.bannerLoadFailed.add<&IronSourceManager::BannerOnAdLoadFailedEvent>(this);
    s.bannerClicked.add<&IronSourceManager::BannerOnAdClickedEvent>(this);
    s.bannerScreenPresented.add<&IronSourceManager::BannerOnAdScreenPresentedEvent>(this);
    s.bannerScreenDismissed.add<&IronSourceManager::BannerOnAdScreenDismissedEvent>(this);
    s.bannerLeftApplication.add<&IronSourceManager::BannerOnAdLeftApplicationEvent>(this);

    s.interstitialReady.add<&IronSourceManager::InterstitialOnAdReadyEvent>(this);
    s.interstitialLoadFailed.add<&IronSourceManager::InterstitialOnAdLoadFailed>(this);
    s.interstitialShowSucceeded.add<&IronSourceManager::InterstitialOnAdShowSucceededEvent>(this);
    s.interstitialShowFailed.add<&IronSourceManager::InterstitialOnAdShowFailedEvent>(this);
    s.interstitialClicked.add<&IronSourceManager::InterstitialOnAdClickedEvent>(this);
    s.interstitialOpened.add<&IronSourceManager::InterstitialOnAdOpenedEvent>(this);
    s.interstitialClosed.add<&IronSourceManager::InterstitialOnAdClosedEvent>(this);

    s.rewardedOpened.add<&IronSourceManager::RewardedVideoOnAdOpenedEvent>(this);
    s.rewardedClosed.add<&IronSourceManager::RewardedVideoOnAdClosedEvent>(this);
    s.rewardedAvailable.add<&IronSourceManager::RewardedVideoOnAdAvailable>(this);
    s.rewardedUnavailable.add<&IronSourceManager::RewardedVideoOnAdUnavailable>(this);
    s.rewardedShowFailed.add<&IronSourceManager::RewardedVideoOnAdShowFailedEvent>(this);
    s.rewardedRewarded.add<&IronSourceManager::RewardedVideoOnAdRewardedEvent>(this);
    s.rewardedClicked.add<&IronSourceManager::RewardedVideoOnAdClickedEvent>(this);
}

void IronSourceManager::UnsubscribeAdCallbacks() {
    // onDestroyed has already returned if there was no SDK, and calls this only after an Init that
    // subscribed.
    MediationSdk& s = *sdk_;
    s.bannerLoaded.remove<&IronSourceManager::BannerOnAdLoadedEvent>(this);
    s.bannerLoadFailed.remove<&IronSourceManager::BannerOnAdLoadFailedEvent>(this);
    s.bannerClicked.remove<&IronSourceManager::BannerOnAdClickedEvent>(this);
    s.bannerScreenPresented.remove<&IronSourceManager::BannerOnAdScreenPresentedEvent>(this);
    s.bannerScreenDismissed.remove<&IronSourceManager::BannerOnAdScreenDismissedEvent>(this);
    s.bannerLeftApplication.remove<&IronSourceManager::BannerOnAdLeftApplicationEvent>(this);

    s.interstitialReady.remove<&IronSourceManager::InterstitialOnAdReadyEvent>(this);
    s.interstitialLoadFailed.remove<&IronSourceManager::InterstitialOnAdLoadFailed>(this);
    s.interstitialShowSucceeded.remove<&IronSourceManager::InterstitialOnAdShowSucceededEvent>(this);
    s.interstitialShowFailed.remove<&IronSourceManager::InterstitialOnAdShowFailedEvent>(this);
    s.interstitialClicked.remove<&IronSourceManager::InterstitialOnAdClickedEvent>(this);
    s.interstitialOpened.remove<&IronSourceManager::InterstitialOnAdOpenedEvent>(this);
    s.interstitialClosed.remove<&IronSourceManager::InterstitialOnAdClosedEvent>(this);

    s.rewardedOpened.remove<&IronSourceManager::RewardedVideoOnAdOpenedEvent>(this);
    s.rewardedClosed.remove<&IronSourceManager::RewardedVideoOnAdClosedEvent>(this);
    s.rewardedAvailable.remove<&IronSourceManager::RewardedVideoOnAdAvailable>(this);
    s.rewardedUnavailable.remove<&IronSourceManager::RewardedVideoOnAdUnavailable>(this);
    s.rewardedShowFailed.remove<&IronSourceManager::RewardedVideoOnAdShowFailedEvent>(this);
    s.rewardedRewarded.remove<&IronSourceManager::RewardedVideoOnAdRewardedEvent>(this);
    s.rewardedClicked.remove<&IronSourceManager::RewardedVideoOnAdClickedEvent>(this);
}

void IronSourceManager::InitAdQuality() {
    if (sdk_) sdk_->initAdQuality(appKey);
}

void IronSourceManager::SdkInitializationCompletedEvent() {
    logDebug(line("initialisation completed"));
    sdk_->launchTestSuite();
    sdk_->validateIntegration();
    // Rewarded videos get no load call from this adapter; it only asks the SDK whether one is
    // available.
    LoadBanner();
    LoadInterstitialAd();
}

// ---- the operations the facade calls --------------------------------------------------------------

bool IronSourceManager::IsLoadInterstitialAd() { return sdk_ && sdk_->isInterstitialReady(); }

// Called after initialisation and again after a failed load, a failed show and a close, so that
// the next interstitial is requested without the facade asking.
void IronSourceManager::LoadInterstitialAd() {
    if (sdk_) sdk_->loadInterstitial();
}

// Readiness is not checked here; IsLoadInterstitialAd answers that beforehand. A show that fails
// comes back through InterstitialOnAdShowFailedEvent, which requests another.
void IronSourceManager::ShowInterstitialAd(const std::string& placement) {
    if (sdk_) sdk_->showInterstitial(placement);
}

bool IronSourceManager::IsLoadRewardedAd() { return sdk_ && sdk_->isRewardedVideoAvailable(); }

void IronSourceManager::ShowRewardedAd(const std::string& placement) {
    if (sdk_) sdk_->showRewardedVideo(placement);
}

// Leaves bannerAdsAvailable as it is, so a later ShowBanner displays the hidden banner again
// without a new load.
void IronSourceManager::HideBanner() {
    if (sdk_) sdk_->hideBanner();
}

// False means that no banner was loaded and a request has been started instead. The caller need
// not ask again: BannerOnAdLoadedEvent calls this method when the banner arrives.
bool IronSourceManager::ShowBanner() {
    if (bannerAdsAvailable) {
        if (sdk_) sdk_->displayBanner();
        return true;
    }
    RetryLoadBannerAds();
    return false;
}

void IronSourceManager::SwitchMREC() {
    if (!sdk_) return;
    sdk_->destroyBanner();
    // The old banner is gone and the rectangle not yet loaded, so ShowBanner must not try to
    // display one. BannerOnAdLoadedEvent raises the flag again.
    bannerAdsAvailable = false;
    sdk_->loadBanner(BannerSize::Rectangle, BannerPosition::Bottom);
}

void IronSourceManager::SwitchBANNER() {
    if (!sdk_) return;
    sdk_->destroyBanner();
    // Lowered for the time between destroying the rectangle and the arrival of the standard
    // banner. The two formats also differ in place: the rectangle sits at the bottom, the standard
    // banner at the top.
    bannerAdsAvailable = false;
    LoadBanner();
}

void IronSourceManager::LoadBanner() {
    if (!sdk_) return;
    // Set ahead of the request, so that it is in force for the banner being loaded.
    sdk_->setSmartBannerAdaptive(true);
    sdk_->loadBanner(BannerSize::Smart, BannerPosition::Top);
    logDebug("Start load Banner Ad...");
}

// Reached from a failed load and from a ShowBanner that finds no banner; both write the same line.
// It does nothing while a banner is loaded.
void IronSourceManager::RetryLoadBannerAds() {
    if (bannerAdsAvailable) return;
    logDebug("Banner Ad Load Failed. Try again");
    LoadBanner();
}

// Calls the reward callback the facade holds; without a facade or a callback the reward is
// dropped. The callback receives 1 whatever amount the placement names, since that amount is only
// logged.
void IronSourceManager::GetReward() {
    AdManager* facade = AdManager::Instance.get();
    if (!facade || !facade->onGetReward) return;
    RewardCallback reward = facade->onGetReward;  // the callback may ask for the next video
    reward(1);
}

// ---- banner callbacks ----------------------------------------------------------------------------

void IronSourceManager::BannerOnAdLoadedEvent() {
    // Must be raised before ShowBanner is called, which would otherwise take its retry branch and
    // request another banner instead of displaying this one.
    bannerAdsAvailable = true;
    logDebug(line("banner loaded"));
    ShowBanner();
}

void IronSourceManager::BannerOnAdLoadFailedEvent(const MediationError& error) {
    // Lowered first, because RetryLoadBannerAds returns at once while the flag is up.
    bannerAdsAvailable = false;
    RetryLoadBannerAds();
    logError(errorLine("banner load failed", error));
}

// This event and the three after it only leave a line; they change neither the flag nor the
// banner.
void IronSourceManager::BannerOnAdClickedEvent() { logDebug(line("banner clicked")); }
void IronSourceManager::BannerOnAdScreenPresentedEvent() { logDebug(line("banner screen presented")); }
void IronSourceManager::BannerOnAdScreenDismissedEvent() { logDebug(line("banner screen dismissed")); }
void IronSourceManager::BannerOnAdLeftApplicationEvent() { logDebug(line("banner left application")); }

// ---- interstitial callbacks ----------------------------------------------------------------------

void IronSourceManager::InterstitialOnAdReadyEvent() { logDebug(line("interstitial ready")); }

void IronSourceManager::InterstitialOnAdLoadFailed(const MediationError& error) {
    logError(errorLine("interstitial load failed", error));
    LoadInterstitialAd();
}

void IronSourceManager::InterstitialOnAdShowSucceededEvent() { logDebug(line("interstitial show succeeded")); }

void IronSourceManager::InterstitialOnAdShowFailedEvent(const MediationError& error) {
    logError(errorLine("interstitial show failed", error));
    LoadInterstitialAd();
}

void IronSourceManager::InterstitialOnAdClickedEvent() { logDebug(line("interstitial clicked")); }
void IronSourceManager::InterstitialOnAdOpenedEvent() { logDebug(line("interstitial opened")); }

void IronSourceManager::InterstitialOnAdClosedEvent() {
    logDebug(line("interstitial closed"));
    // The interstitial just closed has been used, so the next one is requested now to be ready for
    // a later show.
    LoadInterstitialAd();
}

// ---- rewarded-video callbacks --------------------------------------------------------------------

void IronSourceManager::RewardedVideoOnAdOpenedEvent() { logDebug(line("rewarded video opened")); }
void IronSourceManager::RewardedVideoOnAdClosedEvent() { logDebug(line("rewarded video closed")); }
void IronSourceManager::RewardedVideoOnAdAvailable() { logDebug(line("rewarded video ad started")); }
void IronSourceManager::RewardedVideoOnAdUnavailable() { logDebug(line("rewarded video ad ended")); }

// Only logged: no new video is requested and the facade's reward callback is not called.
void IronSourceManager::RewardedVideoOnAdShowFailedEvent(const MediationError& error) {
    logError(errorLine("rewarded video show failed", error));
}

// The one event that grants a reward. Closing a video does not, so a video that ends without this
// event gives the player nothing.
void IronSourceManager::RewardedVideoOnAdRewardedEvent(const RewardedPlacement& placement) {
    logDebug(fmt::format("{}rewarded video rewarded, amount {}, name {}", kPrefix, placement.rewardAmount,
                        placement.rewardName));
    GetReward();
}

void IronSourceManager::RewardedVideoOnAdClickedEvent(const RewardedPlacement&) {}

// ---- impressions ---------------------------------------------------------------------------------

void IronSourceManager::ImpressionDataReadyEvent(const ImpressionData& data) {
    logDebug(line("impression data: " + data.toString()));
    logDebug(line("impression raw data: " + data.allData));
    // An impression that names no ad network is logged but not reported. Any other goes to both
    // revenue reports with the same data.
    if (data.adNetwork.empty()) return;
    AnalyticsRevenueAds::SendEventAdRevenueFB(data);
    AnalyticsRevenueAds::SendEventAdRevenueAdjust(data);
}

}  // namespace vm
