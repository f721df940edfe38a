#pragma once
// Installs the SDK simulators as the engine's SDK services. The game finds them by their interfaces
// (engine.service<MediationSdk>(), <AnalyticsSdk>(), <AttributionSdk>()); the pointers returned
// here are for the runner (configuration, summary) and for tests.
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
