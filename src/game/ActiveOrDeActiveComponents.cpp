/*
 * Switches a car's drive, sounds, input, damage and tyre parts together and steers the body's
 * pause flag alongside them. Each call first cancels any pending stop routine, then either clears
 * the flag or starts the routine afresh, and last passes the same bool to the five parts.
 */
#include "game/ActiveOrDeActiveComponents.h"

#include "platform/core/TypeRegistry.h"
#include "platform/vehicle/RigidbodyPause.h"
#include "platform/vehicle/VehicleAudio.h"
#include "platform/vehicle/VehicleController.h"
#include "platform/vehicle/VehicleDamage.h"
#include "platform/vehicle/VehicleStandardInput.h"
#include "platform/vehicle/VehicleTireEffects.h"

namespace vm {

VM_REGISTER(ActiveOrDeActiveComponents)
void ActiveOrDeActiveComponents::describe(TypeBuilder<ActiveOrDeActiveComponents>& t) {
    t.field("vehicleController", &ActiveOrDeActiveComponents::vehicleController)
        .field("vehicleAudio", &ActiveOrDeActiveComponents::vehicleAudio)
        .field("vehicleStandardInput", &ActiveOrDeActiveComponents::vehicleStandardInput)
        .field("vehicleDamage", &ActiveOrDeActiveComponents::vehicleDamage)
        .field("rigidbodyPause", &ActiveOrDeActiveComponents::rigidbodyPause)
        .field("vehicleTireEffects", &ActiveOrDeActiveComponents::vehicleTireEffects)
        .method("ActiveOrDeActiveAllComponents", &ActiveOrDeActiveComponents::ActiveOrDeActiveAllComponents);
}

namespace {
template <class T>
void enable(const Ref<T>& component, bool on) {
    // An unset reference is skipped, so a car lacking one part still has the others switched.
    if (T* c = component.get()) c->setEnabled(on);
}
}  // namespace

void ActiveOrDeActiveComponents::ActiveOrDeActiveAllComponents(bool t) {
    // A stop routine from an earlier exit must not freeze the car from now on (getting back in) nor
    // run twice (a second exit).
    stopRoutine(kStopRoutine);
    // The handle saved on the other branch is what stopping() asks about, while the cancel above
    // goes by name.
    if (t) setPause(false);
    else stopRoutine_ = startRoutine(kStopRoutine, waitToCarStop());

    enable(vehicleController, t);
    enable(vehicleAudio, t);
    enable(vehicleStandardInput, t);
    enable(vehicleDamage, t);
    enable(vehicleTireEffects, t);
}

// Counted from getting out, the body is frozen from 0 to 0.2 s, free until 2.2 s, then frozen with
// no further release here.
Routine ActiveOrDeActiveComponents::waitToCarStop() {
    setPause(true);
    if (VehicleStandardInput* input = vehicleStandardInput.get()) input->ResetInputs();
    co_await WaitSeconds{kStopSeconds};
    setPause(false);
    co_await WaitSeconds{kSettleSeconds};
    setPause(true);
}

void ActiveOrDeActiveComponents::setPause(bool on) {
    if (RigidbodyPause* p = rigidbodyPause.get()) p->pause = on;
}

}  // namespace vm
