/*
 * Gives a gun its first stored lock state and otherwise only carries the figures the gun shop
 * reads.
 */
#include "frontend/WeaponSpecs.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

VM_REGISTER(WeaponSpecs)
void WeaponSpecs::describe(TypeBuilder<WeaponSpecs>& t) {
    t.field("gunName", &WeaponSpecs::gunName)
        .field("weaponNumberInGP", &WeaponSpecs::weaponNumberInGP)
        .field("FireRate", &WeaponSpecs::FireRate)
        .field("damage", &WeaponSpecs::damage)
        .field("Accuracy", &WeaponSpecs::Accuracy)
        .field("gunPrice", &WeaponSpecs::gunPrice)
        .field("isLocked", &WeaponSpecs::isLocked);
}

void WeaponSpecs::onFirstFrame() {
    PrefStore* prefs = engine().prefs();
    // An existing key is kept, so a gun bought earlier stays at 1 although isLocked is still true.
    // A record without a gun name writes nothing.
    if (prefs && !gunName.empty() && !prefs->hasKey(gunName)) prefs->setInt(gunName, isLocked ? 0 : 1);
}

}  // namespace vm
