#pragma once
// A small world for the gameplay scene tests: an engine with an in-memory preference store, the
// analytics SDK simulator and the analytics facade, and the shared state and event hub put back to
// their program-start values before and after each test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/FireBaseManager.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "platform/core/Engine.h"
#include "platform/prefs/PrefStore.h"
#include "platform/sdk/AnalyticsSimulator.h"

namespace vm::testing {

struct GameSceneWorld {
    GameSceneWorld() {
        Constants::resetRunState();
        EventManager::clearAllHandlers();
        engine.setPrefs(PrefStore::inMemory());
        auto sim = std::make_unique<AnalyticsSimulator>(engine);
        analytics = sim.get();
        engine.addService<AnalyticsSdk>(std::move(sim));
    }
    ~GameSceneWorld() {
        EventManager::clearAllHandlers();
        Constants::resetRunState();
    }

    /// The analytics facade's scene object.
    FireBaseManager& addAnalyticsFacade() { return *engine.create("FireBaseManager").add<FireBaseManager>(); }

    /// (event name, mode) of every analytics event logged so far; the mode is the second
    /// level-name parameter.
    std::vector<std::pair<std::string, std::string>> modeEvents() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const LoggedAnalyticsEvent& e : analytics->events()) {
            std::string mode;
            if (e.params.size() == 2)
                if (auto s = std::get_if<std::string>(&e.params[1].value)) mode = *s;
            out.emplace_back(e.name, mode);
        }
        return out;
    }

    /// Ticks until `seconds` of game time have passed, or until play is paused (time scale 0).
    void runGameSeconds(double seconds) {
        const double end = engine.gameTime() + seconds;
        while (engine.gameTime() < end && engine.timeScale() > 0.f) engine.tick();
    }

    Engine engine;
    AnalyticsSimulator* analytics = nullptr;
};

struct GameSceneTest : ::testing::Test, GameSceneWorld {};

}  // namespace vm::testing
