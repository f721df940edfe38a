// The SDK journal: every call the game makes into a simulator, across SDKs in call order, as
// lines of sdk.jsonl with the game time of the call.
#include "platform/sdk/SdkJournal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "platform/data/OutputFiles.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm {
namespace {

using ::testing::ElementsAre;

// The members build in order: the output files are in the engine before the simulators are added.
// The journal is looked up last because addSdkSimulators is what puts it there; on a bare engine
// the lookup gives null, which must not be dereferenced.
struct JournalWorld {
    Engine engine;
    OutputFiles* out = engine.addService(std::make_unique<OutputFiles>(std::filesystem::path()));
    SdkSimulators sdk = addSdkSimulators(engine);
    SdkJournal& journal = *engine.service<SdkJournal>();
};

TEST(SdkJournal, RecordsEveryCallAcrossSdksInOrderWithItsArguments) {
    JournalWorld w;
    // No frame runs after this until the checks, so every line carries 0.500 and only the order of
    // the lines tells the calls apart.
    w.engine.runFor(0.5);
    constexpr std::array units{MediationAdUnit::RewardedVideo, MediationAdUnit::Banner};
    w.sdk.mediation->setConsent(true);
    // The quotes inside the key check that string arguments are escaped, both in the file and in
    // the text from callsOf.
    w.sdk.mediation->init("key \"7\"", units);
    // One parameter each of string, integer and float. The float 0.4f is widened to double when
    // written, hence 0.4000000059604645 in the expected line.
    const AnalyticsParameter params[] = {{"level_name", std::string("city")}, {"level", std::int64_t(3)}, {"score", 0.4f}};
    w.sdk.analytics->logEvent("level_start", params);
    w.sdk.mediation->loadBanner(BannerSize::Rectangle, BannerPosition::Bottom);
    w.sdk.mediation->isRewardedVideoAvailable();  // a query tells the SDK nothing: not recorded
    w.sdk.analytics->crashReporter().crashLog("boss down");
    // Network and placement are left unset, and the journal writes them as null instead of leaving
    // the fields out.
    AdRevenueRecord r("ironsource_sdk");
    r.setRevenue(0.25, "USD");
    r.unit = "banner";
    w.sdk.attribution->trackAdRevenue(r);
    w.sdk.mediation->showRewardedVideo("on_gun_pick");

    EXPECT_THAT(w.out->lines(OutputFiles::kSdk),
                ElementsAre(R"({"time": 0.500, "real": 0.500, "sdk": "mediation", "call": "setConsent", "args": [true]})",
                            R"({"time": 0.500, "real": 0.500, "sdk": "mediation", "call": "init", "args": ["key \"7\"", ["rewardedVideo", "banner"]]})",
                            R"({"time": 0.500, "real": 0.500, "sdk": "analytics", "call": "logEvent", "args": ["level_start", [["level_name", "city"], ["level", 3], ["score", 0.4000000059604645]]]})",
                            R"({"time": 0.500, "real": 0.500, "sdk": "mediation", "call": "loadBanner", "args": ["rectangle", "bottom"]})",
                            R"({"time": 0.500, "real": 0.500, "sdk": "crashReporter", "call": "crashLog", "args": ["boss down"]})",
                            R"({"time": 0.500, "real": 0.500, "sdk": "attribution", "call": "trackAdRevenue", "args": [{"source": "ironsource_sdk", "revenue": 0.25, "currency": "USD", "network": null, "unit": "banner", "placement": null}]})",
                            R"({"time": 0.500, "real": 0.500, "sdk": "mediation", "call": "showRewardedVideo", "args": ["on_gun_pick"]})"));
    // callsOf keeps one SDK's calls and drops their times: four of the seven lines above are
    // mediation's, still in call order.
    EXPECT_THAT(w.journal.callsOf("mediation"),
                ElementsAre("setConsent(true)", R"(init("key \"7\"", ["rewardedVideo", "banner"]))",
                            R"(loadBanner("rectangle", "bottom"))", R"(showRewardedVideo("on_gun_pick"))"));
}

TEST(SdkJournal, ACallTheSdkDropsIsStillACallTheGameMade) {
    JournalWorld w;
    std::string why;
    // With collection off the event reaches neither the simulator's list nor the analytics output,
    // yet the journal holds it, with an empty list for the missing parameters.
    ASSERT_TRUE(w.sdk.analytics->configure({{"collectionEnabled", false}}, why)) << why;
    w.sdk.analytics->logEvent("app_open");
    EXPECT_TRUE(w.sdk.analytics->events().empty());
    EXPECT_EQ(w.out->lineCount(OutputFiles::kAnalytics), 0u);
    EXPECT_THAT(w.journal.callsOf("analytics"), ElementsAre(R"(logEvent("app_open", []))"));
}

TEST(SdkJournal, ACallFromAnotherThreadTakesTheGameTimeOfTheFrameUnderWay) {
    JournalWorld w;
    // Moves the clock off zero, so that a call recorded without a proper time would not match by
    // chance.
    w.engine.runFor(1.0);
    const double frameTime = w.engine.gameTime();
    // Joining before the journal is read means the record is complete by then. No frame runs
    // meanwhile, so the time can be compared exactly.
    std::thread([&] { w.journal.record("appOpen", "loadAd", {"unit-1"}); }).join();
    ASSERT_EQ(w.journal.calls().size(), 1u);
    EXPECT_EQ(w.journal.calls()[0].time, frameTime);
    EXPECT_EQ(w.journal.calls()[0].args, nlohmann::ordered_json::array({"unit-1"}));
}

TEST(SdkJournal, WithoutAJournalTheSimulatorsStillWork) {
    Engine engine;
    // The simulator is built directly on a bare engine, without addSdkSimulators, so no journal
    // service exists. Its own calls() list still fills, since it does not depend on the journal.
    MediationSimulator sim(engine);
    sim.setConsent(false);
    EXPECT_THAT(sim.calls(), ElementsAre("setConsent(false)"));
    journalSdkCall(engine, "mediation", "setConsent", {false});  // nothing to record into
    // Recording must not create the service on demand: it is still absent after both calls.
    EXPECT_EQ(engine.service<SdkJournal>(), nullptr);
}

}  // namespace
}  // namespace vm
