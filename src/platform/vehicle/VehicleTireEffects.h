#pragma once
// Tyre effects of a car: while the tyres slide or brake hard at speed they leave skid marks (one per
// `markSpacing` metres travelled, up to `maxMarks` kept, oldest dropped first) and smoke.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class VehicleController;

class VehicleTireEffects : public Behaviour {
    VM_BEHAVIOUR(VehicleTireEffects, Behaviour)

public:
    Ref<VehicleController> vehicle;
    float markSpacing = 0.5f;
    int maxMarks = 200;
    /// Smoke shows while sliding.
    bool smoking = false;

    const std::vector<Vec3>& skidMarks() const { return marks_; }

    void onEnabled() override;
    void onFrame() override;
    void onDisabled() override;

private:
    std::vector<Vec3> marks_;
    Vec3 lastMark_{};
    bool marking_ = false;
};

}  // namespace vm
