/*
 * Puts the shared static state back to its starting values. The assignments repeat the
 * initialisers in the header, so a changed default has to be changed in both places.
 */
#include "game/Constants.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(Constants)
void Constants::describe(TypeBuilder<Constants>&) {}

void Constants::resetRunState() {
    isBossActive = false;
    firstFire = true;
    objectInhand = false;
    soundsPref = "soundsPref";
    envSelected = 1;
    flyAmount = "flyAmount";
    flying = true;
    showAd = false;
    scale = "up";
    isCharacterUnlockOnVideo = false;
    totalCoins = "totalCoins";
    GunPref = "gun";
    lastGunSelected = "lastGunSelected";
    selectedGunNumber = 0;
}

}  // namespace vm
