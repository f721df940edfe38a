/*
 * Answers the main menu's buttons by passing each press on to the engine, the sound manager or the
 * ad manager. The page buttons differ only in the link they hand to openPage, which holds the
 * shared click and the check for a missing address. No state is kept between presses; the first
 * frame only sets flags that live outside the menu.
 */
#include "frontend/MenuUIManager.h"

#include "ads/AdManager.h"
#include "ads/AppOpenAdManager.h"
#include "ads/Placements.h"
#include "game/Constants.h"
#include "game/SoundManager.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(MenuUIManager)
void MenuUIManager::describe(TypeBuilder<MenuUIManager>& t) {
    t.field("loading", &MenuUIManager::loading)
        .field("exitPanel", &MenuUIManager::exitPanel)
        .field("buttonSound", &MenuUIManager::buttonSound)
        .field("audioSource", &MenuUIManager::audioSource)
        .field("privacyPolicyLink", &MenuUIManager::privacyPolicyLink)
        .field("moreAppsLink", &MenuUIManager::moreAppsLink)
        .field("rateUsLink", &MenuUIManager::rateUsLink)
        .method("PlayPressed", &MenuUIManager::PlayPressed)
        .method("MoreApps", &MenuUIManager::MoreApps)
        .method("RateUs", &MenuUIManager::RateUs)
        .method("PrivacyPolicy", &MenuUIManager::PrivacyPolicy)
        .method("YesExitPressed", &MenuUIManager::YesExitPressed)
        .method("showInterstitial", &MenuUIManager::showInterstitial);
}

void MenuUIManager::onFirstFrame() {
    Constants::showAd = true;
    if (AppOpenAdManager* appOpen = AppOpenAdManager::Instance()) appOpen->isFirstShow = true;
}

void MenuUIManager::PlayPressed() {
    SoundManager::buttonSoundIfAny();
    // Switched on before the load is requested, so that it covers the wait. A menu with no overlay
    // set still starts play.
    if (loading) loading->setActive(true);
    engine().loadSceneAsync(kGamePlayScene);
}

void MenuUIManager::MoreApps() { openPage(moreAppsLink); }
void MenuUIManager::RateUs() { openPage(rateUsLink); }
void MenuUIManager::PrivacyPolicy() { openPage(privacyPolicyLink); }

void MenuUIManager::openPage(const std::string& link) {
    SoundManager::buttonSoundIfAny();
    // The click has already sounded here, so a press for a page with no link is heard and logged
    // but opens nothing.
    if (link.empty()) {
        logError("MenuUIManager: this page has no address set in the scene");
        return;
    }
    engine().openLink(link);
}

void MenuUIManager::YesExitPressed() {
    SoundManager::buttonSoundIfAny();
    engine().quit();
}

void MenuUIManager::showInterstitial() {
    if (AdManager* ads = AdManager::Instance.get()) ads->ShowInterstitialAd(Placements::EnvironmentSelection);
}

}  // namespace vm
