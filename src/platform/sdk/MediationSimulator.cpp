/*
 * Plays the part of an ad SDK without a network: calls are recorded, loads and shows become timers
 * on the engine's real clock, and results come back as queued events. Fields change at the call or
 * when a timer fires in onSdkDispatch; the matching event goes out in a later frame's dispatch.
 * Loads asked for before initialisation are held until completeInit, which also starts the
 * rewarded videos' own load cycle. Fills and revenues share one seeded generator, so the order of
 * draws is part of the outcome.
 */
#include "platform/sdk/MediationSimulator.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/sdk/JsonText.h"
#include "platform/sdk/SdkJournal.h"
#include "platform/sdk/SimulatorSettings.h"

namespace vm {

using sdk_settings::readNumber;
using sdk_settings::readString;

namespace {

// Sent with "No fill" when a banner or interstitial load loses its draw. A rewarded load that
// loses its draw sends no error and tries again.
constexpr int kNoFill = 509;
constexpr int kNothingToShow = 520;
constexpr const char* kBannerPlacement = "DefaultBanner";
constexpr uint64_t kSeedSalt = 0x6d65646961746f72ull;  // keeps ad draws apart from the game's stream

const char* unitName(MediationAdUnit u) {
    switch (u) {
        case MediationAdUnit::RewardedVideo: return "rewardedVideo";
        case MediationAdUnit::Interstitial: return "interstitial";
        case MediationAdUnit::Banner: return "banner";
    }
    return "?";
}

const char* onOff(bool on) { return on ? "true" : "false"; }

// Turns one word or a list into flags, true for "end": ["end", "close"] gives {true, false}. `out`
// is replaced only after the whole value has passed, so a bad item leaves it as it was.
bool readWatch(const nlohmann::json& v, std::vector<bool>& out, std::string& why) {
    auto one = [&](const nlohmann::json& w, bool& toEnd) {
        if (w.is_string() && (w == "end" || w == "close")) {
            toEnd = w == "end";
            return true;
        }
        why = "'watch' takes \"end\" or \"close\", or a non-empty list of them";
        return false;
    };
    std::vector<bool> list;
    if (v.is_array()) {
        if (v.empty()) {
            why = "'watch' takes \"end\" or \"close\", or a non-empty list of them";
            return false;
        }
        for (const auto& w : v) {
            bool toEnd = true;
            if (!one(w, toEnd)) return false;
            list.push_back(toEnd);
        }
    } else {
        bool toEnd = true;
        if (!one(v, toEnd)) return false;
        list.push_back(toEnd);
    }
    out = std::move(list);
    return true;
}

}  // namespace

MediationSimulator::MediationSimulator(Engine& engine, MediationConfig config)
    : engine_(engine), config_(std::move(config)), rng_(engine.random().seed() ^ kSeedSalt) {}

// Works on a copy, so keys left out keep their current value and a failure at any key leaves
// config_ untouched. Timers already set keep their due time, but fill chances and the reward are
// read when a timer fires, so new values reach loads and videos under way.
bool MediationSimulator::configure(const nlohmann::json& settings, std::string& why) {
    if (!settings.is_object()) {
        why = "mediation settings must be an object";
        return false;
    }
    MediationConfig next = config_;
    constexpr double kForever = 1e9;
    for (const auto& [key, v] : settings.items()) {
        bool ok = true;
        if (key == "initSeconds") ok = readNumber(v, key, 0, kForever, next.initSeconds, why);
        else if (key == "loadSeconds") ok = readNumber(v, key, 0, kForever, next.loadSeconds, why);
        else if (key == "bannerFill") ok = readNumber(v, key, 0, 1, next.bannerFill, why);
        else if (key == "interstitialFill") ok = readNumber(v, key, 0, 1, next.interstitialFill, why);
        else if (key == "rewardedFill") ok = readNumber(v, key, 0, 1, next.rewardedFill, why);
        else if (key == "videoSeconds") ok = readNumber(v, key, 0, kForever, next.videoSeconds, why);
        else if (key == "interstitialSeconds") ok = readNumber(v, key, 0, kForever, next.interstitialSeconds, why);
        else if (key == "watch") ok = readWatch(v, next.watchToEnd, why);
        else if (key == "closeAfterSeconds") ok = readNumber(v, key, 0, kForever, next.closeAfterSeconds, why);
        else if (key == "rewardName") ok = readString(v, key, next.rewardName, why);
        else if (key == "rewardAmount") {
            if (!v.is_number_integer()) {
                why = "'rewardAmount' must be a whole number";
                ok = false;
            } else {
                next.rewardAmount = v.get<int>();
            }
        } else if (key == "network") ok = readString(v, key, next.network, why);
        else if (key == "instanceName") ok = readString(v, key, next.instanceName, why);
        else if (key == "country") ok = readString(v, key, next.country, why);
        else if (key == "revenueMin") ok = readNumber(v, key, 0, kForever, next.revenueMin, why);
        else if (key == "revenueMax") ok = readNumber(v, key, 0, kForever, next.revenueMax, why);
        else if (key == "revenueChance") ok = readNumber(v, key, 0, 1, next.revenueChance, why);
        else {
            why = fmt::format("unknown mediation setting '{}'", key);
            ok = false;
        }
        if (!ok) return false;
    }
    // Checked after the loop because the keys may come in either order, and one alone can clash
    // with a value already set: revenueMin 0.05 fails against the default maximum of 0.02.
    if (next.revenueMax < next.revenueMin) {
        why = "'revenueMax' is below 'revenueMin'";
        return false;
    }
    config_ = std::move(next);
    return true;
}

void MediationSimulator::call(std::string entry, std::string_view name, nlohmann::ordered_json args) {
    calls_.push_back(std::move(entry));
    journalSdkCall(engine_, kRole, name, std::move(args));
}

// ---- queue and timers ----------------------------------------------------------------------------

void MediationSimulator::queue(std::function<void()> raise) { queue_.push_back({engine_.frameCount(), std::move(raise)}); }

// Only stores the timer; even with zero seconds `fire` runs from onSdkDispatch, so callers may
// finish setting their state after this returns.
uint64_t MediationSimulator::after(double seconds, std::function<void()> fire) {
    const uint64_t order = timerOrder_++;
    Timer t{engine_.realTime() + seconds, order, std::move(fire)};
    // upper_bound puts a new timer behind those with the same due time, so ties fire in the order
    // they were set: next to timers due at 1.0 and 2.0, a new one for 2.0 goes last. The dispatch
    // loop looks only at the front and depends on this sorting.
    auto at = std::upper_bound(timers_.begin(), timers_.end(), t, [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    timers_.insert(at, std::move(t));
    return order;
}

void MediationSimulator::cancelTimer(uint64_t order) {
    std::erase_if(timers_, [order](const Timer& t) { return t.order == order; });
}

void MediationSimulator::onSdkDispatch() {
    // An event stamped with frame 10 is passed over by a dispatch in frame 10 and raised in frame
    // 11.
    const uint64_t frame = engine_.frameCount();
    // Events of earlier frames, in the order they happened. Handlers may queue more; those carry
    // this frame's number and wait for the next dispatch.
    size_t n = 0;
    while (n < queue_.size() && queue_[n].frame < frame) ++n;
    // Due events leave queue_ before any is raised, because a handler may call back into this
    // class and push to queue_, moving its storage during the loop. Events are appended with the
    // current frame, so the due ones sit together at the front.
    std::vector<Queued> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + std::ptrdiff_t(n)));
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(n));
    for (auto& e : batch) {
        try {
            e.raise();
        } catch (const std::exception& ex) {
            engine_.log().error(fmt::format("mediation callback failed: {}", ex.what()));
        }
    }
    // Timers that are due on the real clock.
    const double now = engine_.realTime() + 1e-9;
    // The clock is read once, with a little slack for rounding in the due times. The front is
    // checked anew each round because fire() may add timers.
    while (!timers_.empty() && timers_.front().due <= now) {
        // Taken out of the list before it runs: fire() may insert timers, and the closure must not
        // sit in storage that moves under it.
        Timer t = std::move(timers_.front());
        timers_.erase(timers_.begin());
        t.fire();
    }
}

// Chances at or beyond 0 and 1 are settled without touching rng_, so loads with the default fill
// of 1.0 use up no random numbers; drawing there too would shift the results that follow. With
// chance 0.3, a value of 0.25 wins and 0.3 loses.
bool MediationSimulator::draw(double chance) {
    if (chance >= 1.0) return true;
    if (chance <= 0.0) return false;
    return uniform() < chance;
}

// Dividing by 2 to the 32nd maps 32-bit values to 0 up to but not including 1; 2147483648 gives
// 0.5.
double MediationSimulator::uniform() { return double(rng_.next()) / 4294967296.0; }

// ---- initialisation ------------------------------------------------------------------------------

void MediationSimulator::init(std::string_view appKey, std::span<const MediationAdUnit> adUnits) {
    std::string units;
    for (MediationAdUnit u : adUnits) units += (units.empty() ? "" : ", ") + std::string(unitName(u));
    nlohmann::ordered_json unitList = nlohmann::ordered_json::array();
    for (MediationAdUnit u : adUnits) unitList.push_back(unitName(u));
    call(fmt::format("init({}: {})", appKey, units), "init", {std::string(appKey), std::move(unitList)});
    if (initCalled_) return;  // the SDK initialises once
    initCalled_ = true;
    // Only a setConsent call made before this point is seen here; later ones change consent_
    // alone.
    consentAtInit_ = consent_;
    after(config_.initSeconds, [this] { completeInit(); });
}

// The completion event is queued before the held loads start, and the queue keeps its order, so
// the game hears of initialisation before a load result. Rewarded loading starts here whichever ad
// units init() was given.
void MediationSimulator::completeInit() {
    initComplete_ = true;
    queue([this] { initializationCompleted.raise(); });
    if (bannerLoadHeld_) startBannerLoad();
    if (interstitialHeld_) startInterstitialLoad();
    startRewardedLoad();
}

// This flag and the two after it are only recorded; nothing in the simulator acts on them.
void MediationSimulator::setTrackNetworkState(bool on) {
    call(fmt::format("setTrackNetworkState({})", onOff(on)), "setTrackNetworkState", {on});
}
void MediationSimulator::setClientSideCallbacks(bool on) {
    call(fmt::format("setClientSideCallbacks({})", onOff(on)), "setClientSideCallbacks", {on});
}
void MediationSimulator::setAdaptersDebug(bool on) { call(fmt::format("setAdaptersDebug({})", onOff(on)), "setAdaptersDebug", {on}); }

void MediationSimulator::setConsent(bool consent) {
    call(fmt::format("setConsent({})", onOff(consent)), "setConsent", {consent});
    consent_ = consent;
}

void MediationSimulator::launchTestSuite() { call("launchTestSuite", "launchTestSuite", nlohmann::ordered_json::array()); }
void MediationSimulator::validateIntegration() { call("validateIntegration", "validateIntegration", nlohmann::ordered_json::array()); }
void MediationSimulator::initAdQuality(std::string_view appKey) {
    call(fmt::format("initAdQuality({})", appKey), "initAdQuality", {std::string(appKey)});
}

void MediationSimulator::onApplicationPause(bool paused) {
    call(fmt::format("onApplicationPause({})", onOff(paused)), "onApplicationPause", {paused});
    pauseReports_.push_back(paused);
}

// ---- impressions ---------------------------------------------------------------------------------

ImpressionData MediationSimulator::impression(std::string adUnit, std::string placement) {
    ImpressionData d;
    d.adNetwork = config_.network;
    d.adUnit = std::move(adUnit);
    d.placement = std::move(placement);
    d.country = config_.country;
    d.instanceName = config_.instanceName;
    // Two separate draws: whether there is a revenue, then its size. With the defaults only the
    // second takes a random number, and 0.5 gives 0.0005 + 0.0195 * 0.5 = 0.01025. Without a
    // revenue the raw text says null.
    if (draw(config_.revenueChance)) d.revenue = config_.revenueMin + (config_.revenueMax - config_.revenueMin) * uniform();
    std::string raw = "{\"adNetwork\": ";
    json_text::appendString(raw, d.adNetwork);
    raw += ", \"adUnit\": ";
    json_text::appendString(raw, d.adUnit);
    raw += ", \"placement\": ";
    json_text::appendString(raw, d.placement);
    raw += ", \"country\": ";
    json_text::appendString(raw, d.country);
    raw += ", \"instanceName\": ";
    json_text::appendString(raw, d.instanceName);
    raw += ", \"revenue\": ";
    if (d.revenue) json_text::appendDouble(raw, *d.revenue);
    else raw += "null";
    raw += "}";
    d.allData = std::move(raw);
    return d;
}

// The data is drawn and stored at the moment of the show, so impressions() already lists it while
// the event, with its own copy, still waits in the queue.
void MediationSimulator::queueImpression(std::string adUnit, std::string placement) {
    ImpressionData d = impression(std::move(adUnit), std::move(placement));
    impressions_.push_back(d);
    queue([this, d = std::move(d)] { impressionDataReady.raise(d); });
}

// ---- banners -------------------------------------------------------------------------------------

void MediationSimulator::setSmartBannerAdaptive(bool on) {
    call(fmt::format("setSmartBannerAdaptive({})", onOff(on)), "setSmartBannerAdaptive", {on});
    smartAdaptive_ = on;
}

// A banner on screen goes away at once, even if the new load then fails. Size and position wait in
// the pending fields, so bannerSize() and bannerPosition() describe the last loaded banner until
// this load succeeds.
void MediationSimulator::loadBanner(BannerSize size, BannerPosition position) {
    const char* sizeText = size == BannerSize::Rectangle ? "rectangle" : smartAdaptive_ ? "smart adaptive" : "smart";
    const char* positionText = position == BannerPosition::Top ? "top" : "bottom";
    call(fmt::format("loadBanner({}, {})", sizeText, positionText), "loadBanner", {sizeText, positionText});
    ++bannerGeneration_;  // a new load replaces one under way
    pendingSize_ = size;
    pendingPosition_ = position;
    bannerState_ = BannerState::Loading;
    bannerVisible_ = false;
    if (!initComplete_) {
        bannerLoadHeld_ = true;  // starts once initialisation completes
        return;
    }
    startBannerLoad();
}

void MediationSimulator::startBannerLoad() {
    bannerLoadHeld_ = false;
    // The timer keeps the number it was started with: if load 1 is waiting and another loadBanner
    // raises the count to 2, the first timer compares 1 with 2 and ends with no draw and no event.
    const uint64_t generation = bannerGeneration_;
    after(config_.loadSeconds, [this, generation] {
        if (generation != bannerGeneration_) return;  // destroyed or replaced meanwhile
        if (draw(config_.bannerFill)) {
            bannerState_ = BannerState::Loaded;
            bannerSize_ = pendingSize_;
            bannerPosition_ = pendingPosition_;
            // One impression per successful load, used up by the first displayBanner; hiding and
            // displaying again adds none.
            bannerImpressionDue_ = true;
            queue([this] { bannerLoaded.raise(); });
        } else {
            bannerState_ = BannerState::None;
            queue([this] { bannerLoadFailed.raise(MediationError{kNoFill, "No fill"}); });
        }
    });
}

void MediationSimulator::displayBanner() {
    call("displayBanner", "displayBanner", nlohmann::ordered_json::array());
    // A request made before the load has finished is dropped, not remembered; the game has to call
    // again after bannerLoaded.
    if (bannerState_ != BannerState::Loaded) return;
    bannerVisible_ = true;
    if (bannerImpressionDue_) {
        bannerImpressionDue_ = false;
        queueImpression("banner", kBannerPlacement);
    }
}

void MediationSimulator::hideBanner() {
    call("hideBanner", "hideBanner", nlohmann::ordered_json::array());
    bannerVisible_ = false;
}

void MediationSimulator::destroyBanner() {
    call("destroyBanner", "destroyBanner", nlohmann::ordered_json::array());
    // A load timer still waiting now finds a different number and stops. An event already queued
    // is still raised.
    ++bannerGeneration_;
    bannerLoadHeld_ = false;
    bannerState_ = BannerState::None;
    bannerVisible_ = false;
    bannerImpressionDue_ = false;
}

// ---- interstitials -------------------------------------------------------------------------------

void MediationSimulator::loadInterstitial() {
    call("loadInterstitial", "loadInterstitial", nlohmann::ordered_json::array());
    if (interstitial_ != LoadState::None) return;  // one load at a time; a ready ad stays ready
    // Set even while the load is held, so a second call before initialisation is stopped by the
    // check above.
    interstitial_ = LoadState::Loading;
    if (!initComplete_) {
        interstitialHeld_ = true;
        return;
    }
    startInterstitialLoad();
}

void MediationSimulator::startInterstitialLoad() {
    interstitialHeld_ = false;
    after(config_.loadSeconds, [this] {
        if (draw(config_.interstitialFill)) {
            interstitial_ = LoadState::Ready;
            queue([this] { interstitialReady.raise(); });
        } else {
            interstitial_ = LoadState::None;
            queue([this] { interstitialLoadFailed.raise(MediationError{kNoFill, "No fill"}); });
        }
    });
}

// The next ad may load while one is on screen, but it counts as ready only once that one has
// closed.
bool MediationSimulator::isInterstitialReady() const { return interstitial_ == LoadState::Ready && !interstitialShowing_; }

void MediationSimulator::showInterstitial(std::string_view placement) {
    call(fmt::format("showInterstitial({})", placement), "showInterstitial", {std::string(placement)});
    std::string where(placement);
    ++stats_[where].requested;
    if (!isInterstitialReady()) {
        queue([this] { interstitialShowFailed.raise(MediationError{kNothingToShow, "No ads to show"}); });
        return;
    }
    interstitial_ = LoadState::None;
    interstitialShowing_ = true;
    ++stats_[where].shown;
    // Queued in the same frame, these reach the game in this order: opened, show succeeded,
    // impression.
    queue([this] { interstitialOpened.raise(); });
    queue([this] { interstitialShowSucceeded.raise(); });
    queueImpression("interstitial", where);
    const double now = engine_.realTime();
    const uint64_t timer = after(config_.interstitialSeconds, [this] {
        interstitialShowing_ = false;
        interstitialShow_.reset();
        queue([this] { interstitialClosed.raise(); });
    });
    // Filled in after the timer exists, since closeAd needs its number to cancel it. A show at
    // 12.0 with the default 5 seconds ends at 17.0; rewardAt stays empty for interstitials.
    interstitialShow_ = Showing{where, now, now + config_.interstitialSeconds, std::nullopt, timer};
}

// ---- rewarded videos -----------------------------------------------------------------------------

void MediationSimulator::startRewardedLoad() {
    if (rewardedLoading_ || rewardedAvailable_) return;
    rewardedLoading_ = true;
    after(config_.loadSeconds, [this] {
        // Cleared first, or the retry below would return at the guard above and rewarded loading
        // would stop for good.
        rewardedLoading_ = false;
        if (rewardedShowing_) return;
        if (draw(config_.rewardedFill)) {
            rewardedAvailable_ = true;
            queue([this] { rewardedAvailable.raise(); });
        } else {
            startRewardedLoad();  // the SDK keeps trying by itself
        }
    });
}

bool MediationSimulator::isRewardedVideoAvailable() const { return rewardedAvailable_ && !rewardedShowing_; }

// Uses one entry per opened show, then stays on the last: {true, false} gives true, false, false
// for three shows. Refused shows do not count, and configure() leaves the count alone, so a new
// list is entered at the current show number.
bool MediationSimulator::nextWatchToEnd() {
    const auto& w = config_.watchToEnd;
    if (w.empty()) return true;
    return w[std::min(rewardedShows_++, w.size() - 1)];
}

void MediationSimulator::showRewardedVideo(std::string_view placement) {
    call(fmt::format("showRewardedVideo({})", placement), "showRewardedVideo", {std::string(placement)});
    std::string where(placement);
    ++stats_[where].requested;
    if (!isRewardedVideoAvailable()) {
        queue([this] { rewardedShowFailed.raise(MediationError{kNothingToShow, "No ads to show"}); });
        return;
    }
    rewardedAvailable_ = false;
    rewardedShowing_ = true;
    ++stats_[where].shown;
    queue([this] { rewardedOpened.raise(); });
    queue([this] { rewardedUnavailable.raise(); });
    queueImpression("rewarded_video", where);
    // nextWatchToEnd() stands first so that its entry is used up whatever the times are. Closing
    // after 5 of 30 seconds ends the video early; closing at 30 of 30 counts as watched and gives
    // the reward.
    const bool closesEarly = !nextWatchToEnd() && config_.closeAfterSeconds < config_.videoSeconds;
    const double now = engine_.realTime();
    if (closesEarly) {
        const uint64_t timer = after(config_.closeAfterSeconds, [this, where] { closeRewardedEarly(where); });
        // endsAt is the closing time, not the video's full length, and rewardAt is empty because
        // this show pays nothing.
        rewardedShow_ = Showing{where, now, now + config_.closeAfterSeconds, std::nullopt, timer};
    } else {
        const uint64_t timer = after(config_.videoSeconds, [this, where] {
            ++stats_[where].rewarded;
            RewardedPlacement reward{where, config_.rewardName, config_.rewardAmount};
            // Queued before finishRewarded queues the closed event, so the game gets the reward
            // first.
            queue([this, reward] { rewardedRewarded.raise(reward); });
            finishRewarded();
        });
        rewardedShow_ = Showing{where, now, now + config_.videoSeconds, now + config_.videoSeconds, timer};
    }
}

void MediationSimulator::closeRewardedEarly(const std::string& placement) {
    ++stats_[placement].closedEarly;
    finishRewarded();
}

void MediationSimulator::finishRewarded() {
    rewardedShowing_ = false;
    rewardedShow_.reset();
    queue([this] { rewardedClosed.raise(); });
    startRewardedLoad();
}

// ---- the ad's own screen -------------------------------------------------------------------------

std::vector<ShownAd> MediationSimulator::shownAds() const {
    std::vector<ShownAd> out;
    auto add = [&](const std::optional<Showing>& s, const char* kind, bool rewarded) {
        if (!s) return;
        ShownAd a;
        a.kind = kind;
        a.placement = s->placement;
        a.shownAt = s->shownAt;
        a.endsAt = s->endsAt;
        a.rewardAt = s->rewardAt;
        a.rewarded = rewarded;
        a.closable = true;
        out.push_back(std::move(a));
    };
    // The two kinds are tracked apart, so the list can hold both. The kind strings have to match
    // those closeAd compares with.
    add(interstitialShow_, "interstitial", false);
    add(rewardedShow_, "rewardedVideo", true);
    return out;
}

std::optional<ShownBanner> MediationSimulator::shownBanner() const {
    if (!bannerVisible_ || bannerState_ != BannerState::Loaded) return std::nullopt;
    return ShownBanner{bannerPosition_ == BannerPosition::Top, bannerSize_ == BannerSize::Rectangle};
}

bool MediationSimulator::closeAd(std::string_view kind, std::string& why) {
    (void)why;
    if (kind == "interstitial" && interstitialShow_) {
        // Cancelled before reset() drops the timer's number; a timer left in the list would later
        // queue a second closed event.
        cancelTimer(interstitialShow_->timer);
        interstitialShowing_ = false;
        interstitialShow_.reset();
        queue([this] { interstitialClosed.raise(); });
        return true;
    }
    if (kind == "rewardedVideo" && rewardedShow_) {
        // Before the end of the video: no reward, as a player who closes early.
        cancelTimer(rewardedShow_->timer);
        const std::string placement = rewardedShow_->placement;
        closeRewardedEarly(placement);
        return true;
    }
    return false;
}

}  // namespace vm
