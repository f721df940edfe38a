/*
 * Copies the grenade weapon's ammunition to the screen and swaps the count for a video offer when
 * it reaches zero. stopUpdate separates the two states: onFixedStep sets it on entering the empty
 * one, and the reward handler clears it and reverses the same switches.
 */
#include "tools/ShowGrenadeCount.h"

#include <string>

#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "game/EventManager.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace vm {

VM_REGISTER(ShowGrenadeCount)
void ShowGrenadeCount::describe(TypeBuilder<ShowGrenadeCount>& t) {
    t.field("grenadeCountText", &ShowGrenadeCount::grenadeCountText)
        .field("grenadeScript", &ShowGrenadeCount::grenadeScript)
        .field("grenadeButton", &ShowGrenadeCount::grenadeButton)
        .field("videoIcon", &ShowGrenadeCount::videoIcon)
        .state("stopUpdate", &ShowGrenadeCount::stopUpdate)
        .method("PlayRewardedVideo", &ShowGrenadeCount::PlayRewardedVideo);
}

void ShowGrenadeCount::setButtonLive(bool on) {
    Image* image = grenadeButton.get();
    // The button is reached through the image's object, so without an image neither is changed.
    if (!image) return;
    image->setRaycastTarget(on);
    if (Button* button = image->object().get<Button>()) button->setInteractable(on);
}

void ShowGrenadeCount::onFixedStep() {
    if (stopUpdate) return;
    const WeaponUnit* grenades = grenadeScript.get();
    Text* text = grenadeCountText.get();
    if (!grenades) return;
    if (text) text->setText(std::to_string(grenades->ammo));
    if (grenades->ammo != 0) return;
    if (text) {
        text->setText("0");
        text->object().setActive(false);
    }
    setButtonLive(false);
    if (SceneObject* icon = videoIcon.get()) icon->setActive(true);
    // Later steps now return at the top, which keeps the switches above from being repeated on
    // every step.
    stopUpdate = true;
}

void ShowGrenadeCount::PlayRewardedVideo() {
    if (!AdManager::Instance || !AdManager::Instance->IsLoadedRV()) return;
    AdManager::Instance->ShowRewardedAd(
        AdManager::rewardWhileAlive(*this, [this](int r) { onRewardedVodeoComplete(r); }), Placements::MoreGrenades);
}

void ShowGrenadeCount::onRewardedVodeoComplete(int /*r*/) {
    // From 0 the count becomes 3, and the next physics step writes "3". If it were still 0 once
    // stopUpdate is cleared, that step would enter the empty state again.
    if (WeaponUnit* grenades = grenadeScript.get()) grenades->ammo += kGrenadesPerVideo;
    stopUpdate = false;
    setButtonLive(true);
    if (Text* text = grenadeCountText.get()) text->object().setActive(true);
    if (SceneObject* icon = videoIcon.get()) icon->setActive(false);
    if (!EventManager::ShowAdsInGamePlay.empty()) EventManager::ShowAdsInGamePlay.raise(false);
}

}  // namespace vm
