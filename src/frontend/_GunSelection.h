#pragma once
// The gun shop: one gun of a fixed list on show at a time, with its damage, fire rate and accuracy as
// bars. Next and previous step through the list (wrapping round) and remember the gun on show
// between runs ("lastGunSelected"). An unlocked gun shows the proceed button; a locked one shows the
// lock and the buy button, and is unlocked with coins or by a rewarded video.
//
// The gun the player starts the next gameplay scene with (`selectedGunNumber`) is the last unlocked
// gun that was on show: browsing a locked gun leaves the earlier choice in place, and buying or
// unlocking the gun on show makes it the choice.
//
// The shop has no first-frame step: StartSelf runs when the shop opens (a binding of its button).
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Image;
class SceneObject;
class Text;
class WeaponSpecs;

class _GunSelection : public Behaviour {
    VM_BEHAVIOUR(_GunSelection, Behaviour)

public:
    /// The gun display objects in shop order; each carries a WeaponSpecs and is named by its gun key.
    std::vector<Ref<SceneObject>> gunsArray;
    Ref<Image> damageFillImage;
    Ref<Image> fireRateFillImage;
    Ref<Image> accuracyFillImage;
    /// Index of the gun on show.
    int gunCounter = 0;
    /// Not read by any operation.
    int guns = 0;
    /// Not read by any operation.
    Ref<SceneObject> gunsCam;
    /// The proceed button, shown for an unlocked gun.
    Ref<SceneObject> nextButton;
    /// The lock, shown for a locked gun.
    Ref<SceneObject> lockImage;
    /// The buy button, shown for a locked gun.
    Ref<SceneObject> buyButtonOnIAP;
    /// The record of the gun on show.
    Ref<WeaponSpecs> currentWeaponSpecs;
    /// Shown for 2 s when buying fails (no coins enough, no video loaded).
    Ref<Text> msgText;
    /// The key and price of the gun on show.
    std::string gunPref;
    int gunPrice = 0;

    static constexpr double kLockDisplayDelaySeconds = 0.1;
    static constexpr double kMessageSeconds = 2.0;
    static constexpr const char* kMainMenuScene = "MainMenu";

    /// Bars of the gun on show, and the shop's debug line.
    void onFrame() override;

    // ---- bound to the shop's controls ----
    /// The shop opens: the remembered gun on show, the coin balance created, the stored sound choice
    /// applied, the lock shown 0.1 s later.
    void StartSelf();
    /// Button sound; NextGun / PrevGun in a later frame.
    void NextGunPressed();
    void PrevGunPressed();
    void NextGun();
    void PrevGun();
    /// Shows the lock and buy button, or the proceed button, by the stored state of the gun on show.
    void CheckGunLocked();
    /// Buys the gun on show with coins, or shows the message when the balance is short.
    void buyGun();
    /// A rewarded video ("buy_gun_on_rv") that unlocks the gun on show, or the message.
    void BuyGunOnVideo();
    void RewardOnVideoUnlockGun(int reward);
    void OffMsgText();
    /// Button sound, then the main menu.
    void BackPressed();
    void SelectGunSelection();
    void PlayButtonSound();

private:
    void step(int by);
    void showGun();
    bool unlocked(const WeaponSpecs& specs) const;
    void chooseIfUnlocked();
    void showMessage();
};

}  // namespace vm
