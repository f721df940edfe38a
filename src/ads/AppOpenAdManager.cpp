/*
 * Takes one app-open ad at a time through request, hold, show and request again. LoadAOA drops the
 * held ad and asks the SDK for another; the answer comes to OnAdLoaded, which keeps the ad and
 * shows it at once while the first automatic show is still due. ShowAdIfAvailable connects the
 * ad's events to the Handle methods, and both a close and a failure to open lead back to LoadAOA.
 * It reads isShowingAd and isRequesting to decide whether to show, load or wait. The registration
 * at the end publishes the flags to the run state.
 */
#include "ads/AppOpenAdManager.h"

#include <exception>

#include <fmt/format.h>

#include "analytics/AnalyticsRevenueAds.h"
#include "platform/data/EngineSetup.h"
#include "platform/data/RunState.h"
#include "platform/sdk/ConsentSdk.h"
#include "platform/sdk/SdkThreads.h"

namespace vm {

AppOpenAdManager::~AppOpenAdManager() = default;

AppOpenAdManager* AppOpenAdManager::Instance() {
    Engine* engine = Engine::current();
    if (!engine) return nullptr;
    if (auto* existing = engine->service<AppOpenAdManager>()) return existing;
    return engine->addService(std::make_unique<AppOpenAdManager>(*engine));
}

bool AppOpenAdManager::AdsMayBeRequested() const {
    const ConsentSdk* consent = engine_.service<ConsentSdk>();
    return consent && consent->canRequestAds();
}

void AppOpenAdManager::LoadAOA() {
    // The held ad goes before consent is asked, so a refused request also leaves the component
    // without an ad.
    DestroyAppOpenAd();
    if (!AdsMayBeRequested()) {
        engine_.log().info("App open ad not requested: consent does not allow ad requests");
        return;
    }
    AppOpenSdk* s = sdk();
    if (!s) return;
    // Raised before the call, so that a ShowAdIfAvailable arriving before the answer waits instead
    // of requesting a second ad. OnAdLoaded lowers it on success and on failure, and the catch
    // below when load itself throws; left up, it would keep ShowAdIfAvailable waiting.
    isRequesting = true;
    engine_.log().info(std::string("Start request Open App Ads ID: ") + AD_UNIT_ID);
    try {
        s->load(AD_UNIT_ID, AdRequest{}, s->screenOrientation(),
                onMainThread<std::shared_ptr<AppOpenAd>, std::optional<AdError>>(
                    engine_, [this](std::shared_ptr<AppOpenAd> loaded, std::optional<AdError> error) {
                        OnAdLoaded(std::move(loaded), std::move(error));
                    }));
    } catch (const std::exception&) {
        isRequesting = false;
    }
}

void AppOpenAdManager::OnAdLoaded(std::shared_ptr<AppOpenAd> loaded, std::optional<AdError> error) {
    // An answer with neither ad nor error counts as a failure too. Nothing is retried here: the
    // next ShowAdIfAvailable finds no ad and no request, and loads.
    if (error || !loaded) {
        engine_.log().error(fmt::format("Failed to load AOA id: {}. Reason: {}", AD_UNIT_ID,
                                        error ? error->message : std::string("no ad")));
        isRequesting = false;
        return;
    }
    ad = std::move(loaded);
    // Lowered before the show below, because ShowAdIfAvailable may call LoadAOA, which raises it
    // again for the new request.
    isRequesting = false;
    // Ads that arrive after the first one are only held until ShowAdIfAvailable is called.
    if (!isFirstShow) {
        ShowAdIfAvailable();
        isFirstShow = true;
    }
}

void AppOpenAdManager::ShowAdIfAvailable() {
    if (isShowingAd) return;
    if (!ad) {
        if (!isRequesting) LoadAOA();
        return;
    }
    ad->fullScreenContentClosed.add(this, onMainThread<>(engine_, [this] { HandleAdFullScreenContentClosed(); }));
    ad->fullScreenContentFailed.add(
        this, onMainThread<const AdError&>(engine_, [this](const AdError& e) { HandleAdFullScreenContentFailed(e); }));
    ad->fullScreenContentOpened.add(this, onMainThread<>(engine_, [this] { HandleAdFullScreenContentOpened(); }));
    ad->impressionRecorded.add(this, onMainThread<>(engine_, [this] { HandleAdImpressionRecorded(); }));
    ad->clicked.add(this, onMainThread<>(engine_, [this] { HandleAdClicked(); }));
    ad->paid.add(this, onMainThread<const AdValue&>(engine_, [this](const AdValue& v) { HandleAdPaid(v); }));
    // A held ad that can no longer be shown is replaced by a new request.
    if (ad->canShowAd()) ad->show();
    else LoadAOA();
}

void AppOpenAdManager::DestroyAppOpenAd() {
    if (!ad) return;
    ad->destroy();
    ad.reset();
}

void AppOpenAdManager::HandleAdFullScreenContentClosed() {
    isShowingAd = false;
    LoadAOA();
}

void AppOpenAdManager::HandleAdFullScreenContentFailed(const AdError& error) {
    engine_.log().error("App open ad failed to open full screen content with error : " + error.message);
    LoadAOA();
}

void AppOpenAdManager::HandleAdFullScreenContentOpened() { isShowingAd = true; }

// Amounts come in millionths of the currency unit: 2500000 micros are reported as 2.5.
void AppOpenAdManager::HandleAdPaid(const AdValue& value) {
    engine_.log().info(fmt::format("App open ad paid {} {}.", value.valueMicros, value.currencyCode));
    // The SDK's value goes through single precision, as the report has always computed it.
    AnalyticsRevenueAds::SendRevAOAToAdjust(double(float(value.valueMicros) / 1000000.f));
}

namespace {
// The component's flags, readable by session scripts as "AppOpenAdManager.<name>"; before its first
// use they read as a new component's (all false). `ad` is true while an ad is held.
const EngineSetupRegistration kRunState("run state: app-open ads", 400, [](Engine& e) {
    data::RunState& state = data::RunState::of(e);
    auto add = [&state, &e](const char* name, bool (*read)(const AppOpenAdManager&)) {
        state.add(std::string("AppOpenAdManager.") + name, [&e, read] {
            // Looked up with service and not Instance(), so that reading a flag does not create
            // the component.
            const AppOpenAdManager* m = e.service<AppOpenAdManager>();
            return nlohmann::json(m && read(*m));
        });
    };
    add("ad", [](const AppOpenAdManager& m) { return m.hasAd(); });
    add("isShowingAd", [](const AppOpenAdManager& m) { return m.showingAd(); });
    add("isRequesting", [](const AppOpenAdManager& m) { return m.requesting(); });
    add("isFirstShow", [](const AppOpenAdManager& m) { return m.isFirstShow; });
});
}  // namespace

}  // namespace vm
