/*
 * Drives a screen of four ad buttons through the ad facade and shows the outcome as text.
 * onFirstFrame wires the buttons to the Show and Switch methods, and onFrame refreshes the two
 * status texts once the loading manager has begun starting the ads. The facade is fetched anew on
 * each use and may be missing; a show then counts as not shown. The banner and rectangle toggles
 * keep their own flags, which record what was last asked for and not what the SDK displays.
 */
#include "ads/HomeScene.h"

#include "ads/AdManager.h"
#include "ads/LoadingManager.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace vm {

VM_REGISTER(HomeScene)
void HomeScene::describe(TypeBuilder<HomeScene>& t) {
    t.field("btnShowInterstitial", &HomeScene::btnShowInterstitial)
        .field("btnShowRewarded", &HomeScene::btnShowRewarded)
        .field("btnShowBanner", &HomeScene::btnShowBanner)
        .field("btnMREC", &HomeScene::btnMREC)
        .field("txtInterstitialStatus", &HomeScene::txtInterstitialStatus)
        .field("txtRewardedStatus", &HomeScene::txtRewardedStatus)
        .field("txtRewardSuccess", &HomeScene::txtRewardSuccess)
        .state("isBannerShowing", &HomeScene::isBannerShowing)
        .state("isMREC", &HomeScene::isMREC)
        .method("ShowInterstitial", &HomeScene::ShowInterstitial)
        .method("ShowRewarded", &HomeScene::ShowRewarded)
        .method("ShowBanner", &HomeScene::ShowBanner)
        .method("SWitchMREC", &HomeScene::SWitchMREC)
        .method("Reward", &HomeScene::Reward);
}

void HomeScene::onFirstFrame() {
    // Each listener keeps its own copy of this Ref instead of a bare pointer, so a press that
    // comes after the screen has gone finds it empty and does nothing.
    Ref<HomeScene> self(this);
    auto listen = [&self](const Ref<Button>& button, void (HomeScene::*method)()) {
        if (Button* b = button.get())
            b->addListener([self, method] {
                if (HomeScene* h = self.get()) (h->*method)();
            });
    };
    listen(btnShowInterstitial, &HomeScene::ShowInterstitial);
    listen(btnShowRewarded, &HomeScene::ShowRewarded);
    listen(btnShowBanner, &HomeScene::ShowBanner);
    listen(btnMREC, &HomeScene::SWitchMREC);
}

void HomeScene::onFrame() {
    LoadingManager* loading = LoadingManager::Instance();
    // Until the ads are being started the status texts stay as they are. Afterwards they are
    // rewritten every frame, so the "Showing" or "Ad not Ready" of a press lasts only until the
    // next onFrame.
    if (!loading || !loading->startingInitAds) return;
    AdManager* facade = AdManager::Instance.get();
    if (!facade) return;
    if (Text* t = txtInterstitialStatus.get()) t->setText(facade->IsLoadedInter() ? "Ad Ready To Show" : "Loading...");
    if (Text* t = txtRewardedStatus.get()) t->setText(facade->IsLoadedRV() ? "Ad Ready To Show" : "Loading...");
}

void HomeScene::ShowInterstitial() {
    AdManager* facade = AdManager::Instance.get();
    const bool shown = facade && facade->ShowInterstitialAd("Click Show Interstitial");
    if (Text* t = txtInterstitialStatus.get()) t->setText(shown ? "Showing" : "Ad not Ready");
}

void HomeScene::ShowRewarded() {
    AdManager* facade = AdManager::Instance.get();
    const bool shown =
        facade && facade->ShowRewardedAd(AdManager::rewardWhileAlive(*this, [this](int r) { Reward(r); }), "Click Show Rewarded");
    if (Text* t = txtRewardedStatus.get()) t->setText(shown ? "Showing" : "Ad not Ready");
}

void HomeScene::SetLabel(Button* button, const char* label) {
    if (!button) return;
    if (Text* t = button->object().getInChild<Text>(true)) t->setText(label);
}

void HomeScene::ShowBanner() {
    AdManager* facade = AdManager::Instance.get();
    // The label names what the next press will do. The flag starts true, so the first press hides
    // the banner and the label becomes "Show Banner".
    if (isBannerShowing) {
        if (facade) facade->HideBanner(1);
        SetLabel(btnShowBanner.get(), "Show Banner");
    } else {
        if (facade) facade->ShowBanner(1);
        SetLabel(btnShowBanner.get(), "Hide Banner");
    }
    isBannerShowing = !isBannerShowing;
}

void HomeScene::SWitchMREC() {
    AdManager* facade = AdManager::Instance.get();
    // Starts false, so the first press asks for the rectangle and the label then offers the way
    // back, "Switch BANNER".
    if (isMREC) {
        isMREC = false;
        if (facade) facade->SwitchBanner();
        SetLabel(btnMREC.get(), "Switch MREC");
    } else {
        isMREC = true;
        if (facade) facade->SwitchMREC();
        SetLabel(btnMREC.get(), "Switch BANNER");
    }
}

void HomeScene::Reward(int) {
    logDebug("Reward Success");
    // Stops a hide still pending from an earlier reward. With rewards at 0 s and 0.5 s the label
    // stays until 1.2 s; without the stop the first routine would hide it at 0.7 s.
    stopRoutine("HideRewardLabel");
    if (SceneObject* label = txtRewardSuccess.get()) label->setActive(true);
    startRoutine("HideRewardLabel", HideRewardLabel());
}

Routine HomeScene::HideRewardLabel() {
    co_await WaitSeconds{kRewardLabelSeconds};
    // The label is looked up again after the wait, as it may have gone in the meantime.
    if (SceneObject* label = txtRewardSuccess.get()) label->setActive(false);
}

}  // namespace vm
