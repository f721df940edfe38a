#pragma once
// The ad-mediation SDK as the game sees it: initialisation, banners, interstitials, rewarded videos,
// impression data and the application's pause report.
//
// Every event is queued by the SDK and raised from its per-frame dispatch on the engine's main thread
// (the Service::onSdkDispatch phase), also while the time scale is 0. An event is never raised inside
// the call that caused it: it comes in a later frame.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"

namespace vm {

/// Ad formats the SDK is initialised for.
enum class MediationAdUnit { RewardedVideo, Interstitial, Banner };

/// Banner sizes: the smart size (its adaptive flag is a shared setting, see setSmartBannerAdaptive)
/// and the medium rectangle.
enum class BannerSize { Smart, Rectangle };
enum class BannerPosition { Top, Bottom };

/// A failure the SDK reports: its integer code and a description.
struct MediationError {
    int code = 0;
    std::string description;
};

/// The placement of a rewarded event, with the reward configured for it.
struct RewardedPlacement {
    std::string placementName;
    std::string rewardName;
    int rewardAmount = 0;
};

/// The data of one ad impression.
struct ImpressionData {
    std::string adNetwork;     // the network that served it; may be empty
    std::string adUnit;        // "rewarded_video", "interstitial" or "banner"
    std::string placement;
    std::string country;       // the user's country code
    std::string instanceName;  // the network instance that served it
    std::optional<double> revenue;  // US dollars; absent when the network did not report any
    std::string allData;       // the raw data string as the SDK received it (JSON text)

    /// A readable one-line form for the log.
    std::string toString() const;
};

class MediationSdk : public Service {
public:
    // ---- initialisation ----
    virtual void init(std::string_view appKey, std::span<const MediationAdUnit> adUnits) = 0;
    virtual void setTrackNetworkState(bool on) = 0;
    /// Asks for reward callbacks on the device (rather than from a server).
    virtual void setClientSideCallbacks(bool on) = 0;
    /// Debug logging of the network adapters.
    virtual void setAdaptersDebug(bool on) = 0;
    /// The player's consent to the use of personal data.
    virtual void setConsent(bool consent) = 0;
    virtual void launchTestSuite() = 0;
    virtual void validateIntegration() = 0;
    virtual void initAdQuality(std::string_view appKey) = 0;
    /// The application went to the background (true) or came back (false).
    virtual void onApplicationPause(bool paused) = 0;

    // ---- banners ----
    /// The adaptive flag of the shared smart banner size, used by later loads of that size.
    virtual void setSmartBannerAdaptive(bool on) = 0;
    virtual void loadBanner(BannerSize size, BannerPosition position) = 0;
    virtual void displayBanner() = 0;
    virtual void hideBanner() = 0;
    /// Destroys the current banner and cancels a banner load under way.
    virtual void destroyBanner() = 0;

    // ---- interstitials ----
    virtual void loadInterstitial() = 0;
    virtual bool isInterstitialReady() const = 0;
    virtual void showInterstitial(std::string_view placement) = 0;

    // ---- rewarded videos (the SDK keeps them loaded by itself) ----
    virtual bool isRewardedVideoAvailable() const = 0;
    virtual void showRewardedVideo(std::string_view placement) = 0;

    // ---- events, raised on the main thread from the SDK's dispatch ----
    Event<> initializationCompleted;
    Event<const ImpressionData&> impressionDataReady;

    Event<> bannerLoaded;
    Event<const MediationError&> bannerLoadFailed;
    Event<> bannerClicked;
    Event<> bannerScreenPresented;
    Event<> bannerScreenDismissed;
    Event<> bannerLeftApplication;

    Event<> interstitialReady;
    Event<const MediationError&> interstitialLoadFailed;
    Event<> interstitialShowSucceeded;
    Event<const MediationError&> interstitialShowFailed;
    Event<> interstitialClicked;
    Event<> interstitialOpened;
    Event<> interstitialClosed;

    Event<> rewardedOpened;
    Event<> rewardedClosed;
    Event<> rewardedAvailable;
    Event<> rewardedUnavailable;
    Event<const MediationError&> rewardedShowFailed;
    Event<const RewardedPlacement&> rewardedRewarded;
    Event<const RewardedPlacement&> rewardedClicked;
};

}  // namespace vm
