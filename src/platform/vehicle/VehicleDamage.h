#pragma once
// Damage handling of a car: an impact faster than `minImpactSpeed` costs health in proportion to the
// speed above it and plays a crash sound; a car whose health is gone is wrecked: its engine stops.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class VehicleController;
class VehicleAudio;

class VehicleDamage : public Behaviour {
    VM_BEHAVIOUR(VehicleDamage, Behaviour)

public:
    Ref<VehicleController> vehicle;
    Ref<VehicleAudio> vehicleAudio;
    float health = 1000.f;
    float maxHealth = 1000.f;
    /// Metres per second of impact speed below which nothing happens.
    float minImpactSpeed = 4.f;
    /// Health lost per metre per second above the minimum.
    float damagePerSpeed = 20.f;
    bool wrecked = false;
    int impacts = 0;

    /// Takes an impact of `speed` metres per second.
    void TakeImpact(float speed);
    /// Back to full health.
    void Repair();

    void onEnabled() override;
    void onContactStart(const Contact& contact) override;
};

}  // namespace vm
