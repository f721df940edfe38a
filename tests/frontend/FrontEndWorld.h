#pragma once
// A small world for the front-end tests: an engine with a preference store (in memory, or a file
// that a later "launch" opens again), the tween service, the SDK simulators with quick ads, the ad
// facade with the real mediation adapter, and the run's shared state put back to its program-start
// values (shared state, event hub, master volume) before and after each test.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ads/AdManager.h"
#include "ads/IronSourceManager.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/SoundManager.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/prefs/PrefStore.h"
#include "platform/sdk/MediationSimulator.h"
#include "platform/sdk/SdkSimulators.h"
#include "platform/tween/Tweens.h"

namespace vm::testing {

/// Puts the run's statics back as a fresh launch of the program finds them.
inline void freshProgramState() {
    Constants::resetRunState();
    EventManager::clearAllHandlers();
    AudioListener::setVolume(1.f);
}

struct FrontEndWorld {
    /// `prefsFile` empty: an in-memory store; otherwise the store at that path (kept between worlds).
    explicit FrontEndWorld(const std::string& prefsFile = "") {
        freshProgramState();
        engine.setPrefs(prefsFile.empty() ? PrefStore::inMemory() : PrefStore::open(prefsFile, &engine.log()));
        engine.addService(std::make_unique<Tweens>(engine));
        sdk = addSdkSimulators(engine);
        std::string why;
        EXPECT_TRUE(sdk.mediation->configure(nlohmann::json{{"initSeconds", 0.1}, {"loadSeconds", 0.2}, {"videoSeconds", 1.0}}, why)) << why;
    }
    ~FrontEndWorld() { freshProgramState(); }

    PrefStore& prefs() { return *engine.prefs(); }

    /// The ad facade with the mediation adapter on its first child (not yet initialised).
    AdManager& addAdFacade() {
        SceneObject& root = engine.create("AdManager");
        AdManager* facade = root.add<AdManager>();
        engine.create("IronSource", &root.node()).add<IronSourceManager>()->appKey = "vellomark-test";
        return *facade;
    }
    /// The facade, initialised, with its ads loaded.
    AdManager& startAds() {
        AdManager& facade = addAdFacade();
        facade.Init();
        engine.runFor(1.0);
        EXPECT_TRUE(facade.IsLoadedRV());
        return facade;
    }

    /// A sound manager with its two sources and the click clip.
    SoundManager& addSoundManager() {
        SceneObject& root = engine.create("SoundManager");
        SoundManager* s = root.add<SoundManager>();
        s->audioSourceBg = engine.create("Music", &root.node()).add<AudioSource>();
        AudioSource* oneShot = engine.create("OneShot", &root.node()).add<AudioSource>();
        oneShot->playOnAwake = false;
        s->audioSourceOnrShot = oneShot;
        s->buttonSound = engine.addClip("Click", 0.1);
        return *s;
    }
    /// Clicks the sound manager's one-shot source has played so far.
    int clicks() const {
        SoundManager* s = SoundManager::instance.get();
        return s && s->audioSourceOnrShot ? int(s->audioSourceOnrShot->played().size()) : 0;
    }

    /// Ticks until `seconds` of game time have passed.
    void runGameSeconds(double seconds) {
        const double end = engine.gameTime() + seconds - 1e-9;
        while (engine.gameTime() < end) engine.tick();
    }
    /// Ticks until the reward of a video asked for has arrived (or 5 s have passed).
    void watchVideo() { engine.runFor(1.5); }

    int linesWith(std::string_view fragment) {
        int n = 0;
        for (const auto& l : engine.log().lines())
            if (l.text.find(fragment) != std::string::npos) ++n;
        return n;
    }

    Engine engine;
    SdkSimulators sdk;
};

}  // namespace vm::testing
