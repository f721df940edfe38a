/*
 * Builds the SDK simulators for an engine and connects them to its services, script roles, ad
 * display and run summary. The journal and the worker threads go in first, because two of the
 * simulators are constructed with a reference to the threads. Each simulator is then added under
 * its interface type, while the returned struct keeps a plain pointer to the concrete class. The
 * engine holds the objects, so these pointers are only good while its services exist.
 */
#include "platform/sdk/SdkSimulators.h"

#include <nlohmann/json.hpp>

#include "platform/data/EngineSetup.h"
#include "platform/data/RunSummary.h"
#include "platform/sdk/SdkJournal.h"

namespace vm {

SdkSimulators addSdkSimulators(Engine& engine) {
    SdkSimulators s;
    // A journal that is already installed stays, so the calls recorded in it are kept.
    if (!engine.service<SdkJournal>()) engine.addService(std::make_unique<SdkJournal>(engine));
    // First, so that each frame's SDK phase hands the worker's callbacks over before any simulator
    // starts new ones.
    s.threads = engine.addService(std::make_unique<SdkThreads>(engine));
    auto mediation = std::make_unique<MediationSimulator>(engine);
    // Taken before the move, which leaves the unique_ptr null; the simulators below follow the
    // same order.
    s.mediation = mediation.get();
    engine.addService<MediationSdk>(std::move(mediation));
    auto analytics = std::make_unique<AnalyticsSimulator>(engine);
    s.analytics = analytics.get();
    engine.addService<AnalyticsSdk>(std::move(analytics));
    auto attribution = std::make_unique<AttributionSimulator>(engine);
    s.attribution = attribution.get();
    engine.addService<AttributionSdk>(std::move(attribution));

    auto appOpen = std::make_unique<AppOpenSimulator>(engine, *s.threads);
    s.appOpen = appOpen.get();
    engine.addService<AppOpenSdk>(std::move(appOpen));
    auto consent = std::make_unique<ConsentSimulator>(engine, *s.threads);
    s.consent = consent.get();
    engine.addService<ConsentSdk>(std::move(consent));
    auto audioAds = std::make_unique<AudioAdSimulator>(engine);
    s.audioAds = audioAds.get();
    engine.addService<AudioAdSdk>(std::move(audioAds));

    addServiceRole(engine, *s.mediation);
    addServiceRole(engine, *s.appOpen);
    addServiceRole(engine, *s.consent);
    addServiceRole(engine, *s.audioAds);
    addServiceRole(engine, *s.analytics);
    addServiceRole(engine, *s.attribution);
    addAdDisplay(engine, *s.appOpen);
    addAdDisplay(engine, *s.mediation);
    addAdDisplay(engine, *s.audioAds);

    MediationSimulator* sim = s.mediation;
    // Captures the pointer by value, since s is a local that is gone after the return. The counts
    // are read when the lambda runs, not here.
    runSummary(engine).addSection("ads", [sim](nlohmann::ordered_json& section) {
        // Starts as an object so that a run without placements gives {} and not null.
        nlohmann::ordered_json placements = nlohmann::ordered_json::object();
        for (const auto& [name, st] : sim->placementStats())
            placements[name] = {{"requested", st.requested},
                                {"shown", st.shown},
                                {"rewarded", st.rewarded},
                                {"closedEarly", st.closedEarly}};
        section["placements"] = std::move(placements);
        section["impressions"] = sim->impressions().size();
    });
    AppOpenSimulator* appOpenSim = s.appOpen;
    runSummary(engine).addSection("appOpen", [appOpenSim](nlohmann::ordered_json& section) {
        const AppOpenSimulator::Stats st = appOpenSim->stats();
        section["loadsRequested"] = st.loadsRequested;
        section["loadsFilled"] = st.loadsFilled;
        section["loadsFailed"] = st.loadsFailed;
        section["shown"] = st.opened;
        section["closed"] = st.closed;
    });
    return s;
}

namespace {
// Constructed during static initialisation; the lambda drops the returned pointers, as services
// can be looked up through the engine.
const EngineSetupRegistration kInstall("sdk-simulators", 100,
                                       [](Engine& engine) { addSdkSimulators(engine); });
}  // namespace

}  // namespace vm
