/*
 * Plays the app-open ad life cycle from configured delays and outcomes. A load picks its result at
 * once and delivers it later on the worker thread; showing a loaded ad then raises the opened,
 * impression and paid events, and a timer or closeAd raises the closed one. Settings, counters, ad
 * flags and the ad on screen share one mutex. Callbacks and events run after it is released,
 * because handlers may call back into methods that take it.
 */
#include "platform/sdk/AppOpenSimulator.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/sdk/SdkJournal.h"
#include "platform/sdk/SdkThreads.h"
#include "platform/sdk/SimulatorSettings.h"

namespace vm {

namespace ss = sdk_settings;

const char* appStateName(AppState state) { return state == AppState::Foreground ? "Foreground" : "Background"; }
const char* orientationName(ScreenOrientation o) { return o == ScreenOrientation::Portrait ? "portrait" : "landscape"; }

namespace {
// Codes the game receives in an AdError: the first for a load configured to fail, the second for a
// show configured to fail, the third for an ad already shown, destroyed or expired.
constexpr int kNoFillCode = 3;
constexpr int kShowFailedCode = 1;
constexpr int kNotReadyCode = 2;

/// "publisher/unit": a non-empty account part, one slash, a unit number.
bool validUnitId(std::string_view id) {
    // For "pub/42" the slash is at 3 and the digits 42 pass; "/42" fails for its empty account
    // part and "pub/" because nothing follows the slash.
    const size_t slash = id.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= id.size()) return false;
    if (id.find('/', slash + 1) != std::string_view::npos) return false;
    for (char c : id.substr(slash + 1))
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

/// One loaded ad. Its flags live under the simulator's lock.
class AppOpenSimulator::Ad : public AppOpenAd, public std::enable_shared_from_this<Ad> {
public:
    // An ad keeps a plain reference to its simulator and forwards its operations there, so the
    // simulator must outlive the ads whose methods are called.
    Ad(AppOpenSimulator& sim, int id, double loadedAt) : sim_(sim), id(id), loadedAt(loadedAt) {}
    bool canShowAd() const override { return sim_.canShow(*this); }
    void show() override { sim_.show(*this); }
    void destroy() override { sim_.destroy(*this); }

    AppOpenSimulator& sim_;
    const int id;
    const double loadedAt;
    bool shown = false;
    bool destroyed = false;
    bool closed = false;  // its screen has gone (by itself or by the player)
};

AppOpenSimulator::AppOpenSimulator(Engine& engine, SdkThreads& threads) : engine_(engine), threads_(threads) {}
AppOpenSimulator::~AppOpenSimulator() = default;

bool AppOpenSimulator::configure(const nlohmann::json& settings, std::string& why) {
    if (!ss::isSettingsObject(settings, "appOpen", why)) return false;
    std::lock_guard lock(mutex_);
    // Changes go into a copy that replaces the configuration after the last key, so one bad key
    // rejects the whole object.
    AppOpenConfig next = config_;
    for (const auto& [key, v] : settings.items()) {
        bool ok = true;
        if (key == "initSeconds") ok = ss::readNumber(v, key, 0, ss::kForever, next.initSeconds, why);
        else if (key == "loadSeconds") ok = ss::readNumber(v, key, 0, ss::kForever, next.loadSeconds, why);
        else if (key == "loads") ok = ss::readChoices(v, key, {"fill", "fail"}, next.loads, why);
        else if (key == "failMessage") ok = ss::readString(v, key, next.failMessage, why);
        else if (key == "shows") ok = ss::readChoices(v, key, {"open", "fail"}, next.shows, why);
        else if (key == "adSeconds") ok = ss::readNumber(v, key, 0, ss::kForever, next.adSeconds, why);
        else if (key == "paidMicros") ok = ss::readInt(v, key, 0, 1000000000000LL, next.paidMicros, why);
        else if (key == "currency") ok = ss::readString(v, key, next.currency, why);
        else if (key == "expirySeconds") ok = ss::readNumber(v, key, 0, ss::kForever, next.expirySeconds, why);
        else if (key == "orientation") {
            std::vector<std::string> o;
            ok = ss::readChoices(v, key, {"portrait", "landscape"}, o, why);
            // An orientation is a single value, though it is read through the list reader; the
            // size check also guards o[0].
            if (ok && o.size() != 1) ok = false, why = "'orientation' takes \"portrait\" or \"landscape\"";
            if (ok) next.orientation = o[0] == "portrait" ? ScreenOrientation::Portrait : ScreenOrientation::Landscape;
        } else {
            why = ss::unknownSetting("appOpen", key);
            ok = false;
        }
        if (!ok) return false;
    }
    config_ = std::move(next);
    return true;
}

AppOpenConfig AppOpenSimulator::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

const std::string& AppOpenSimulator::pick(const std::vector<std::string>& list, int index) {
    // The last entry repeats once the list is used up: with {"fill", "fail"}, index 0 gives fill
    // and index 1, 2 or 7 gives fail. The list must not be empty, or size() - 1 wraps around.
    return list[std::min(size_t(index), list.size() - 1)];
}

void AppOpenSimulator::initialize(std::function<void()> onComplete) {
    journalSdkCall(engine_, kRole, "initialize");
    double latency;
    {
        std::lock_guard lock(mutex_);
        ++stats_.initializeCalls;
        // Once initialisation has completed, a further call has no delay but still completes
        // through the worker. A call made before that waits the full time too.
        latency = initialized_ ? 0.0 : config_.initSeconds;
    }
    threads_.runOnWorkerAfter(latency, [this, done = std::move(onComplete)] {
        {
            std::lock_guard lock(mutex_);
            // Set before the callback runs, so initialized() is already true inside it.
            initialized_ = true;
        }
        if (done) done();
    });
}

void AppOpenSimulator::load(std::string_view adUnitId, const AdRequest&, ScreenOrientation orientation,
                            AppOpenLoadCallback callback) {
    journalSdkCall(engine_, kRole, "load", {std::string(adUnitId), orientationName(orientation)});
    double latency;
    bool fill;
    std::string failMessage;
    {
        std::lock_guard lock(mutex_);
        // A refused identifier throws before the counter moves, so it uses up no entry of the
        // loads list, although the call is already in the journal.
        if (!validUnitId(adUnitId))
            throw AppOpenRequestError(fmt::format("'{}' is not an ad unit identifier (publisher/unit)", adUnitId));
        // The result is chosen in order of request, so it does not depend on which load finishes
        // first.
        fill = pick(config_.loads, stats_.loadsRequested) == "fill";
        ++stats_.loadsRequested;
        latency = config_.loadSeconds;
        failMessage = config_.failMessage;
    }
    threads_.runOnWorkerAfter(latency, [this, fill, failMessage, cb = std::move(callback)] {
        std::shared_ptr<Ad> ad;
        {
            std::lock_guard lock(mutex_);
            if (fill) {
                // The load time is taken on completion, so the latency does not count towards
                // expiry. Shared ownership is required because show calls shared_from_this.
                ad = std::make_shared<Ad>(*this, nextAdId_++, threads_.frameRealTime());
                ++stats_.loadsFilled;
            } else {
                ++stats_.loadsFailed;
            }
        }
        if (!cb) return;
        if (ad) cb(ad, std::nullopt);
        else cb(nullptr, AdError{kNoFillCode, failMessage});
    });
}

ScreenOrientation AppOpenSimulator::screenOrientation() const {
    std::lock_guard lock(mutex_);
    return config_.orientation;
}

bool AppOpenSimulator::canShow(const Ad& ad) const {
    std::lock_guard lock(mutex_);
    // The limit is exclusive: an ad loaded at 10 with an expiry of 100 seconds can be shown at
    // 109.9 but not at 110. show repeats this test under its own lock, as the answer may be
    // outdated by then.
    const bool fresh = threads_.frameRealTime() - ad.loadedAt < config_.expirySeconds;
    return !ad.shown && !ad.destroyed && fresh;
}

void AppOpenSimulator::show(Ad& ad) {
    // The queued tasks hold this pointer, so the ad and its events stay alive even if the game
    // drops its own reference meanwhile.
    std::shared_ptr<Ad> self = ad.shared_from_this();
    journalSdkCall(engine_, kRole, "show", {ad.id});
    std::unique_lock lock(mutex_);
    ++stats_.showCalls;
    const bool fresh = threads_.frameRealTime() - ad.loadedAt < config_.expirySeconds;
    std::optional<AdError> error;
    // Calls on an ad that is not ready are counted too and use up an entry of shows. With {"open",
    // "fail"}, a first call on an expired ad takes index 0, so the next call on a fresh ad gets
    // fail.
    if (ad.destroyed || ad.shown || !fresh) error = AdError{kNotReadyCode, "The ad is not ready to be shown."};
    else if (pick(config_.shows, stats_.showCalls - 1) == "fail") error = AdError{kShowFailedCode, "The ad failed to show."};
    if (error) {
        ++stats_.failedToShow;
        lock.unlock();
        threads_.runOnWorker([this, self, e = *error] {
            {
                std::lock_guard l(mutex_);
                // The ad may be destroyed between queuing and running, and a destroyed ad must
                // stay silent.
                if (self->destroyed) return;
            }
            self->fullScreenContentFailed.raise(e);
        });
        return;
    }
    // Marked before the opened event is raised, so a second show call is refused at once. A failed
    // show leaves the flag unset, and the ad may be tried again.
    ad.shown = true;
    const AdValue value{config_.paidMicros, config_.currency};
    const double onScreen = config_.adSeconds;
    showing_ = self;
    showingSince_ = threads_.frameRealTime();
    showingUntil_ = showingSince_ + onScreen;
    lock.unlock();
    threads_.runOnWorker([this, self, value] {
        // Asked again before each event, because the handler of the previous one may have
        // destroyed the ad.
        auto alive = [&] {
            std::lock_guard l(mutex_);
            return !self->destroyed;
        };
        if (!alive()) return;
        {
            std::lock_guard l(mutex_);
            ++stats_.opened;
            ++stats_.paid;
        }
        self->fullScreenContentOpened.raise();
        if (alive()) self->impressionRecorded.raise();
        if (alive()) self->paid.raise(value);
    });
    threads_.runOnWorkerAfter(onScreen, [this, self] {
        {
            std::lock_guard l(mutex_);
            // If closeAd ended the ad first, the timer finds it closed and raises nothing, so the
            // closed event is not sent twice.
            if (self->destroyed || self->closed) return;
            closeLocked(*self);
        }
        self->fullScreenContentClosed.raise();
    });
}

// The caller must hold the mutex and its own reference to the ad, as the one in showing_ may be
// released here. That slot is cleared only if it still holds this ad, since a later show may have
// replaced it.
void AppOpenSimulator::closeLocked(Ad& ad) {
    ad.closed = true;
    ++stats_.closed;
    if (showing_.get() == &ad) showing_.reset();
}

std::vector<ShownAd> AppOpenSimulator::shownAds() const {
    std::lock_guard lock(mutex_);
    // Returns at most one entry, and an empty list when nothing is on screen.
    if (!showing_ || showing_->destroyed || showing_->closed) return {};
    ShownAd a;
    a.kind = "appOpen";
    a.shownAt = showingSince_;
    a.endsAt = showingUntil_;
    a.closable = true;
    return {a};
}

bool AppOpenSimulator::closeAd(std::string_view kind, std::string&) {
    std::shared_ptr<Ad> ad;
    {
        std::lock_guard lock(mutex_);
        if (kind != "appOpen" || !showing_ || showing_->destroyed || showing_->closed) return false;
        // The reference is copied before closeLocked clears showing_. The ad counts as closed from
        // here on, so shownAds is empty even before the game hears of it.
        ad = showing_;
        closeLocked(*ad);
    }
    // The close reaches the game as the SDK's own does: on the worker thread.
    threads_.runOnWorker([this, ad] {
        {
            std::lock_guard l(mutex_);
            if (ad->destroyed) return;
        }
        ad->fullScreenContentClosed.raise();
    });
    return true;
}

void AppOpenSimulator::destroy(Ad& ad) {
    journalSdkCall(engine_, kRole, "destroy", {ad.id});
    std::lock_guard lock(mutex_);
    // A repeated destroy is journaled but counted once. Setting the flag is what silences events
    // still queued for this ad.
    if (!ad.destroyed) ++stats_.destroyed;
    ad.destroyed = true;
    if (showing_.get() == &ad) showing_.reset();
}

void AppOpenSimulator::onAppPaused(bool paused) {
    const AppState state = paused ? AppState::Background : AppState::Foreground;
    {
        std::lock_guard lock(mutex_);
        ++stats_.appStateChanges;
    }
    // Raised for each call without comparing against the previous state, so two pauses in a row
    // give two Background events.
    threads_.runOnWorker([this, state] { appStateChanged.raise(state); });
}

AppOpenSimulator::Stats AppOpenSimulator::stats() const {
    // The counters are copied together under the lock, so a caller sees one consistent set of
    // them.
    std::lock_guard lock(mutex_);
    return stats_;
}

bool AppOpenSimulator::initialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

}  // namespace vm
