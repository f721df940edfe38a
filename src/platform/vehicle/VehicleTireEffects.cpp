/*
 * Derives the smoke flag and the list of skid mark positions from the drive's sliding and braking
 * flags, once per frame. Disabling ends the smoke and the current run of marks but keeps the marks
 * already laid.
 */
#include "platform/vehicle/VehicleTireEffects.h"

#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/vehicle/VehicleController.h"

namespace vm {

VM_REGISTER(VehicleTireEffects)
void VehicleTireEffects::describe(TypeBuilder<VehicleTireEffects>& t) {
    t.field("vehicle", &VehicleTireEffects::vehicle)
        .field("markSpacing", &VehicleTireEffects::markSpacing).positive(100)
        .field("maxMarks", &VehicleTireEffects::maxMarks).range(0, 100000);
}

void VehicleTireEffects::onEnabled() {
    if (!vehicle) vehicle = object().get<VehicleController>();
}

void VehicleTireEffects::onFrame() {
    const VehicleController* v = vehicle.get();
    const bool slip = v && (v->sliding || v->braking);
    smoking = slip;
    if (!slip) {
        // Ends the run, so the next slip leaves a mark at once, however near the last one.
        marking_ = false;
        return;
    }
    const Vec3 here = node().position();
    if (marking_ && distance(here, lastMark_) < markSpacing) return;
    marks_.push_back(here);
    // One mark at most is added per frame, so dropping one holds the limit; a maxMarks of 0 lifts
    // it.
    if (maxMarks > 0 && int(marks_.size()) > maxMarks) marks_.erase(marks_.begin());
    lastMark_ = here;
    marking_ = true;
}

void VehicleTireEffects::onDisabled() {
    smoking = false;
    marking_ = false;
}

}  // namespace vm
