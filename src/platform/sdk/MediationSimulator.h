#pragma once
// A stand-in for the ad-mediation SDK, deterministic per seed.
//
// Clocks: initialisation latency, load latency and video lengths count REAL (unscaled) seconds, as
// the phone SDK's own do, so ads load and play while the game's time scale is 0.
//
// The player may close a shown interstitial or rewarded video (closeAd, the close button of the ad's
// screen): an interstitial closes at once; a rewarded video closed before its end gives no reward, as
// with `watch` "close".
//
// Dispatch: every event is queued with the frame in which it happened and raised from onSdkDispatch
// of a later frame, on the main thread. Each dispatch first raises the events of earlier frames,
// then runs the timers that are due (a load finishing, a video ending), whose events wait for the
// next frame. So a reward always reaches the game in a frame after the video's reward event.
//
// Configuration (session script, `{"sdk": {"mediation": {...}}}`), every key optional:
//   initSeconds 0.5, loadSeconds 1.0            real seconds to initialise / to load one ad
//   bannerFill, interstitialFill, rewardedFill  chance 0..1 that a load succeeds (1.0)
//   videoSeconds 30.0                           length of a rewarded video
//   interstitialSeconds 5.0                     time an interstitial stays on screen
//   watch "end"                                 "end" or "close", or a list of them, one per rewarded
//                                               show in order (the last one repeats)
//   closeAfterSeconds 5.0                       when a player who closes early does so
//   rewardName "Reward", rewardAmount 1         the reward the SDK reports for every placement
//   network "simnet", instanceName "simnet_default", country "US"   impression data
//   revenueMin 0.0005, revenueMax 0.02          US dollars per impression, drawn uniformly
//   revenueChance 1.0                           chance that an impression carries a revenue at all
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Random.h"
#include "platform/data/AdsOnScreen.h"
#include "platform/data/ConfigurableService.h"
#include "platform/sdk/MediationSdk.h"

namespace vm {

struct MediationConfig {
    double initSeconds = 0.5;
    double loadSeconds = 1.0;
    double bannerFill = 1.0;
    double interstitialFill = 1.0;
    double rewardedFill = 1.0;
    double videoSeconds = 30.0;
    double interstitialSeconds = 5.0;
    std::vector<bool> watchToEnd{true};
    double closeAfterSeconds = 5.0;
    std::string rewardName = "Reward";
    int rewardAmount = 1;
    std::string network = "simnet";
    std::string instanceName = "simnet_default";
    std::string country = "US";
    double revenueMin = 0.0005;
    double revenueMax = 0.02;
    double revenueChance = 1.0;
};

class MediationSimulator : public MediationSdk, public ConfigurableService, public AdDisplay {
public:
    /// Draws come from a generator seeded from the engine's seed, so the game's own random stream
    /// is not disturbed by ad traffic.
    explicit MediationSimulator(Engine& engine, MediationConfig config = {});

    static constexpr std::string_view kRole = "mediation";
    std::string_view role() const override { return kRole; }
    /// Applies the session script's settings over the current ones; false with a reason (and no
    /// change) when a key is unknown or a value does not fit.
    bool configure(const nlohmann::json& settings, std::string& why) override;
    const MediationConfig& config() const { return config_; }

    // ---- MediationSdk ----
    void init(std::string_view appKey, std::span<const MediationAdUnit> adUnits) override;
    void setTrackNetworkState(bool on) override;
    void setClientSideCallbacks(bool on) override;
    void setAdaptersDebug(bool on) override;
    void setConsent(bool consent) override;
    void launchTestSuite() override;
    void validateIntegration() override;
    void initAdQuality(std::string_view appKey) override;
    void onApplicationPause(bool paused) override;
    void setSmartBannerAdaptive(bool on) override;
    void loadBanner(BannerSize size, BannerPosition position) override;
    void displayBanner() override;
    void hideBanner() override;
    void destroyBanner() override;
    void loadInterstitial() override;
    bool isInterstitialReady() const override;
    void showInterstitial(std::string_view placement) override;
    bool isRewardedVideoAvailable() const override;
    void showRewardedVideo(std::string_view placement) override;

    void onSdkDispatch() override;

    // ---- AdDisplay ----
    std::vector<ShownAd> shownAds() const override;
    std::optional<ShownBanner> shownBanner() const override;
    bool closeAd(std::string_view kind, std::string& why) override;

    // ---- what happened, for tests and the run summary ----
    enum class BannerState { None, Loading, Loaded };
    struct PlacementStats {
        int requested = 0;  // show calls
        int shown = 0;      // shows that opened
        int rewarded = 0;   // reward events
        int closedEarly = 0;
    };
    /// Every call the game made, in order, e.g. "setConsent(true)", "init(key: rewardedVideo,
    /// interstitial, banner)", "loadBanner(smart adaptive, top)".
    const std::vector<std::string>& calls() const { return calls_; }
    bool initCalled() const { return initCalled_; }
    bool initialized() const { return initComplete_; }
    /// The consent flag as last given; empty before any.
    std::optional<bool> consent() const { return consent_; }
    /// The consent flag as it stood when init() was first called; empty when none had been given.
    std::optional<bool> consentAtInit() const { return consentAtInit_; }
    BannerState bannerState() const { return bannerState_; }
    bool bannerVisible() const { return bannerVisible_; }
    BannerSize bannerSize() const { return bannerSize_; }
    BannerPosition bannerPosition() const { return bannerPosition_; }
    bool smartBannerAdaptive() const { return smartAdaptive_; }
    const std::vector<ImpressionData>& impressions() const { return impressions_; }
    const std::map<std::string, PlacementStats>& placementStats() const { return stats_; }
    const std::vector<bool>& pauseReports() const { return pauseReports_; }
    /// Events waiting for the next dispatch.
    size_t queuedEvents() const { return queue_.size(); }

private:
    struct Queued {
        uint64_t frame;
        std::function<void()> raise;
    };
    struct Timer {
        double due;
        uint64_t order;
        std::function<void()> fire;
    };

    /// Keeps `entry` in calls() and records the call `name(args)` in the engine's SDK journal.
    void call(std::string entry, std::string_view name, nlohmann::ordered_json args);
    void queue(std::function<void()> raise);
    /// Runs `fire` after `seconds` of real time; the timer's number, for cancelTimer.
    uint64_t after(double seconds, std::function<void()> fire);
    void cancelTimer(uint64_t order);
    bool draw(double chance);
    double uniform();
    ImpressionData impression(std::string adUnit, std::string placement);
    void queueImpression(std::string adUnit, std::string placement);
    void completeInit();
    void startBannerLoad();
    void startInterstitialLoad();
    void startRewardedLoad();
    bool nextWatchToEnd();
    void closeRewardedEarly(const std::string& placement);
    void finishRewarded();

    Engine& engine_;
    MediationConfig config_;
    Random rng_;
    std::vector<Queued> queue_;
    std::vector<Timer> timers_;  // sorted by due time, then order
    uint64_t timerOrder_ = 0;
    std::vector<std::string> calls_;

    bool initCalled_ = false, initComplete_ = false;
    std::optional<bool> consent_, consentAtInit_;
    std::vector<bool> pauseReports_;

    bool smartAdaptive_ = false;
    BannerState bannerState_ = BannerState::None;
    bool bannerVisible_ = false, bannerImpressionDue_ = false, bannerLoadHeld_ = false;
    BannerSize bannerSize_ = BannerSize::Smart, pendingSize_ = BannerSize::Smart;
    BannerPosition bannerPosition_ = BannerPosition::Top, pendingPosition_ = BannerPosition::Top;
    uint64_t bannerGeneration_ = 0;

    enum class LoadState { None, Loading, Ready };
    LoadState interstitial_ = LoadState::None;
    bool interstitialHeld_ = false, interstitialShowing_ = false;

    bool rewardedAvailable_ = false, rewardedLoading_ = false, rewardedShowing_ = false;
    size_t rewardedShows_ = 0;

    /// A full-screen ad on the screen: where, since when, until when, and the timer that ends it.
    struct Showing {
        std::string placement;
        double shownAt = 0.0, endsAt = 0.0;
        std::optional<double> rewardAt;
        uint64_t timer = 0;
    };
    std::optional<Showing> interstitialShow_, rewardedShow_;

    std::vector<ImpressionData> impressions_;
    std::map<std::string, PlacementStats> stats_;
};

}  // namespace vm
