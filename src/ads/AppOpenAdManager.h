#pragma once
// The app-open ad component: it holds at most one loaded app-open ad, loads a new one on request,
// shows the held ad when asked (loading one instead when there is none), loads again after each
// show, and reports what a shown ad earned to the ad-revenue reports.
//
// It is a plain object, not a behaviour: one per run, created on first use of Instance() and kept by
// the run's engine, so it outlives every scene. The app-open ad SDK calls back on its own thread;
// every callback is handed to the main thread (SdkThreads) before it touches this component, so its
// state is only ever read and written on the main thread.
//
// No ad is requested while the consent SDK says that ads may not be requested: LoadAOA, the one
// door of every request, asks it first.
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/sdk/AppOpenSdk.h"

namespace vm {

class AppOpenAdManager : public Service {
public:
    explicit AppOpenAdManager(Engine& engine) : engine_(engine) {}
    ~AppOpenAdManager() override;

    /// The component of the running engine, created on first use; null without an engine.
    static AppOpenAdManager* Instance();

    /// The ad unit identifier of the game's account (publisher part, slash, unit number).
    static constexpr const char* AD_UNIT_ID = "vm-pub-5512093847/3064";

    /// The first automatic show of the run has happened, or is no longer wanted (the main menu sets it).
    bool isFirstShow = false;

    /// Drops a held ad, then requests a new one (when consent allows ad requests).
    void LoadAOA();
    /// Shows the held ad if it can be shown, otherwise starts a load; nothing while an ad is on
    /// screen, and only waits while a load is under way.
    void ShowAdIfAvailable();
    /// Destroys the held ad, if any.
    void DestroyAppOpenAd();

    // ---- state, for tests and the inspector ----
    bool hasAd() const { return ad != nullptr; }
    bool showingAd() const { return isShowingAd; }
    bool requesting() const { return isRequesting; }

private:
    /// Consent allows ad requests (the consent SDK says so); false without a consent SDK.
    bool AdsMayBeRequested() const;
    void OnAdLoaded(std::shared_ptr<AppOpenAd> loaded, std::optional<AdError> error);
    void HandleAdFullScreenContentClosed();
    void HandleAdFullScreenContentFailed(const AdError& error);
    void HandleAdFullScreenContentOpened();
    void HandleAdImpressionRecorded() {}
    void HandleAdClicked() {}
    void HandleAdPaid(const AdValue& value);
    AppOpenSdk* sdk() const { return engine_.service<AppOpenSdk>(); }

    Engine& engine_;
    std::shared_ptr<AppOpenAd> ad;
    bool isShowingAd = false;
    bool isRequesting = false;
};

}  // namespace vm
