#include "platform/sdk/SdkSimulators.h"

#include <nlohmann/json.hpp>

#include "platform/data/EngineSetup.h"
#include "platform/data/RunSummary.h"
#include "platform/sdk/SdkJournal.h"

namespace vm {

SdkSimulators addSdkSimulators(Engine& engine) {
    SdkSimulators s;
    if (!engine.service<SdkJournal>()) engine.addService(std::make_unique<SdkJournal>(engine));
    auto mediation = std::make_unique<MediationSimulator>(engine);
    s.mediation = mediation.get();
    engine.addService<MediationSdk>(std::move(mediation));
    auto analytics = std::make_unique<AnalyticsSimulator>(engine);
    s.analytics = analytics.get();
    engine.addService<AnalyticsSdk>(std::move(analytics));
    auto attribution = std::make_unique<AttributionSimulator>(engine);
    s.attribution = attribution.get();
    engine.addService<AttributionSdk>(std::move(attribution));

    addServiceRole(engine, *s.mediation);
    addServiceRole(engine, *s.analytics);
    addServiceRole(engine, *s.attribution);

    MediationSimulator* sim = s.mediation;
    runSummary(engine).addSection("ads", [sim](nlohmann::ordered_json& section) {
        nlohmann::ordered_json placements = nlohmann::ordered_json::object();
        for (const auto& [name, st] : sim->placementStats())
            placements[name] = {{"requested", st.requested},
                                {"shown", st.shown},
                                {"rewarded", st.rewarded},
                                {"closedEarly", st.closedEarly}};
        section["placements"] = std::move(placements);
        section["impressions"] = sim->impressions().size();
    });
    return s;
}

namespace {
const EngineSetupRegistration kInstall("sdk-mediation-analytics-attribution", 100,
                                       [](Engine& engine) { addSdkSimulators(engine); });
}  // namespace

}  // namespace vm
