#pragma once
// The hand-over of a drivable car: every car carries one. When the player gets in, the car's body is
// released and its drive, sounds, driver input, damage handling and tyre effects are switched on;
// when the player gets out they are switched off and the stop routine "waitToCarStop" brings the
// car to rest: frozen at once with its velocity reset, free again 0.2 s later so it can settle,
// and frozen for good 2 s after that, until the player gets in again. The waits count game time.
//
// Getting in stops a stop routine that is still running, so a player who gets straight back in
// does not have the car frozen under them a moment later. The rigid-body pause stays enabled
// throughout; only its flag changes.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class VehicleController;
class VehicleAudio;
class VehicleStandardInput;
class VehicleDamage;
class RigidbodyPause;
class VehicleTireEffects;

class ActiveOrDeActiveComponents : public Behaviour {
    VM_BEHAVIOUR(ActiveOrDeActiveComponents, Behaviour)

public:
    /// The drive.
    Ref<VehicleController> vehicleController;
    /// The car's sounds.
    Ref<VehicleAudio> vehicleAudio;
    /// The driver input; it also resets the car's velocity.
    Ref<VehicleStandardInput> vehicleStandardInput;
    Ref<VehicleDamage> vehicleDamage;
    /// While its pause flag is set the car's body is frozen in place.
    Ref<RigidbodyPause> rigidbodyPause;
    Ref<VehicleTireEffects> vehicleTireEffects;

    static constexpr const char* kStopRoutine = "waitToCarStop";
    /// Seconds of game time the car stays frozen after getting out before it is let go to settle.
    static constexpr double kStopSeconds = 0.2;
    /// Seconds it is then free before it is frozen until the next drive.
    static constexpr double kSettleSeconds = 2.0;

    /// `t` true: the player gets in (body released, the five components on); false: the player
    /// gets out (stop routine started, the five components off).
    void ActiveOrDeActiveAllComponents(bool t);

    /// The stop routine is running.
    bool stopping() const { return isRoutineRunning(stopRoutine_); }

private:
    Routine waitToCarStop();
    void setPause(bool on);

    RoutineHandle stopRoutine_;
};

}  // namespace vm
