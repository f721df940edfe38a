#pragma once
// The main menu: starts play (loading overlay, then the gameplay scene), opens the outside pages
// (more apps, rating, privacy policy) in the system browser, quits from the exit dialogue and shows
// the environment selection's interstitial. Its first frame marks the menu as reached, from when on
// a return to the foreground may show an app-open ad.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class SceneObject;
class AudioSource;

class MenuUIManager : public Behaviour {
    VM_BEHAVIOUR(MenuUIManager, Behaviour)

public:
    /// Loading overlay shown when play starts.
    Ref<SceneObject> loading;
    /// The exit confirmation panel; opened and closed by button bindings only.
    Ref<SceneObject> exitPanel;
    /// Not read by any operation (the sound manager plays the click).
    const AudioClip* buttonSound = nullptr;
    /// Not read by any operation.
    Ref<AudioSource> audioSource;
    std::string privacyPolicyLink;
    std::string moreAppsLink;
    std::string rateUsLink;

    static constexpr const char* kGamePlayScene = "GamePlay";

    /// Sets `showAd` (the menu has been reached in this run) and the app-open ad component's
    /// `isFirstShow`: from now on a return to the foreground may show an app-open ad, and the next
    /// one that loads is not shown at once.
    void onFirstFrame() override;

    // ---- bound to the menu's buttons ----
    /// Button sound, loading overlay on, "GamePlay" loaded asynchronously.
    void PlayPressed();
    void MoreApps();
    void RateUs();
    void PrivacyPolicy();
    /// Button sound, then the application quits.
    void YesExitPressed();
    /// The interstitial of the environment selection ("env_selection").
    void showInterstitial();

private:
    void openPage(const std::string& link);
};

}  // namespace vm
