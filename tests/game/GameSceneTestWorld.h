#pragma once
// A small world for the gameplay scene tests: an engine with an in-memory preference store, the
// analytics SDK simulator and the analytics facade, and the shared state and event hub put back to
// their program-start values before and after each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analytics/FireBaseManager.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "platform/core/Engine.h"
#include "platform/data/Content.h"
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

/// The shipped gameplay scene with the assets and every resources file but the menu placeholder's
/// characters (whose behaviours belong to the command, not to the test binary), in name order as
/// the loader reads them.
inline std::shared_ptr<const data::Content> shippedGamePlayContent() {
    auto slurp = [](const std::string& rel) {
        std::ifstream in(std::string(VM_SOURCE_DIR) + "/content/" + rel, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    data::ContentReader reader;
    reader.readBuild(R"({"scenes": ["GamePlay"]})", "build.json");
    reader.readAssets(slurp("assets.json"), "assets.json");
    std::vector<std::string> resources;
    for (const auto& f : std::filesystem::directory_iterator(std::string(VM_SOURCE_DIR) + "/content/resources"))
        if (f.path().extension() == ".json" && f.path().filename() != "characters.json")
            resources.push_back("resources/" + f.path().filename().string());
    std::sort(resources.begin(), resources.end());
    for (const std::string& r : resources) reader.readResources(slurp(r), r);
    reader.readScene(slurp("scenes/GamePlay.json"), "scenes/GamePlay.json");
    return reader.finish();
}

}  // namespace vm::testing
