#pragma once
// A stand-in for the audio-ad SDK, deterministic per script. Main thread only; events are queued and
// raised from onSdkDispatch of a later frame. Latencies count real (unscaled) seconds.
//
// A start is cancelled (cancelAudioAd) when the listener volume is below `minVolume` (reason 4),
// when another audio ad is playing (8), when no ad of that kind is preloaded (1, a network error),
// or with the reason `cancel` forces; otherwise the ad plays for `adSeconds` and a rewarded one then
// calls its completion (with true, or false when `rewardedEnds` is "skip").
//
// Every call of the game is a record of the SDK journal (sdk.jsonl); setMainCamera records the
// camera's object path, or null.
//
// Configuration (`{"sdk": {"audioAds": {...}}}`), every key optional:
//   loadSeconds 1.0, adSeconds 15.0, minVolume 0.1, rewardedEnds "complete" ("complete" or "skip"),
//   cancel null (a reason number, 0 1 2 4 8 or 16, that cancels every start; null for none)
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/core/Camera.h"
#include "platform/core/Object.h"
#include "platform/data/AdsOnScreen.h"
#include "platform/data/ConfigurableService.h"
#include "platform/sdk/AudioAdSdk.h"

namespace vm {

struct AudioAdConfig {
    double loadSeconds = 1.0;
    double adSeconds = 15.0;
    double minVolume = 0.1;
    bool rewardedCompletes = true;
    std::optional<AudioAdCancelReason> cancel;
};

class AudioAdSimulator : public AudioAdSdk, public ConfigurableService, public AdDisplay {
public:
    explicit AudioAdSimulator(Engine& engine);

    static constexpr std::string_view kRole = "audioAds";
    std::string_view role() const override { return kRole; }
    bool configure(const nlohmann::json& settings, std::string& why) override;

    void init() override;
    void preloadAudioAd() override;
    void preloadRewardedAudioAd() override;
    void startAudioAd() override;
    void startRewardedAudioAd(std::shared_ptr<const RewardedAudioAdCompletion> completion) override;
    void setMainCamera(Camera* camera) override;

    void onSdkDispatch() override;

    // ---- AdDisplay: a playing audio ad shows its card; it has no close button ----
    std::vector<ShownAd> shownAds() const override;
    bool closeAd(std::string_view, std::string&) override { return false; }

    // ---- what happened ----
    bool initialized() const { return initialized_; }
    /// The camera last set; null when none was or it is gone.
    Camera* mainCamera() const { return camera_.get(); }
    /// Every completion object handed to startRewardedAudioAd, in order.
    const std::vector<std::shared_ptr<const RewardedAudioAdCompletion>>& completions() const { return completions_; }
    int played() const { return played_; }
    int cancelled() const { return cancelled_; }

private:
    struct Pending {
        uint64_t frame;
        std::function<void()> raise;
    };
    struct Timer {
        double due;
        std::function<void()> fire;
    };
    void queue(std::function<void()> raise);
    void after(double seconds, std::function<void()> fire);
    void start(bool rewarded, std::shared_ptr<const RewardedAudioAdCompletion> completion);

    Engine& engine_;
    AudioAdConfig config_;
    std::vector<Pending> queue_;
    std::vector<Timer> timers_;  // in due order (ties keep the order of the calls)
    bool initialized_ = false;
    bool plainReady_ = false, rewardedReady_ = false, playing_ = false;
    ShownAd playingAd_;  // while playing_
    int nextId_ = 1, played_ = 0, cancelled_ = 0;
    Ref<Camera> camera_;
    std::vector<std::shared_ptr<const RewardedAudioAdCompletion>> completions_;
};

}  // namespace vm
