#include "platform/sdk/SdkSimulators.h"

namespace vm {

SdkSimulators addSdkSimulators(Engine& engine) {
    SdkSimulators s;
    auto mediation = std::make_unique<MediationSimulator>(engine);
    s.mediation = mediation.get();
    engine.addService<MediationSdk>(std::move(mediation));
    auto analytics = std::make_unique<AnalyticsSimulator>(engine);
    s.analytics = analytics.get();
    engine.addService<AnalyticsSdk>(std::move(analytics));
    auto attribution = std::make_unique<AttributionSimulator>(engine);
    s.attribution = attribution.get();
    engine.addService<AttributionSdk>(std::move(attribution));
    return s;
}

}  // namespace vm
