#pragma once
// Starts the app-open ads of a run: when it is created it gathers the consent of the app-open ad
// SDK's own consent form through the consent controller and, when ads may be requested, starts the
// SDK, loads the first app-open ad and listens to the application's state. Each return to the
// foreground may then show an app-open ad, depending on the scene and on whether the main menu has
// been reached (Constants::showAd).
//
// One per run (a Singleton without a stored template); its scene object is kept across scene loads
// by the scene (KeepAcrossLoads), so it hears every return to the foreground. The SDK's callbacks
// come on its own thread and are handed to the main thread before they go on.
#include "ads/ConsentController.h"
#include "game/Singleton.h"
#include "platform/core/Object.h"
#include "platform/sdk/AppOpenSdk.h"

namespace vm {

class AppOpenAdLauncher : public Singleton<AppOpenAdLauncher> {
    VM_BEHAVIOUR(AppOpenAdLauncher, Singleton<AppOpenAdLauncher>)

public:
    /// Runs the app-open ad SDK's consent form (scene data).
    Ref<ConsentController> _consentController;

    /// The singleton base's creation step, then the consent gathering and, with consent, the start.
    void onCreated() override;
    void onDestroyed() override;

    /// The application came to the foreground or went to the background.
    void OnAppStateChanged(AppState state);

private:
    void OnConsentGathered(const std::optional<std::string>& error);
    void StartAppOpenAds();
    bool listening_ = false;
};

}  // namespace vm
