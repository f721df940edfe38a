/*
 * Cycles between polling for a video and a paid freeze. A check that finds a video loaded cancels
 * its own polling and turns the offer on. The press raises the freeze and requests the video, the
 * reward starts the countdown, and the thaw restarts the polling.
 */
#include "tools/HourGlass.h"

#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(HourGlass)
void HourGlass::describe(TypeBuilder<HourGlass>& t) {
    t.field("hourGlassButton", &HourGlass::hourGlassButton)
        .field("hourGlassFillImage", &HourGlass::hourGlassFillImage)
        .field("timeLoading", &HourGlass::timeLoading).positive(3600)
        .field("videoIcon", &HourGlass::videoIcon)
        .method("FreezeAllAllies", &HourGlass::FreezeAllAllies)
        .method("checkVideoAvailable", &HourGlass::checkVideoAvailable)
        .method("DeFreezeAllies", &HourGlass::DeFreezeAllies);
}

namespace {
bool rewardedVideoLoaded() { return AdManager::Instance && AdManager::Instance->IsLoadedRV(); }
}  // namespace

void HourGlass::onEnabled() { startChecking(); }

void HourGlass::startChecking() {
    cancelCall("checkVideoAvailable");  // one check cycle at a time
    callRepeating("checkVideoAvailable", kCheckSeconds, kCheckSeconds);
}

void HourGlass::showOffer(bool on) {
    if (Image* icon = videoIcon.get()) icon->object().setActive(on);
    if (Image* fill = hourGlassFillImage.get()) fill->object().setActive(on);
    if (Button* button = hourGlassButton.get()) button->setInteractable(on);
}

void HourGlass::checkVideoAvailable() {
    const bool loaded = rewardedVideoLoaded();
    if (loaded) cancelCall("checkVideoAvailable");
    showOffer(loaded);
    // Comes after the offer was set, so an active boss overrides a loaded video within the same
    // check.
    if (Constants::isBossActive) showOffer(false);
}

void HourGlass::FreezeAllAllies() {
    // With no listener nothing would freeze, so no video is requested. The loaded test also
    // establishes that AdManager::Instance, used below, is not null.
    if (EventManager::FreezeAllies.empty() || !rewardedVideoLoaded()) return;
    EventManager::FreezeAllies.raise(true);
    // showOffer(false) would hide the fill image as well, which the reward needs as its countdown.
    if (Image* icon = videoIcon.get()) icon->object().setActive(false);
    if (Button* button = hourGlassButton.get()) button->setInteractable(false);
    AdManager::Instance->ShowRewardedAd(AdManager::rewardWhileAlive(*this, [this](int a) { VideoRewardOnHourGlass(a); }),
                                        Placements::HourglassFreeze);
    EventManager::ShowAdsInGamePlay.raise(false);
}

void HourGlass::VideoRewardOnHourGlass(int /*a*/) {
    Image* fill = hourGlassFillImage.get();
    Tweens* tweens = engine().service<Tweens>();
    if (!fill || !tweens) {
        // Nothing to show the countdown on: the freeze still ends after its time.
        callLater("DeFreezeAllies", timeLoading);
        return;
    }
    // Emptied first so the tween covers the whole range; its completion callback is the timer that
    // ends the freeze.
    fill->setFillAmount(0.f);
    tweens->tweenFill(*fill, 1.f, timeLoading, [this] { DeFreezeAllies(); }, this);
}

void HourGlass::DeFreezeAllies() {
    EventManager::FreezeAllies.raise(false);
    // The check that found the last video cancelled its cycle, so without this restart the button
    // would stay off until the next enable.
    startChecking();
}

}  // namespace vm
