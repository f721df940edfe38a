// The analytics facade: every operation's debug line and the event exactly as analytics.jsonl gets it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analytics/FireBaseManager.h"
#include "platform/core/Engine.h"
#include "platform/data/OutputFiles.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm {
namespace {

// Calls the analytics facade inside a small engine and compares what comes out at up to three
// places: the engine's log, the lines of the analytics output, and the events the simulated SDK
// recorded. A call goes from the facade to the log and the SDK, and the event's JSON line carries
// the engine's two clocks. A table covers the exact text of the operations; the tests after it
// cover parameter types, the reset, the clocks, the single shared instance across scene loads, and
// an engine without an SDK. The engine takes ownership of the output service, so `out` is a plain
// pointer valid while `engine` lives.
struct AnalyticsWorld {
    Engine engine;
    OutputFiles* out;
    SdkSimulators sdk;
    Ref<FireBaseManager> facade;

    AnalyticsWorld() {
        out = engine.addService(std::make_unique<OutputFiles>(""));  // lines kept in memory
        sdk = addSdkSimulators(engine);
        facade = engine.create("FireBaseManager").add<FireBaseManager>();
    }
    std::vector<std::string> analyticsLines() const { return out->lines(OutputFiles::kAnalytics); }
    // Keeps just the text of the log lines, in order, so that comparisons do not depend on
    // whatever else a log line carries.
    std::vector<std::string> logTexts() {
        std::vector<std::string> t;
        for (const auto& l : engine.log().lines()) t.push_back(l.text);
        return t;
    }
};

TEST(FireBaseManager, EachOperationWritesItsDebugLineThenItsEvent) {
    // A null expectation is still checked: it stands for an empty list, so an unexpected line
    // fails the case.
    struct Case {
        const char* what;
        std::function<void(FireBaseManager&)> call;
        const char* debugLine;  // null: none
        const char* jsonLine;   // null: no event
    };
    // Several operations share a debug line, and some share an event name: mode select and level
    // start both send level_start and differ by the third parameter. Parameters are an array of
    // pairs because level_name occurs twice in one event, and their order is part of the expected
    // text. Floats show their widened value, so 3.3f appears as 3.299999952316284, while 12.f
    // keeps its decimal point as 12.0.
    const std::vector<Case> cases = {
        {"mode select", [](FireBaseManager& f) { f.AnalyticsModeSelect("vellomark", "forest"); },
         "Logging a level up event.",
         R"({"time": 0.000, "real": 0.000, "name": "level_start", "params": [["level_name", "vellomark"], ["level_name", "forest"]]})"},
        {"game failed", [](FireBaseManager& f) { f.AnalyticsGameFailed("vellomark", "city"); },
         "Logging a level up event.",
         R"({"time": 0.000, "real": 0.000, "name": "level_end", "params": [["level_name", "vellomark"], ["level_name", "city"]]})"},
        {"level start", [](FireBaseManager& f) { f.AnalyticsLevelStart("vellomark", "landscape", 3); },
         "Logging a level up event.",
         R"({"time": 0.000, "real": 0.000, "name": "level_start", "params": [["level_name", "vellomark"], ["level_name", "landscape"], ["level", 3]]})"},
        {"level complete", [](FireBaseManager& f) { f.AnalyticsLevelComplete("vellomark", "city", 4); },
         "Logging a level up event.",
         R"({"time": 0.000, "real": 0.000, "name": "level_up", "params": [["level_name", "vellomark"], ["level_name", "city"], ["level", 4]]})"},
        {"level fail", [](FireBaseManager& f) { f.AnalyticsLevelFail("vellomark", "forest", 5); },
         "Logging a level up event.",
         R"({"time": 0.000, "real": 0.000, "name": "level_end", "params": [["level_name", "vellomark"], ["level_name", "forest"], ["level", 5]]})"},
        {"level fail, level only", [](FireBaseManager& f) { f.AnalyticsLevelFail(-2); }, "Logging a level up event.",
         R"({"time": 0.000, "real": 0.000, "name": "level_end", "params": [["level", -2]]})"},
        {"session start", [](FireBaseManager& f) { f.AnalyticsSessionStart(); }, "Logging a level up event.",
         R"({"time": 0.000, "real": 0.000, "name": "app_open", "params": []})"},
        {"progress", [](FireBaseManager& f) { f.AnalyticsProgress(); }, "Logging a progress event.",
         R"({"time": 0.000, "real": 0.000, "name": "progress", "params": [["percent", 0.4000000059604645]]})"},
        {"score", [](FireBaseManager& f) { f.AnalyticsScore(3.3f); }, "Logging a post-score event.",
         R"({"time": 0.000, "real": 0.000, "name": "post_score", "params": [["score", 3.299999952316284]]})"},
        {"whole score", [](FireBaseManager& f) { f.AnalyticsScore(12.f); }, "Logging a post-score event.",
         R"({"time": 0.000, "real": 0.000, "name": "post_score", "params": [["score", 12.0]]})"},
        {"ad impression", [](FireBaseManager& f) { f.SendAdImpression("rewarded"); }, nullptr,
         R"({"time": 0.000, "real": 0.000, "name": "ad_impression", "params": [["ad_format", "rewarded"]]})"},
        {"empty strings are sent as they are", [](FireBaseManager& f) { f.AnalyticsModeSelect("", ""); },
         "Logging a level up event.",
         R"({"time": 0.000, "real": 0.000, "name": "level_start", "params": [["level_name", ""], ["level_name", ""]]})"},
        {"reset", [](FireBaseManager& f) { f.ResetAnalyticsData(); }, "Reset analytics data.", nullptr},
        {"debug log", [](FireBaseManager& f) { f.DebugLog("anything \"at all\""); }, "anything \"at all\"", nullptr},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps earlier lines out of the exact comparison. No tick has
        // run in it, which is why both clocks read 0.000 in the table.
        AnalyticsWorld w;
        c.call(*w.facade);
        // Whole lists are compared, so a second or stray line fails as surely as a wrong one.
        EXPECT_EQ(w.logTexts(), c.debugLine ? std::vector<std::string>{c.debugLine} : std::vector<std::string>{})
            << c.what;
        EXPECT_EQ(w.analyticsLines(), c.jsonLine ? std::vector<std::string>{c.jsonLine} : std::vector<std::string>{})
            << c.what;
        // The SDK's own record is counted as well, since the output line alone would not show that
        // exactly one event was recorded there.
        EXPECT_EQ(w.sdk.analytics->events().size(), c.jsonLine ? 1u : 0u) << c.what;
    }
}

TEST(FireBaseManager, ProgressSendsTheSinglePrecisionValueAsADouble) {
    AnalyticsWorld w;
    w.facade->AnalyticsProgress();
    ASSERT_EQ(w.sdk.analytics->events().size(), 1u);
    const auto& p = w.sdk.analytics->events()[0].params;
    // The size is asserted first because the lines below index the parameter without a bounds
    // check.
    ASSERT_EQ(p.size(), 1u);
    // The type is settled before std::get, which throws if the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<double>(p[0].value));
    // Exact equality works here because widening a float to double loses nothing: the float
    // nearest to 0.4 is this double. Sending a double 0.4 instead would change the written line
    // and fail both checks.
    EXPECT_EQ(std::get<double>(p[0].value), 0.4000000059604645);
    EXPECT_NE(std::get<double>(p[0].value), 0.4);
}

TEST(FireBaseManager, LevelNumbersTravelAsSixtyFourBitIntegers) {
    AnalyticsWorld w;
    w.facade->AnalyticsLevelStart("vellomark", "city", 7);
    // at(0) throws if no event was recorded, so the test fails instead of reading past the end.
    const auto& p = w.sdk.analytics->events().at(0).params;
    ASSERT_EQ(p.size(), 3u);
    // Index 2 follows the two level_name parameters. The expected value is built as a 64-bit
    // integer explicitly because a variant compares equal only when the same alternative is held;
    // a 7 stored as a double would not match.
    EXPECT_EQ(p[2], (AnalyticsParameter{"level", std::int64_t(7)}));
}

TEST(FireBaseManager, ResetAsksTheSdkToClearItsData) {
    AnalyticsWorld w;
    w.facade->ResetAnalyticsData();
    // A reset produces no event, so the simulator's counter is what shows that the request went
    // beyond the debug line.
    EXPECT_EQ(w.sdk.analytics->resets(), 1);
}

TEST(FireBaseManager, EventTimeIsTheGameTimeAndRealTimeRunsOnWhilePaused) {
    AnalyticsWorld w;
    // The clocks must differ for this test to tell them apart: 90 / 60 = 1.5 s counts for both,
    // then 120 / 60 = 2 s counts for real time alone, giving 1.5 and 3.5.
    for (int i = 0; i < 90; ++i) w.engine.tick();  // 1.5 s at 60 frames a second
    w.engine.setTimeScale(0.f);
    for (int i = 0; i < 120; ++i) w.engine.tick();  // paused: game time stands still
    w.facade->AnalyticsSessionStart();
    EXPECT_EQ(w.analyticsLines(), std::vector<std::string>{R"({"time": 1.500, "real": 3.500, "name": "app_open", "params": []})"});
}

TEST(FireBaseManager, TheFirstFacadeLivesForTheRunAndALaterDuplicateRemovesItself) {
    Engine engine;
    auto sdk = addSdkSimulators(engine);
    // Both scenes build their own facade, so loading the second one creates the duplicate that has
    // to give way.
    auto scene = [](Engine& e) { e.create("FireBaseManager").add<FireBaseManager>(); };
    engine.addScene("Splash", scene);
    engine.addScene("GamePlay", scene);
    engine.loadSceneNow("Splash");
    Ref<FireBaseManager> first = FireBaseManager::Instance;
    ASSERT_TRUE(first);
    // Unlike the load above, this one is given ticks to take effect; after them the new scene's
    // duplicate must be gone and the first facade must have outlived its scene.
    engine.loadScene("GamePlay");
    engine.tick();
    engine.tick();
    EXPECT_EQ(FireBaseManager::Instance.get(), first.get());
    EXPECT_EQ(engine.findAll<FireBaseManager>().size(), 1u);
    FireBaseManager::Instance->AnalyticsModeSelect("vellomark", "city");
    EXPECT_EQ(sdk.analytics->events().size(), 1u);

    // Instance is static and outlasts this engine, so it must become empty once its object is
    // destroyed; a stale value would reach whatever uses it next.
    engine.destroy(first->object());
    engine.tick();
    EXPECT_FALSE(FireBaseManager::Instance);
}

TEST(FireBaseManager, WithoutAnAnalyticsSdkOnlyTheDebugLineIsWritten) {
    // No simulators are added here, so the facade has no SDK to hand the event to and must carry
    // on after its debug line.
    Engine engine;
    auto* f = engine.create("FireBaseManager").add<FireBaseManager>();
    EXPECT_NO_THROW(f->AnalyticsModeSelect("vellomark", "city"));
    EXPECT_TRUE(engine.log().contains("Logging a level up event."));
}

}  // namespace
}  // namespace vm
