/*
 * Locks a character button behind a rewarded video and opens it when the reward arrives. Enabling
 * takes the object's name as the key, and VideoUnlock uses that key for the stored state, the icon
 * and the press gate. A gated press or the icon leads to PlayVideo, whose reward callback stores
 * the unlock, updates the screen and flags, then runs the button's click actions. The gift box
 * path stores the same unlock but closes panels instead of pressing the button.
 */
#include "frontend/LockUnlockCharacter.h"

#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "frontend/VideoUnlock.h"
#include "game/CharacterSpecs.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameController.h"
#include "game/GameUIController.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/tween/TweenAnimation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(LockUnlockCharacter)
void LockUnlockCharacter::describe(TypeBuilder<LockUnlockCharacter>& t) {
    t.field("LockCharacter", &LockUnlockCharacter::LockCharacter)
        .field("videoIcon", &LockUnlockCharacter::videoIcon)
        .field("unSelectedSprite", &LockUnlockCharacter::unSelectedSprite)
        .field("selectedSprite", &LockUnlockCharacter::selectedSprite)
        .field("tweenAnimation", &LockUnlockCharacter::tweenAnimation)
        .method("PlayVideo", &LockUnlockCharacter::PlayVideo)
        .method("onRewardedVodeoComplete", &LockUnlockCharacter::onRewardedVodeoComplete)
        .method("PlayVideoForGiftBox", &LockUnlockCharacter::PlayVideoForGiftBox)
        .method("onRewardedVodeoCompleteForGiftBox", &LockUnlockCharacter::onRewardedVodeoCompleteForGiftBox);
}

void LockUnlockCharacter::onEnabled() {
    // The key must be set before the next two calls, since prepare stores the default under it and
    // the gate keeps it for later checks.
    name_ = object().name();
    // videoIcon goes in by reference, so a child found by prepare stays in the field and the
    // reward callbacks can hide it later.
    VideoUnlock::prepare(*this, name_, LockCharacter, videoIcon, object(), object().get<Image>(), unSelectedSprite);
    // While locked, a press of the card itself offers the video, as its icon does.
    VideoUnlock::lockButton(*this, object().get<Button>(), name_, [this] { PlayVideo(); });
    // Restarting and then pausing holds the animation at its start, ready for play() when the
    // reward comes.
    if (TweenAnimation* anim = tweenAnimation.get()) {
        anim->restart();
        anim->pause();
    }
}

void LockUnlockCharacter::onDisabled() {
    // The gate's callback keeps a plain pointer to this behaviour, so it comes off on disable; the
    // next enable adds a new one.
    if (Button* button = object().get<Button>()) button->removePressGates(*this);
}

void LockUnlockCharacter::PlayVideo() {
    AdManager* ads = AdManager::Instance.get();
    if (!ads || !ads->IsLoadedRV()) return;
    // The callback captures this, and the video may end after this behaviour has been destroyed,
    // hence the rewardWhileAlive wrapper.
    ads->ShowRewardedAd(AdManager::rewardWhileAlive(*this, [this](int reward) { onRewardedVodeoComplete(reward); }),
                        Placements::CharacterUnlock);
}

void LockUnlockCharacter::onRewardedVodeoComplete(int /*reward*/) {
    // The unlock is stored first, so the click actions run at the end already find the key at 1.
    VideoUnlock::grant(*this, name_, videoIcon.get());
    if (Image* image = object().get<Image>(); image && selectedSprite) image->setSprite(selectedSprite);
    if (TweenAnimation* anim = tweenAnimation.get()) anim->play();
    if (GameUIController* ui = GameUIController::instance.get(); ui && ui->aliasBg) ui->aliasBg->setActive(false);

    logDebug("characetr unlocked on video  1");
    // Both flags change only when the controller, its chosen object and that object's
    // CharacterSpecs all exist; otherwise the log below prints the value the static flag already
    // had.
    if (GameController* controller = GameController::instance.get()) {
        SceneObject* chosen = controller->objectToInstantiate.get();
        if (CharacterSpecs* specs = chosen ? chosen->get<CharacterSpecs>() : nullptr) {
            logDebug("characetr unlocked on video  2");
            Constants::isCharacterUnlockOnVideo = true;
            specs->isUnlockOnVideo = true;
        }
    }
    logDebug(std::string("characetr unlocked on video  3  ") + (Constants::isCharacterUnlockOnVideo ? "True" : "False"));
    EventManager::ShowAdsInGamePlay.raise(false);
    if (Button* button = object().get<Button>()) button->runClickActions();
}

void LockUnlockCharacter::PlayVideoForGiftBox() {
    AdManager* ads = AdManager::Instance.get();
    if (!ads || !ads->IsLoadedRV()) return;
    ads->ShowRewardedAd(
        AdManager::rewardWhileAlive(*this, [this](int reward) { onRewardedVodeoCompleteForGiftBox(reward); }),
        Placements::CharacterUnlock);
    // Raised as soon as the video is requested, whereas the card's path raises it only in the
    // reward callback.
    EventManager::ShowAdsInGamePlay.raise(false);
}

void LockUnlockCharacter::onRewardedVodeoCompleteForGiftBox(int /*reward*/) {
    // Game time returns to normal speed here, whatever scale was in force while the popup was
    // open.
    engine().setTimeScale(1.f);
    VideoUnlock::grant(*this, name_, videoIcon.get());
    if (GameUIController* ui = GameUIController::instance.get()) {
        if (ui->GiftBoxPopup) ui->GiftBoxPopup->setActive(false);
        if (ui->premiumGunPanel) ui->premiumGunPanel->setActive(false);
    }
}

}  // namespace vm
