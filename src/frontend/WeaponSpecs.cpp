/*
 * Gives a gun its first stored lock state, which the gun shop later reads and changes.
 */
#include "frontend/WeaponSpecs.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

VM_REGISTER(WeaponSpecs)
void WeaponSpecs::describe(TypeBuilder<WeaponSpecs>& t) {
    t.field("gunName", &WeaponSpecs::gunName)
        .field("weaponNumberInGP", &WeaponSpecs::weaponNumberInGP).range(0, 100)
        .field("FireRate", &WeaponSpecs::FireRate).range(0, 1)
        .field("damage", &WeaponSpecs::damage).range(0, 1)
        .field("Accuracy", &WeaponSpecs::Accuracy).range(0, 1)
        .field("gunPrice", &WeaponSpecs::gunPrice).range(0, 1000000000)
        .field("isLocked", &WeaponSpecs::isLocked);
}

void WeaponSpecs::onFirstFrame() {
    PrefStore* prefs = engine().prefs();
    // isLocked counts only while the key is absent. A gun bought later holds 1 and keeps it, and
    // changing isLocked does not affect players who already have a stored value.
    if (prefs && !gunName.empty() && !prefs->hasKey(gunName)) prefs->setInt(gunName, isLocked ? 0 : 1);
}

}  // namespace vm
