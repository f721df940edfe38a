#pragma once
// A stand-in for the app-open ad SDK, deterministic per seed and script.
//
// Threads: every callback and event is raised on the SDK worker thread (SdkThreads), so the game's
// hand-over to the main thread is exercised for real. Latencies count real (unscaled) seconds.
// The simulator's own state is guarded by a lock: the game may call it from any thread.
//
// Configuration (session script, `{"sdk": {"appOpen": {...}}}`), every key optional:
//   initSeconds 0.2, loadSeconds 1.0     real seconds to initialise / to load one ad
//   loads "fill"                         "fill" or "fail", or a list of them, one per load in order
//                                        (the last one repeats)
//   failMessage "No fill."               the load error's message
//   shows "open"                         "open" or "fail", or a list, one per show in order
//   adSeconds 5.0                        how long a shown ad stays on screen before the player closes it
//   paidMicros 12345, currency "USD"     the paid event of each shown ad (micro-units, currency code)
//   expirySeconds 14400                  a loaded ad can be shown for this long
//   orientation "portrait"               "portrait" or "landscape"
//
// A shown ad stays until `adSeconds` have passed or the player closes it (closeAd, its close button).
//
// Every call of the game (initialize, load, show, destroy) is a record of the SDK journal (sdk.jsonl).
// The application-state notifier follows the engine's application pause (the session script's
// background and foreground steps).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/data/AdsOnScreen.h"
#include "platform/data/ConfigurableService.h"
#include "platform/sdk/AppOpenSdk.h"

namespace vm {

class SdkThreads;

struct AppOpenConfig {
    double initSeconds = 0.2;
    double loadSeconds = 1.0;
    std::vector<std::string> loads{"fill"};
    std::string failMessage = "No fill.";
    std::vector<std::string> shows{"open"};
    double adSeconds = 5.0;
    long long paidMicros = 12345;
    std::string currency = "USD";
    double expirySeconds = 14400.0;
    ScreenOrientation orientation = ScreenOrientation::Portrait;
};

class AppOpenSimulator : public AppOpenSdk, public ConfigurableService, public AdDisplay {
public:
    AppOpenSimulator(Engine& engine, SdkThreads& threads);
    ~AppOpenSimulator() override;

    static constexpr std::string_view kRole = "appOpen";
    std::string_view role() const override { return kRole; }
    bool configure(const nlohmann::json& settings, std::string& why) override;
    AppOpenConfig config() const;

    // ---- AppOpenSdk ----
    void initialize(std::function<void()> onComplete) override;
    void load(std::string_view adUnitId, const AdRequest& request, ScreenOrientation orientation,
              AppOpenLoadCallback callback) override;
    ScreenOrientation screenOrientation() const override;

    void onAppPaused(bool paused) override;

    // ---- AdDisplay (from the main thread) ----
    std::vector<ShownAd> shownAds() const override;
    bool closeAd(std::string_view kind, std::string& why) override;

    // ---- what happened, for tests and the run summary ----
    struct Stats {
        int initializeCalls = 0;
        int loadsRequested = 0;
        int loadsFilled = 0;
        int loadsFailed = 0;
        int showCalls = 0;
        int opened = 0;
        int failedToShow = 0;
        int closed = 0;
        int paid = 0;
        int destroyed = 0;
        int appStateChanges = 0;
    };
    Stats stats() const;
    bool initialized() const;

private:
    class Ad;
    void show(Ad& ad);
    void destroy(Ad& ad);
    bool canShow(const Ad& ad) const;
    /// The ad's screen goes (under the lock).
    void closeLocked(Ad& ad);
    static const std::string& pick(const std::vector<std::string>& list, int index);

    Engine& engine_;
    SdkThreads& threads_;
    mutable std::mutex mutex_;
    AppOpenConfig config_;
    Stats stats_;
    bool initialized_ = false;
    int nextAdId_ = 1;
    std::shared_ptr<Ad> showing_;  // the ad on the screen, until it closes
    double showingSince_ = 0.0, showingUntil_ = 0.0;
};

}  // namespace vm
