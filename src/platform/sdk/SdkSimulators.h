#pragma once
// Installs the mediation, analytics and attribution simulators as the engine's SDK services. The
// game finds them by their interfaces (engine.service<MediationSdk>(), <AnalyticsSdk>(),
// <AttributionSdk>()); session scripts configure them by role ("mediation", "analytics",
// "attribution"); the run summary gets an "ads" section (shows requested, shown, rewarded and closed
// early by placement). Every run installs them through its engine set-up; tests call this directly.
#include "platform/sdk/AnalyticsSimulator.h"
#include "platform/sdk/AttributionSimulator.h"
#include "platform/sdk/MediationSimulator.h"

namespace vm {

struct SdkSimulators {
    MediationSimulator* mediation = nullptr;
    AnalyticsSimulator* analytics = nullptr;
    AttributionSimulator* attribution = nullptr;
};

SdkSimulators addSdkSimulators(Engine& engine);

}  // namespace vm
