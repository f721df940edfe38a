#pragma once
// The audio-ad SDK: short audio advertisements played over the game. It is initialised, preloads
// plain and rewarded audio ads, starts them, learns which camera renders the scene, and reports an
// ad it cancels with the reason.
//
// Called on the engine's main thread; its events are queued and raised from its per-frame dispatch
// on the main thread, in a later frame than the call that caused them.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"

namespace vm {

class Camera;

/// Why the SDK cancelled an audio ad (its own enumeration; the values are flags).
enum class AudioAdCancelReason {
    NoSpecificReason = 0,
    NetworkError = 1,
    InvalidData = 2,
    AudioVolumeTooLowOrMuted = 4,
    AnotherAudioAdActive = 8,
    CurrentAudioAdPlayingAudio = 16,
};

/// The ad an event is about.
struct AudioAdInfo {
    int id = 0;
    bool rewarded = false;
};

/// The completion callback of a rewarded audio ad: called once with whether the ad played to its end.
class RewardedAudioAdCompletion {
public:
    explicit RewardedAudioAdCompletion(std::function<void(bool)> onDone) : onDone_(std::move(onDone)) {}
    void operator()(bool completed) const {
        if (onDone_) onDone_(completed);
    }

private:
    std::function<void(bool)> onDone_;
};

class AudioAdSdk : public Service {
public:
    virtual void init() = 0;
    virtual void preloadAudioAd() = 0;
    virtual void preloadRewardedAudioAd() = 0;
    virtual void startAudioAd() = 0;
    /// Starts a rewarded audio ad; `completion` is called when it ends (not when it is cancelled).
    virtual void startRewardedAudioAd(std::shared_ptr<const RewardedAudioAdCompletion> completion) = 0;
    /// The camera that renders the scene (null for none).
    virtual void setMainCamera(Camera* camera) = 0;

    /// An audio ad was cancelled: the ad and the reason.
    Event<const AudioAdInfo&, AudioAdCancelReason> cancelAudioAd;
};

}  // namespace vm
