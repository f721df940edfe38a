#pragma once
// Installs the SDK threads and the mediation, app-open, consent, audio-ad, analytics and attribution
// simulators as the engine's SDK services. The game finds them by their interfaces
// (engine.service<MediationSdk>(), <AppOpenSdk>(), <ConsentSdk>(), <AudioAdSdk>(), <AnalyticsSdk>(),
// <AttributionSdk>()); session scripts configure them by role ("mediation", "appOpen", "consent",
// "audioAds", "analytics", "attribution"); the run summary gets an "ads" section (shows requested,
// shown, rewarded and closed early by placement) and an "appOpen" section (loads requested, filled
// and failed, ads shown). Every run installs them through its engine set-up; tests call this directly.
#include "platform/sdk/AnalyticsSimulator.h"
#include "platform/sdk/AppOpenSimulator.h"
#include "platform/sdk/AttributionSimulator.h"
#include "platform/sdk/AudioAdSimulator.h"
#include "platform/sdk/ConsentSimulator.h"
#include "platform/sdk/MediationSimulator.h"
#include "platform/sdk/SdkThreads.h"

namespace vm {

struct SdkSimulators {
    SdkThreads* threads = nullptr;
    MediationSimulator* mediation = nullptr;
    AppOpenSimulator* appOpen = nullptr;
    ConsentSimulator* consent = nullptr;
    AudioAdSimulator* audioAds = nullptr;
    AnalyticsSimulator* analytics = nullptr;
    AttributionSimulator* attribution = nullptr;
};

SdkSimulators addSdkSimulators(Engine& engine);

}  // namespace vm
