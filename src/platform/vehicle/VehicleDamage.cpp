/*
 * Converts contact speeds into lost health and, once health runs out, into a stopped engine.
 * onContactStart hands the length of the relative velocity to TakeImpact, which can also be called
 * directly. The wrecked flag lasts until Repair clears it and restarts the engine.
 */
#include "platform/vehicle/VehicleDamage.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"
#include "platform/vehicle/VehicleAudio.h"
#include "platform/vehicle/VehicleController.h"

namespace vm {

VM_REGISTER(VehicleDamage)
void VehicleDamage::describe(TypeBuilder<VehicleDamage>& t) {
    t.field("vehicle", &VehicleDamage::vehicle)
        .field("vehicleAudio", &VehicleDamage::vehicleAudio)
        .field("health", &VehicleDamage::health).range(0, 1000000)
        .field("maxHealth", &VehicleDamage::maxHealth).range(0, 1000000)
        .field("minImpactSpeed", &VehicleDamage::minImpactSpeed).range(0, 1000)
        .field("damagePerSpeed", &VehicleDamage::damagePerSpeed).range(0, 1000000)
        .method("TakeImpact", &VehicleDamage::TakeImpact)
        .method("Repair", &VehicleDamage::Repair);
}

void VehicleDamage::onEnabled() {
    if (!vehicle) vehicle = object().get<VehicleController>();
    if (!vehicleAudio) vehicleAudio = object().get<VehicleAudio>();
}

void VehicleDamage::onContactStart(const Contact& contact) { TakeImpact(contact.relativeVelocity.length()); }

void VehicleDamage::TakeImpact(float speed) {
    if (!isActiveAndEnabled() || speed <= minImpactSpeed) return;
    ++impacts;
    // With the defaults a 10 m/s impact is 6 above the minimum and costs 120 health; the crash
    // sound then gets 0.3.
    health = std::max(0.f, health - (speed - minImpactSpeed) * damagePerSpeed);
    if (VehicleAudio* a = vehicleAudio.get()) a->PlayCrash((speed - minImpactSpeed) / 20.f);
    // The flag makes the engine cut happen once; later impacts on a wreck still count and still
    // play the sound.
    if (health <= 0.f && !wrecked) {
        wrecked = true;
        if (VehicleController* v = vehicle.get()) v->engineOn = false;
    }
}

void VehicleDamage::Repair() {
    health = maxHealth;
    wrecked = false;
    if (VehicleController* v = vehicle.get()) v->engineOn = true;
}

}  // namespace vm
