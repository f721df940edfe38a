/*
 * Works out which dots to hide from two stored flags rather than from the press itself. The tab
 * handlers write 1 to their own flag and then run the same check that runs on the first frame, so
 * a tab opened in an earlier run and one opened just now take the same path.
 */
#include "frontend/NewThingPreferences.h"

#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

VM_REGISTER(NewThingPreferences)
void NewThingPreferences::describe(TypeBuilder<NewThingPreferences>& t) {
    t.field("mainDotIcon", &NewThingPreferences::mainDotIcon)
        .field("animalTabDotIcon", &NewThingPreferences::animalTabDotIcon)
        .field("weaponTabDotIcon", &NewThingPreferences::weaponTabDotIcon)
        .method("AnimalTabClicked", &NewThingPreferences::AnimalTabClicked)
        .method("WeaponTabClicked", &NewThingPreferences::WeaponTabClicked)
        .method("checkToRemoveIcon", &NewThingPreferences::checkToRemoveIcon);
}

void NewThingPreferences::onFirstFrame() {
    // Only an absent key gets 0, so a 1 stored by an earlier run survives a new start.
    if (PrefStore* prefs = engine().prefs())
        for (const char* key : {PrefKeys::animalTabDotIcon, PrefKeys::weaponTabDotIcon})
            if (!prefs->hasKey(key)) prefs->setInt(key, 0);
    checkToRemoveIcon();
}

void NewThingPreferences::AnimalTabClicked() {
    if (PrefStore* prefs = engine().prefs()) prefs->setInt(PrefKeys::animalTabDotIcon, 1);
    checkToRemoveIcon();
}

void NewThingPreferences::WeaponTabClicked() {
    if (PrefStore* prefs = engine().prefs()) prefs->setInt(PrefKeys::weaponTabDotIcon, 1);
    checkToRemoveIcon();
}

void NewThingPreferences::checkToRemoveIcon() {
    const PrefStore* prefs = engine().prefs();
    // Without a store the dots stay as they are.
    if (!prefs) return;
    const bool animalSeen = prefs->getInt(PrefKeys::animalTabDotIcon) == 1;
    const bool weaponSeen = prefs->getInt(PrefKeys::weaponTabDotIcon) == 1;
    if (animalSeen && animalTabDotIcon) animalTabDotIcon->setActive(false);
    if (weaponSeen && weaponTabDotIcon) weaponTabDotIcon->setActive(false);
    // With the animal key at 1 and the weapon key at 0, the animal dot goes and this one stays.
    if (animalSeen && weaponSeen && mainDotIcon) mainDotIcon->setActive(false);
}

}  // namespace vm
