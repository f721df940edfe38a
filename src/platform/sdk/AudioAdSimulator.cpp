/*
 * Plays audio ads by script: a start is either refused with a reason or occupies the single
 * playing slot until a timer frees it. Two lists drive this from onSdkDispatch: events wait for a
 * later frame, and timers wait for a real time. Preloads and the end of an ad are timers, while
 * cancellations and completions are queued events. There is no locking, so all calls must come
 * from one thread.
 */
#include "platform/sdk/AudioAdSimulator.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/audio/AudioListener.h"
#include "platform/core/Camera.h"
#include "platform/core/SceneObject.h"
#include "platform/sdk/SdkJournal.h"
#include "platform/sdk/SimulatorSettings.h"

namespace vm {

namespace ss = sdk_settings;

namespace {
// Accepts single reasons only: 3 or 12 lies within 0 to 16 but combines flags, so it is refused.
bool knownReason(long long r) { return r == 0 || r == 1 || r == 2 || r == 4 || r == 8 || r == 16; }

// Walks up the parents and puts each name in front, so a camera Cam under Rig under World gives
// World/Rig/Cam.
std::string objectPath(const SceneObject& o) {
    std::string path = o.name();
    for (const Placement* p = o.node().parent(); p; p = p->parent()) path = p->object().name() + "/" + path;
    return path;
}
}  // namespace

AudioAdSimulator::AudioAdSimulator(Engine& engine) : engine_(engine) {}

bool AudioAdSimulator::configure(const nlohmann::json& settings, std::string& why) {
    if (!ss::isSettingsObject(settings, "audioAds", why)) return false;
    // Edits a copy that replaces config_ only after all keys pass; keys left out keep their
    // earlier values.
    AudioAdConfig next = config_;
    for (const auto& [key, v] : settings.items()) {
        bool ok = true;
        if (key == "loadSeconds") ok = ss::readNumber(v, key, 0, ss::kForever, next.loadSeconds, why);
        else if (key == "adSeconds") ok = ss::readNumber(v, key, 0, ss::kForever, next.adSeconds, why);
        else if (key == "minVolume") ok = ss::readNumber(v, key, 0, 1, next.minVolume, why);
        else if (key == "rewardedEnds") {
            std::vector<std::string> e;
            ok = ss::readChoices(v, key, {"complete", "skip"}, e, why);
            // A list with several valid choices passes readChoices, so the count is checked here
            // before e[0] is used.
            if (ok && e.size() != 1) ok = false, why = "'rewardedEnds' takes \"complete\" or \"skip\"";
            if (ok) next.rewardedCompletes = e[0] == "complete";
        } else if (key == "cancel") {
            long long r = 0;
            // Null removes a forced reason set earlier, whereas leaving the key out keeps it.
            if (v.is_null()) next.cancel.reset();
            else if ((ok = ss::readInt(v, key, 0, 16, r, why)) && !knownReason(r))
                ok = false, why = "'cancel' takes a cancel reason (0, 1, 2, 4, 8 or 16) or null";
            else if (ok) next.cancel = AudioAdCancelReason(int(r));
        } else {
            why = ss::unknownSetting("audioAds", key);
            ok = false;
        }
        if (!ok) return false;
    }
    config_ = next;
    return true;
}

// The frame stamp lets the dispatch hold the event back: one queued in frame 10 is raised in frame
// 11 at the earliest.
void AudioAdSimulator::queue(std::function<void()> raise) { queue_.push_back({engine_.frameCount(), std::move(raise)}); }

void AudioAdSimulator::after(double seconds, std::function<void()> fire) {
    Timer t{engine_.realTime() + seconds, std::move(fire)};
    // upper_bound places a new timer behind those with the same due time: adding 5 to 5, 7 puts it
    // between them, so ties fire in call order.
    auto at = std::upper_bound(timers_.begin(), timers_.end(), t, [](const Timer& a, const Timer& b) { return a.due < b.due; });
    timers_.insert(at, std::move(t));
}

void AudioAdSimulator::onSdkDispatch() {
    const uint64_t frame = engine_.frameCount();
    // Stamps never decrease along the queue, so the events ready to be raised form a prefix and
    // the scan can stop at the first one from this frame.
    size_t n = 0;
    while (n < queue_.size() && queue_[n].frame < frame) ++n;
    // The batch leaves the queue before anything is raised, because a handler may start another ad
    // and append to queue_ during the loop.
    std::vector<Pending> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + std::ptrdiff_t(n)));
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
    for (auto& e : batch) e.raise();
    // The small tolerance keeps rounding in the due time from delaying a timer by a frame.
    const double now = engine_.realTime() + 1e-9;
    while (!timers_.empty() && timers_.front().due <= now) {
        // Taken out of the list before it fires, since the callback may add timers and shift the
        // elements.
        Timer t = std::move(timers_.front());
        timers_.erase(timers_.begin());
        t.fire();
    }
}

void AudioAdSimulator::init() {
    journalSdkCall(engine_, kRole, "init");
    initialized_ = true;
}

void AudioAdSimulator::preloadAudioAd() {
    journalSdkCall(engine_, kRole, "preloadAudioAd");
    // Readiness is a flag, not a count: two preloads that finish before a start still allow only
    // one ad. The delay is fixed now, so a later configure does not move it.
    after(config_.loadSeconds, [this] { plainReady_ = true; });
}

void AudioAdSimulator::preloadRewardedAudioAd() {
    journalSdkCall(engine_, kRole, "preloadRewardedAudioAd");
    after(config_.loadSeconds, [this] { rewardedReady_ = true; });
}

void AudioAdSimulator::startAudioAd() {
    journalSdkCall(engine_, kRole, "startAudioAd");
    start(false, nullptr);
}

void AudioAdSimulator::startRewardedAudioAd(std::shared_ptr<const RewardedAudioAdCompletion> completion) {
    journalSdkCall(engine_, kRole, "startRewardedAudioAd");
    // Recorded before the outcome is known, so completions of cancelled starts are listed too.
    completions_.push_back(completion);
    start(true, std::move(completion));
}

void AudioAdSimulator::start(bool rewarded, std::shared_ptr<const RewardedAudioAdCompletion> completion) {
    // Cancelled starts use up an id as well.
    const AudioAdInfo info{nextId_++, rewarded};
    bool& ready = rewarded ? rewardedReady_ : plainReady_;
    // A forced reason wins over the checks below, whose order decides when several apply: with the
    // volume too low while another ad plays, the reason is 4, not 8.
    std::optional<AudioAdCancelReason> reason = config_.cancel;
    if (!reason) {
        if (!initialized_) reason = AudioAdCancelReason::InvalidData;
        else if (double(AudioListener::volume()) < config_.minVolume) reason = AudioAdCancelReason::AudioVolumeTooLowOrMuted;
        else if (playing_) reason = AudioAdCancelReason::AnotherAudioAdActive;
        else if (!ready) reason = AudioAdCancelReason::NetworkError;
    }
    // Returns before the ready flag is cleared, so a preloaded ad survives a cancelled start. The
    // completion is dropped without being called.
    if (reason) {
        ++cancelled_;
        queue([this, info, r = *reason] { cancelAudioAd.raise(info, r); });
        return;
    }
    ready = false;
    playing_ = true;
    // Reset first so that the reward time of an earlier rewarded ad does not carry over. An ad
    // shown at 20 for 15 seconds ends at 35, which is also its reward time if it completes.
    playingAd_ = ShownAd{};
    playingAd_.kind = rewarded ? "rewardedAudioAd" : "audioAd";
    playingAd_.rewarded = rewarded;
    playingAd_.shownAt = engine_.realTime();
    playingAd_.endsAt = playingAd_.shownAt + config_.adSeconds;
    if (rewarded && config_.rewardedCompletes) playingAd_.rewardAt = playingAd_.endsAt;
    // The outcome is captured at the start, so reconfiguring during the ad does not change it.
    after(config_.adSeconds, [this, completion = std::move(completion), completes = config_.rewardedCompletes] {
        playing_ = false;
        ++played_;
        // Queued rather than called here, so it runs in a later frame, when the playing slot has
        // already been released by this timer.
        if (completion) queue([completion, completes] { (*completion)(completes); });
    });
}

std::vector<ShownAd> AudioAdSimulator::shownAds() const {
    // playingAd_ keeps the last ad's data after it ends, so only playing_ tells whether it is
    // current.
    if (!playing_) return {};
    return {playingAd_};
}

void AudioAdSimulator::setMainCamera(Camera* camera) {
    journalSdkCall(engine_, kRole, "setMainCamera", {camera ? nlohmann::ordered_json(objectPath(camera->object())) : nlohmann::ordered_json()});
    camera_ = camera;
}

}  // namespace vm
