#pragma once
// A small world for the ad tests: an engine with an in-memory preference store, the SDK simulators,
// and the ad facade's scene object with the mediation adapter on its first child.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ads/AdManager.h"
#include "ads/IronSourceManager.h"
#include "platform/core/Engine.h"
#include "platform/prefs/PrefStore.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm::testing {

/// Quick ads: initialisation 0.1 s, loads 0.2 s, videos 1 s (all real seconds).
/// `changes` override single settings.
inline nlohmann::json quickAds(const nlohmann::json& changes = nlohmann::json::object()) {
    nlohmann::json s = {{"initSeconds", 0.1}, {"loadSeconds", 0.2}, {"videoSeconds", 1.0},
                        {"interstitialSeconds", 0.5}, {"closeAfterSeconds", 0.3}};
    s.update(changes);
    return s;
}

struct AdsWorld {
    Engine engine;
    SdkSimulators sdk;
    Ref<AdManager> facade;
    Ref<IronSourceManager> adapter;

    explicit AdsWorld(const nlohmann::json& mediation = quickAds(), uint64_t seed = 7)
        : engine(EngineOptions{seed, 1.0 / 60.0}) {
        engine.setPrefs(PrefStore::inMemory());
        sdk = addSdkSimulators(engine);
        configure(mediation);
    }

    void configure(const nlohmann::json& mediation) {
        std::string why;
        EXPECT_TRUE(sdk.mediation->configure(mediation, why)) << why;
    }

    /// The facade's scene object "AdManager" with the adapter's object "IronSource" as its first child.
    SceneObject& buildFacade(const std::string& name = "AdManager") {
        SceneObject& root = engine.create(name);
        facade = root.add<AdManager>();
        SceneObject& child = engine.create("IronSource", &root.node());
        adapter = child.add<IronSourceManager>();
        adapter->appKey = "vellomark-key";
        return root;
    }

    /// Builds the facade, initialises it and runs until the SDK has loaded its ads.
    void startAds() {
        buildFacade();
        facade->Init();
        runFor(1.0);
    }

    void runFor(double seconds) { engine.runFor(seconds); }
    /// Ticks until `done` holds (true) or `maxSeconds` of real time have passed (false).
    bool runUntil(const std::function<bool()>& done, double maxSeconds = 60.0) {
        const double end = engine.realTime() + maxSeconds;
        while (!done()) {
            if (engine.realTime() >= end) return false;
            engine.tick();
        }
        return true;
    }

    int countLines(std::string_view fragment) const {
        int n = 0;
        for (const auto& l : const_cast<Engine&>(engine).log().lines())
            if (l.text.find(fragment) != std::string::npos) ++n;
        return n;
    }
};

}  // namespace vm::testing
