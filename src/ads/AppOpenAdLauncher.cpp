/*
 * Runs a chain of callbacks: consent is gathered on creation, the app open SDK is initialised once
 * ads may be requested, and then each return to the foreground shows or reloads an ad according to
 * the active scene. The callbacks hold a Ref to the launcher because it may be destroyed before
 * they run. Those given to the SDK are wrapped in onMainThread, since they touch engine objects.
 */
#include "ads/AppOpenAdLauncher.h"

#include "ads/AppOpenAdManager.h"
#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/sdk/ConsentSdk.h"
#include "platform/sdk/SdkThreads.h"

namespace vm {

VM_REGISTER(AppOpenAdLauncher)
void AppOpenAdLauncher::describe(TypeBuilder<AppOpenAdLauncher>& t) {
    t.field("_consentController", &AppOpenAdLauncher::_consentController);
}

void AppOpenAdLauncher::onCreated() {
    Singleton<AppOpenAdLauncher>::onCreated();
    logDebug("Start gathering consent for app open ads");
    ConsentController* controller = _consentController.get();
    if (!controller) return;
    Ref<AppOpenAdLauncher> self(this);
    controller->GatherConsent([self](std::optional<std::string> error) {
        if (AppOpenAdLauncher* l = self.get()) l->OnConsentGathered(error);
    });
}

void AppOpenAdLauncher::OnConsentGathered(const std::optional<std::string>& error) {
    if (error) {
        logError("Failed to gather consent with error: " + *error);
    } else {
        const ConsentSdk* consent = engine().service<ConsentSdk>();
        logDebug(std::string("Consent gathered, status: ") +
                consentStatusName(consent ? consent->consentStatus() : ConsentStatus::Unknown));
    }
    // Reached after an error too: CanRequestAds alone decides, so a failed gathering does not by
    // itself rule out ads.
    ConsentController* controller = _consentController.get();
    if (controller && controller->CanRequestAds()) StartAppOpenAds();
}

void AppOpenAdLauncher::StartAppOpenAds() {
    AppOpenSdk* sdk = engine().service<AppOpenSdk>();
    if (!sdk) return;
    Ref<AppOpenAdLauncher> self(this);
    sdk->initialize(onMainThread<>(engine(), [self] {
        // Needs only the manager, so the first load goes ahead even if the launcher is gone by
        // now.
        if (AppOpenAdManager* m = AppOpenAdManager::Instance()) m->LoadAOA();
        AppOpenAdLauncher* l = self.get();
        AppOpenSdk* s = l ? l->engine().service<AppOpenSdk>() : nullptr;
        // A second start initialises and loads again but must not subscribe twice, or each state
        // change would be handled twice.
        if (!s || l->listening_) return;
        l->listening_ = true;
        s->appStateChanged.add(l, onMainThread<AppState>(l->engine(), [self](AppState state) {
            if (AppOpenAdLauncher* live = self.get()) live->OnAppStateChanged(state);
        }));
    }));
}

void AppOpenAdLauncher::OnAppStateChanged(AppState state) {
    logInfo(std::string("App State is ") + appStateName(state));
    if (state != AppState::Foreground) return;
    AppOpenAdManager* manager = AppOpenAdManager::Instance();
    if (!manager) return;
    const std::string& scene = engine().activeScene().name();
    // The splash scene ignores showAd. With showAd false, MainMenu swaps the held ad for a fresh
    // load and other scenes do nothing; with it true, every scene shows.
    if (scene == "SplashScene") {
        manager->ShowAdIfAvailable();
    } else if (scene == "MainMenu" && !Constants::showAd) {
        manager->DestroyAppOpenAd();
        manager->LoadAOA();
    } else if (Constants::showAd) {
        manager->ShowAdIfAvailable();
    }
}

void AppOpenAdLauncher::onDestroyed() {
    // The subscription was added with this launcher as its key, so removeAll(this) takes out only
    // its own handler.
    if (listening_)
        if (AppOpenSdk* sdk = engine().service<AppOpenSdk>()) sdk->appStateChanged.removeAll(this);
    listening_ = false;
    Singleton<AppOpenAdLauncher>::onDestroyed();
}

}  // namespace vm
