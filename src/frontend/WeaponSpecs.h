#pragma once
// The record of one gun in the gun shop, on the gun's display object (which carries the gun key as
// its name). On its first frame it gives the gun key its default: 1 for a gun that is free from the
// start, 0 for a locked one.
#include <string>

#include "platform/core/Behaviour.h"

namespace vm {

class WeaponSpecs : public Behaviour {
    VM_BEHAVIOUR(WeaponSpecs, Behaviour)

public:
    /// The gun key: "gun" followed by the gun's number.
    std::string gunName;
    /// The gun's weapon number in the gameplay weapon inventory.
    int weaponNumberInGP = 0;
    /// Ratings shown as bars, 0..1.
    float FireRate = 0.f;
    float damage = 0.f;
    float Accuracy = 0.f;
    /// Price in coins.
    int gunPrice = 0;
    /// Locked until bought; false for guns that are free from the start.
    bool isLocked = false;

    void onFirstFrame() override;
};

}  // namespace vm
