/*
 * Runs the gun shop as a ring of display objects with one visible at a time. StartSelf restores
 * the last viewed gun, and stepping moves the index; both go through showGun, which loads the
 * gun's record, key and price for the other methods. CheckGunLocked turns the stored state into
 * visible controls, and runs again after a purchase or a video reward. The gun viewed and the gun
 * chosen for play are separate: viewing a locked gun leaves the earlier choice in place.
 */
#include "frontend/_GunSelection.h"

#include <fmt/format.h>

#include "platform/data/GameEvents.h"
#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "frontend/WeaponSpecs.h"
#include "game/Constants.h"
#include "game/SoundManager.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace vm {

VM_REGISTER(_GunSelection)
void _GunSelection::describe(TypeBuilder<_GunSelection>& t) {
    t.field("gunsArray", &_GunSelection::gunsArray)
        .field("damageFillImage", &_GunSelection::damageFillImage)
        .field("fireRateFillImage", &_GunSelection::fireRateFillImage)
        .field("accuracyFillImage", &_GunSelection::accuracyFillImage)
        .field("gunCounter", &_GunSelection::gunCounter).range(0, 100)
        .field("guns", &_GunSelection::guns).range(0, 100)
        .field("gunsCam", &_GunSelection::gunsCam)
        .field("nextButton", &_GunSelection::nextButton)
        .field("lockImage", &_GunSelection::lockImage)
        .field("buyButtonOnIAP", &_GunSelection::buyButtonOnIAP)
        .field("currentWeaponSpecs", &_GunSelection::currentWeaponSpecs)
        .field("msgText", &_GunSelection::msgText)
        .field("gunPref", &_GunSelection::gunPref)
        .field("gunPrice", &_GunSelection::gunPrice).range(0, 1000000000)
        .method("StartSelf", &_GunSelection::StartSelf)
        .method("NextGunPressed", &_GunSelection::NextGunPressed)
        .method("PrevGunPressed", &_GunSelection::PrevGunPressed)
        .method("NextGun", &_GunSelection::NextGun)
        .method("PrevGun", &_GunSelection::PrevGun)
        .method("CheckGunLocked", &_GunSelection::CheckGunLocked)
        .method("buyGun", &_GunSelection::buyGun)
        .method("BuyGunOnVideo", &_GunSelection::BuyGunOnVideo)
        .method("RewardOnVideoUnlockGun", &_GunSelection::RewardOnVideoUnlockGun)
        .method("OffMsgText", &_GunSelection::OffMsgText)
        .method("BackPressed", &_GunSelection::BackPressed)
        .method("SelectGunSelection", &_GunSelection::SelectGunSelection)
        .method("PlayButtonSound", &_GunSelection::PlayButtonSound);
}

void _GunSelection::onFrame() {
    // The bars are refreshed every frame from the current record, so changing guns needs no bar
    // update; with no record they keep their last fill.
    if (const WeaponSpecs* specs = currentWeaponSpecs.get()) {
        if (Image* bar = accuracyFillImage.get()) bar->setFillAmount(specs->Accuracy);
        if (Image* bar = fireRateFillImage.get()) bar->setFillAmount(specs->FireRate);
        if (Image* bar = damageFillImage.get()) bar->setFillAmount(specs->damage);
    }
    logDebug(fmt::format("guncounter is : {}  sleceted gun is : {}", gunCounter, Constants::selectedGunNumber));
}

void _GunSelection::StartSelf() {
    PrefStore* prefs = engine().prefs();
    if (!prefs) return;
    if (!prefs->hasKey(Constants::lastGunSelected)) prefs->setInt(Constants::lastGunSelected, 0);
    gunCounter = prefs->getInt(Constants::lastGunSelected);
    // With five guns, a stored 7 falls back to gun 0. An empty list also ends at 0, but without an
    // error, and showGun then shows nothing.
    if (gunCounter < 0 || gunCounter >= int(gunsArray.size())) {
        // A stored index from a longer list (or a damaged value): start from the first gun.
        if (!gunsArray.empty())
            logError(fmt::format("gun shop: stored gun index {} is outside the list of {} guns; showing the first",
                                 gunCounter, gunsArray.size()));
        gunCounter = 0;
    }
    showGun();
    if (!prefs->hasKey(Constants::totalCoins)) prefs->setInt(Constants::totalCoins, 0);
    SoundManager::applyStoredSoundChoice(engine());
    // The lock display waits because a gun shown for the first time may not have had its first
    // frame yet, and that is when WeaponSpecs stores its default state.
    callLater("CheckGunLocked", kLockDisplayDelaySeconds);
}

void _GunSelection::NextGunPressed() {
    // The step is deferred through callLater by method name, so the string must match the name
    // registered in describe.
    callLater("NextGun", 0.0);
    SoundManager::buttonSoundIfAny();
}

void _GunSelection::PrevGunPressed() {
    callLater("PrevGun", 0.0);
    SoundManager::buttonSoundIfAny();
}

void _GunSelection::NextGun() { step(+1); }
void _GunSelection::PrevGun() { step(-1); }

void _GunSelection::step(int by) {
    SoundManager::buttonSoundIfAny();
    const int count = int(gunsArray.size());
    if (count == 0) return;
    // Adding count before the second remainder handles stepping back from the first gun, since %
    // keeps the sign in C++. With 4 guns, index 0 and -1 give (-1 + 4) % 4 = 3; index 3 and +1
    // give 0.
    gunCounter = ((gunCounter + by) % count + count) % count;
    showGun();
    // The viewed gun is remembered even when locked, so the shop reopens on it; the weapon used in
    // play is set separately in chooseIfUnlocked.
    if (PrefStore* prefs = engine().prefs()) prefs->setInt(Constants::lastGunSelected, gunCounter);
    CheckGunLocked();
    // A message about the previous gun is hidden at once, without waiting for its timer.
    if (Text* msg = msgText.get()) msg->object().setActive(false);
}

void _GunSelection::showGun() {
    for (size_t i = 0; i < gunsArray.size(); ++i)
        if (SceneObject* gun = gunsArray[i].get()) gun->setActive(int(i) == gunCounter);
    if (gunCounter < 0 || gunCounter >= int(gunsArray.size())) return;
    SceneObject* gun = gunsArray[size_t(gunCounter)].get();
    WeaponSpecs* specs = gun ? gun->get<WeaponSpecs>() : nullptr;
    // Assigned before the null check on purpose of safety for later calls: with no record, buying
    // and lock checks return early and do not act on the previous gun.
    currentWeaponSpecs = specs;
    if (!specs) {
        logError(fmt::format("gun shop: gun {} of the list has no WeaponSpecs", gunCounter));
        return;
    }
    // buyGun works from these copies, so they must change together with the current record.
    gunPref = specs->gunName;
    gunPrice = specs->gunPrice;
    chooseIfUnlocked();
}

bool _GunSelection::unlocked(const WeaponSpecs& specs) const {
    const PrefStore* prefs = engine().prefs();
    // The state is read under the display object's name but written under gunName, so the two must
    // be equal for a purchase to take effect. Only exactly 1 counts as unlocked; without a store
    // the gun is locked.
    return prefs && prefs->getInt(specs.object().name()) == 1;
}

void _GunSelection::chooseIfUnlocked() {
    // A locked gun leaves selectedGunNumber alone, so play continues with the last unlocked gun
    // viewed.
    if (const WeaponSpecs* specs = currentWeaponSpecs.get(); specs && unlocked(*specs))
        Constants::selectedGunNumber = specs->weaponNumberInGP;
}

void _GunSelection::CheckGunLocked() {
    const WeaponSpecs* specs = currentWeaponSpecs.get();
    if (!specs) return;
    const PrefStore* prefs = engine().prefs();
    const int state = prefs ? prefs->getInt(specs->object().name()) : 0;
    logDebug(specs->object().name() + " : " + std::to_string(state));
    const bool open = state == 1;
    // The lock image and buy button are always the opposite of the next button, so the player can
    // go on only with an unlocked gun.
    if (lockImage) lockImage->setActive(!open);
    if (nextButton) nextButton->setActive(open);
    if (buyButtonOnIAP) buyButtonOnIAP->setActive(!open);
    // Called again here because the state may have just changed: a gun bought a moment ago becomes
    // the chosen one without stepping away and back.
    chooseIfUnlocked();
}

void _GunSelection::buyGun() {
    SoundManager::buttonSoundIfAny();
    PrefStore* prefs = engine().prefs();
    if (!prefs || !currentWeaponSpecs) return;
    const int coins = prefs->getInt(Constants::totalCoins);
    // A balance equal to the price is enough and leaves 0. With 500 coins and a price of 300, the
    // gun's key becomes 1 and 200 is stored.
    if (coins < gunPrice) {
        showMessage();
        return;
    }
    prefs->setInt(gunPref, 1);
    prefs->setInt(Constants::totalCoins, coins - gunPrice);
    // All three events use the balance read before the purchase, so they report the same before
    // and after values, here 500 and 200.
    GameEvents::purchase(engine(), gunPref, coins, coins - gunPrice);
    GameEvents::coins(engine(), coins, coins - gunPrice, "purchase");
    GameEvents::unlock(engine(), gunPref, "coins", coins, coins - gunPrice);
    CheckGunLocked();
}

void _GunSelection::BuyGunOnVideo() {
    SoundManager::buttonSoundIfAny();
    AdManager* ads = AdManager::Instance.get();
    if (ads && ads->IsLoadedRV()) {
        // The reward may arrive after the shop has been closed, so the callback that captures this
        // is wrapped to run only while this behaviour is alive.
        ads->ShowRewardedAd(AdManager::rewardWhileAlive(*this, [this](int reward) { RewardOnVideoUnlockGun(reward); }),
                            Placements::BuyGun);
        return;
    }
    // Reached when there is no ad manager or no loaded video; the message is the same one shown
    // for too few coins.
    showMessage();
}

void _GunSelection::RewardOnVideoUnlockGun(int /*reward*/) {
    const WeaponSpecs* specs = currentWeaponSpecs.get();
    if (!specs) return;
    if (PrefStore* prefs = engine().prefs()) {
        prefs->setInt(specs->gunName, 1);
        const int coins = prefs->getInt(Constants::totalCoins);
        // Coins are read only for this event; before and after match because the video is free.
        GameEvents::unlock(engine(), specs->gunName, "video", coins, coins);
    }
    CheckGunLocked();
}

void _GunSelection::showMessage() {
    if (Text* msg = msgText.get()) msg->object().setActive(true);
    // The message hides itself after kMessageSeconds, again by registered method name.
    callLater("OffMsgText", kMessageSeconds);
}

void _GunSelection::OffMsgText() {
    if (Text* msg = msgText.get()) msg->object().setActive(false);
}

void _GunSelection::BackPressed() {
    SoundManager::buttonSoundIfAny();
    // Nothing is saved on leaving, since step has already stored the viewed index and
    // chooseIfUnlocked has set the weapon number.
    engine().loadScene(kMainMenuScene);
}

void _GunSelection::SelectGunSelection() { SoundManager::buttonSoundIfAny(); }
void _GunSelection::PlayButtonSound() { SoundManager::buttonSoundIfAny(); }

}  // namespace vm
