/*
 * Turns events, button presses and rewarded-video callbacks into changes of the screen's panels,
 * its fly button and the engine's time scale. Stamina passes through ChangeFlyAmount whether it
 * comes from the stored value, the fly event, a video reward or the video poll, so fill, storage
 * and video offer are settled in one place. Timed work runs as named calls whose names are those
 * listed in describe. The ad manager, the preferences and the panels are tested for null before
 * use, so a scene without one of them loses only that feature.
 */
#include "game/GameUIController.h"

#include "platform/data/GameEvents.h"
#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "analytics/FireBaseManager.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameModes.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(GameUIController)
void GameUIController::describe(TypeBuilder<GameUIController>& t) {
    // The strings "LoadingOff", "showAdsInGamePlay" and "CheckRewardedAvailbale" are also used by
    // callLater, callRepeating, cancelCall and isCallPending. They are plain text there, so the
    // compiler does not notice when a renamed method no longer matches; change both places
    // together.
    t.field("hourGlassUI", &GameUIController::hourGlassUI)
        .field("isDebugging", &GameUIController::isDebugging)
        .field("premiumGunPanel", &GameUIController::premiumGunPanel)
        .field("GiftBoxPopup", &GameUIController::GiftBoxPopup)
        .field("failedPanel", &GameUIController::failedPanel)
        .field("WinDialogue", &GameUIController::WinDialogue)
        .field("videoPermissionDialogue", &GameUIController::videoPermissionDialogue)
        .field("portalPermissionVideoDialogue", &GameUIController::portalPermissionVideoDialogue)
        .field("bossChallengePermissionDialogue", &GameUIController::bossChallengePermissionDialogue)
        .field("loading", &GameUIController::loading)
        .field("buttonSound", &GameUIController::buttonSound)
        .field("audioSource", &GameUIController::audioSource)
        .field("loadingAdAlert", &GameUIController::loadingAdAlert)
        .field("aliasBg", &GameUIController::aliasBg)
        .field("playerUiParent", &GameUIController::playerUiParent)
        .field("actionWeaponButton", &GameUIController::actionWeaponButton)
        .field("laserAlliesWeaponButton", &GameUIController::laserAlliesWeaponButton)
        .field("spiderJpyStick", &GameUIController::spiderJpyStick)
        .field("flyButton", &GameUIController::flyButton)
        .field("carInOutButton", &GameUIController::carInOutButton)
        .field("carUIParent", &GameUIController::carUIParent)
        .field("triggeredGun", &GameUIController::triggeredGun)
        .method("EnableHourGlass", &GameUIController::EnableHourGlass)
        .method("ChangeWeaponSprite", &GameUIController::ChangeWeaponSprite)
        .method("ChangeFlyAmount", &GameUIController::ChangeFlyAmount)
        .method("RVShow", &GameUIController::RVShow)
        .method("StaminaAmountFillOnRV", &GameUIController::StaminaAmountFillOnRV)
        .method("OpenAliaWindow", &GameUIController::OpenAliaWindow)
        .method("ClosePremiumGunPanelWithAds", &GameUIController::ClosePremiumGunPanelWithAds)
        .method("ClosePremiumGunPanelWithoutAd", &GameUIController::ClosePremiumGunPanelWithoutAd)
        .method("ShowAdOnGunPermissionDialogue", &GameUIController::ShowAdOnGunPermissionDialogue)
        .method("TimeScaleReset", &GameUIController::TimeScaleReset)
        .method("Restart", &GameUIController::Restart)
        .method("MainMenu", &GameUIController::MainMenu)
        .method("showAdsInGamePlay", &GameUIController::showAdsInGamePlay)
        .method("AdOnDialogue", &GameUIController::AdOnDialogue)
        .method("StaminaVideoReward", &GameUIController::StaminaVideoReward)
        .method("GunOnRewardedVideo", &GameUIController::GunOnRewardedVideo)
        .method("LoadingOff", &GameUIController::LoadingOff)
        .method("CheckRewardedAvailbale", &GameUIController::CheckRewardedAvailbale)
        .method("GameFailed", &GameUIController::GameFailed);
}

namespace {

constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};

// An unset reference is skipped, so callers can switch optional panels without testing them first.
void setActive(const Ref<SceneObject>& o, bool on) {
    if (o) o->setActive(on);
}

// True also guarantees that AdManager::Instance is set, which StaminaAmountFillOnRV relies on when
// it dereferences the manager after this test.
bool rewardedVideoLoaded() { return AdManager::Instance && AdManager::Instance->IsLoadedRV(); }

/// The weapon pickup joins through the type registry (its type "WeaponPickup" and its bindable
/// method "GunOnRewardedVideo"), so this screen does not depend on the pickup's code.
void giveTriggeredGun(SceneObject& gun) {
    // When no type of that name is registered, the lookup gives null and the reward hands over
    // nothing.
    const TypeInfo* pickup = TypeRegistry::global().find("WeaponPickup");
    if (!pickup) return;
    // The first behaviour that is a WeaponPickup ends the search, whether or not it has the
    // method, so a gun carrying two pickups is given once.
    for (Behaviour* b : gun.getAll<Behaviour>()) {
        if (!b->typeInfo().isA(*pickup)) continue;
        if (const MethodInfo* m = b->typeInfo().method("GunOnRewardedVideo")) m->invoke(*b, Value());
        return;
    }
}

}  // namespace

// ---- lifecycle ----------------------------------------------------------------------------------

void GameUIController::onEnabled() {
    // Full stamina is written only when the key is absent; a stored 0 must survive, or reopening
    // the scene would refill an exhausted player for free. This happens on enable so that
    // onFirstFrame finds a value to read.
    if (PrefStore* prefs = engine().prefs(); prefs && !prefs->hasKey(Constants::flyAmount))
        prefs->setFloat(Constants::flyAmount, 1.f);
    EventManager::WeaponChange.add<&GameUIController::ChangeWeaponSprite>(this);
    EventManager::fly.add<&GameUIController::ChangeFlyAmount>(this);
    EventManager::ShowAdsInGamePlay.add<&GameUIController::RVShow>(this);
    EventManager::ActiveAi.add<&GameUIController::EnableHourGlass>(this);
}

// Mirrors onEnabled: a handler added there needs its removal here, or it stays registered while
// the screen is disabled.
void GameUIController::onDisabled() {
    EventManager::WeaponChange.remove<&GameUIController::ChangeWeaponSprite>(this);
    EventManager::fly.remove<&GameUIController::ChangeFlyAmount>(this);
    EventManager::ShowAdsInGamePlay.remove<&GameUIController::RVShow>(this);
    EventManager::ActiveAi.remove<&GameUIController::EnableHourGlass>(this);
}

void GameUIController::onFirstFrame() {
    instance = this;
    setActive(loading, true);
    // Restart does not touch the time scale, which GameFailed left at 0, so this is where play
    // resumes after a failure.
    setTimeScale(1.f);
    callLater("LoadingOff", kLoadingSeconds);
    scheduleInGameAd(kFirstAdSeconds);
    const PrefStore* prefs = engine().prefs();
    // Feeding the stored stamina through the normal handler also settles the video offer: a stored
    // 0 shows the icon or starts the poll straight away. Without a preference store the stamina
    // starts full.
    ChangeFlyAmount(prefs ? prefs->getFloat(Constants::flyAmount) : 1.f);
    setActive(hourGlassUI, false);
}

void GameUIController::onDestroyed() {
    // During a scene change the next controller may already have put itself in `instance`; only
    // the current holder may clear it.
    if (instance.get() == this) instance.reset();
}

// ---- event handlers -----------------------------------------------------------------------------

void GameUIController::EnableHourGlass() { setActive(hourGlassUI, true); }

// Both buttons are recoloured on each change, so they are never green together: 15 gives white and
// green, 3 gives green and white.
void GameUIController::ChangeWeaponSprite(int wNum) {
    const bool laser = wNum == kLaserWeapon;
    if (actionWeaponButton) actionWeaponButton->setColor(laser ? kWhite : kGreen);
    if (laserAlliesWeaponButton) laserAlliesWeaponButton->setColor(laser ? kGreen : kWhite);
    setActive(spiderJpyStick, laser);
}

// Stores the amount as given, then decides from the amount shown. Anything but zero hides the
// video icon and ends here; zero either offers a loaded video or starts polling for one.
void GameUIController::ChangeFlyAmount(float am) {
    if (flyButton) flyButton->setFillAmount(am);
    if (PrefStore* prefs = engine().prefs()) prefs->setFloat(Constants::flyAmount, am);

    // The fill is read back from the button, and without a button clamp01 takes its place: -0.2
    // becomes 0 and counts as exhausted.
    const float shown = flyButton ? flyButton->fillAmount() : clamp01(am);
    SceneObject* videoIcon = flyButton ? flyButton->object().findChild(kVideoIcon) : nullptr;
    if (shown != 0.f) {
        if (videoIcon) videoIcon->setActive(false);
        return;
    }
    if (rewardedVideoLoaded()) {
        if (videoIcon) videoIcon->setActive(true);
        if (flyButton) flyButton->setRaycastTarget(true);  // pressable, to watch the video
        return;
    }
    if (videoIcon) videoIcon->setActive(false);
    // One poll at a time: the fly event repeats an exhausted stamina on every frame of flight.
    if (!isCallPending("CheckRewardedAvailbale"))
        callRepeating("CheckRewardedAvailbale", kVideoPollDelaySeconds, kVideoPollSeconds);
}

// The argument is ignored, so raising the event with false restarts the timer just as true does.
// The cancellation stands outside the test because a boss challenge must drop the pending call
// without setting a new one.
void GameUIController::RVShow(bool /*show*/) {
    cancelCall("showAdsInGamePlay");
    if (!Constants::isBossActive) scheduleInGameAd(kNextAdSeconds);
}

// ---- operations bound to buttons ----------------------------------------------------------------

void GameUIController::StaminaAmountFillOnRV() {
    if (!rewardedVideoLoaded()) return;
    // The callback holds a bare `this` and may come long after the press, so it is wrapped
    // together with the object it depends on.
    AdManager::Instance->ShowRewardedAd(
        AdManager::rewardWhileAlive(*this, [this](int reward) { StaminaVideoReward(reward); }), Placements::StaminaFill);
}

// Only clears the flag; the window itself is not opened here.
void GameUIController::OpenAliaWindow() { Constants::isCharacterUnlockOnVideo = false; }

// The panel closes and play resumes even when there is no ad manager to ask for the ad.
void GameUIController::ClosePremiumGunPanelWithAds() {
    closePremiumGunPanel();
    if (AdManager::Instance) AdManager::Instance->ShowInterstitialAd(Placements::InGameAd);
}

void GameUIController::ClosePremiumGunPanelWithoutAd() { closePremiumGunPanel(); }

void GameUIController::closePremiumGunPanel() {
    // LoadingAd paused play when it opened the panel, so both ways of closing it must come through
    // here to resume.
    setTimeScale(1.f);
    setActive(premiumGunPanel, false);
    scheduleInGameAd(kNextAdSeconds);
}

void GameUIController::ShowAdOnGunPermissionDialogue() {
    if (!AdManager::Instance) return;
    // The dialogue stays open until the reward callback, which closes it and hands over the gun.
    AdManager::Instance->ShowRewardedAd(
        AdManager::rewardWhileAlive(*this, [this](int reward) { GunOnRewardedVideo(reward); }), Placements::GunPick);
}

void GameUIController::TimeScaleReset(float t) { setTimeScale(t); }

void GameUIController::Restart() {
    setActive(loading, true);
    engine().loadSceneAsync(engine().activeScene().name());
}

void GameUIController::MainMenu() {
    // A failure paused play, and nothing in the menu would resume it.
    setTimeScale(1.f);
    engine().loadScene(kMainMenuScene);
}

// With no interstitial loaded the call ends without an alert and sets no new timer itself.
void GameUIController::showAdsInGamePlay() {
    if (AdManager::Instance && AdManager::Instance->IsLoadedInter()) setActive(loadingAdAlert, true);
}

void GameUIController::AdOnDialogue(const std::string& ad_Position) {
    if (AdManager::Instance) AdManager::Instance->ShowInterstitialAd(ad_Position);
}

// ---- callbacks ----------------------------------------------------------------------------------

void GameUIController::StaminaVideoReward(int /*reward*/) {
    // The reward amount is ignored: a watched video gives full stamina and sets the flying flag.
    Constants::flying = true;
    ChangeFlyAmount(1.f);
}

void GameUIController::GunOnRewardedVideo(int /*reward*/) {
    setTimeScale(1.f);
    setActive(videoPermissionDialogue, false);
    if (triggeredGun) giveTriggeredGun(*triggeredGun);
    // Raised last, after play has resumed; while this screen is enabled the event comes back to
    // RVShow, which restarts the ad timer.
    EventManager::ShowAdsInGamePlay.raise(false);
}

void GameUIController::LoadingOff() { setActive(loading, false); }

bool GameUIController::CheckRewardedAvailbale() {
    if (!rewardedVideoLoaded()) return false;
    // A full amount takes the early return in ChangeFlyAmount, so the refill cannot start another
    // poll before this one is cancelled.
    ChangeFlyAmount(1.f);
    cancelCall("CheckRewardedAvailbale");
    return true;
}

void GameUIController::GameFailed() {
    GameEvents::levelEnd(engine(), "failed");
    setActive(failedPanel, true);
    // A null mode name or an absent analytics manager skips this report only; the panel and the
    // pause still follow.
    if (const char* mode = GameModes::modeName(Constants::envSelected); mode && FireBaseManager::Instance)
        FireBaseManager::Instance->AnalyticsGameFailed(GameModes::GameName, mode);
    setTimeScale(0.f);
}

// ---- helpers ------------------------------------------------------------------------------------

/// The in-game ad timer is one delayed call: a new schedule replaces a pending one.
void GameUIController::scheduleInGameAd(double seconds) {
    // An event 30 s after the first frame drops the call due at 50 s and sets one for 75 s.
    cancelCall("showAdsInGamePlay");
    callLater("showAdsInGamePlay", seconds);
}

// LoadingAd writes the same engine-wide scale directly, and no previous value is kept: the last
// writer wins.
void GameUIController::setTimeScale(float scale) { engine().setTimeScale(scale); }

}  // namespace vm
