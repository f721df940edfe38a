// The mediation SDK simulator on its own: real-time clocks, dispatch in a later frame, fill,
// determinism per seed, and its session-script settings.
#include "platform/sdk/MediationSimulator.h"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "platform/data/ConfigurableService.h"
#include "platform/data/RunSummary.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm {
namespace {

constexpr std::array kAllUnits{MediationAdUnit::RewardedVideo, MediationAdUnit::Interstitial, MediationAdUnit::Banner};

// Member order matters: the simulators need the engine, and sim refers to an object reached
// through sdk. The seed goes to the engine, so tests that leave it at 3 repeat the same run.
struct SimWorld {
    Engine engine;
    SdkSimulators sdk;
    MediationSimulator& sim;
    explicit SimWorld(nlohmann::json settings = nlohmann::json::object(), uint64_t seed = 3)
        : engine(EngineOptions{seed, 1.0 / 60.0}), sdk(addSdkSimulators(engine)), sim(*sdk.mediation) {
        nlohmann::json s = {{"initSeconds", 0.1}, {"loadSeconds", 0.2}, {"videoSeconds", 1.0},
                            {"interstitialSeconds", 0.5}};
        // The test's settings are merged over the short defaults, so a key given by the test wins
        // and the rest keep the times the tests count on.
        s.update(settings);
        std::string why;
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(sim.configure(s, why)) << why;
    }
    // Kept out of the constructor so that tests can subscribe or request loads before
    // initialisation starts.
    void initNow() { sim.init("key", kAllUnits); }
};

TEST(MediationSimulator, ClocksAreRealTimeAndEventsComeInALaterFrame) {
    SimWorld w;
    int completed = 0;
    w.sim.initializationCompleted.add(&completed, [&] { ++completed; });
    // Stops game time, so that only a clock running on real time can finish the initialisation;
    // the last check confirms game time stayed at 0.
    w.engine.setTimeScale(0.f);
    w.initNow();
    EXPECT_FALSE(w.sim.initialized());
    // 0.1 s of real time at 60 frames a second: complete after 6 frames, raised in the 7th.
    for (int i = 0; i < 6; ++i) w.engine.tick();
    EXPECT_TRUE(w.sim.initialized());
    // The state changes one frame ahead of its event, so code that polls can see the SDK ready
    // before the handler has run.
    EXPECT_EQ(completed, 0);
    w.engine.tick();
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(w.engine.gameTime(), 0.0);
}

TEST(MediationSimulator, NothingIsRaisedInsideTheCallThatCausedIt) {
    SimWorld w;
    w.initNow();
    w.engine.runFor(1.0);
    // No load was requested: rewarded videos become available by themselves after initialisation,
    // here well within the 1.0 s (0.1 s to initialise, 0.2 s to load).
    ASSERT_TRUE(w.sim.isRewardedVideoAvailable());
    int opened = 0;
    w.sim.rewardedOpened.add(&opened, [&] { ++opened; });
    w.sim.showRewardedVideo("p");
    EXPECT_EQ(opened, 0);
    EXPECT_GT(w.sim.queuedEvents(), 0u);
    w.engine.tick();
    EXPECT_EQ(opened, 1);
}

TEST(MediationSimulator, LoadsBeforeInitialisationWaitForIt) {
    SimWorld w;
    int ready = 0;
    w.sim.interstitialReady.add(&ready, [&] { ++ready; });
    // The request is held rather than failed. A second without initialisation yields nothing, and
    // the later init completes this same request, since loadInterstitial isn't called again.
    w.sim.loadInterstitial();
    w.engine.runFor(1.0);
    EXPECT_EQ(ready, 0);
    w.initNow();
    w.engine.runFor(1.0);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(w.sim.isInterstitialReady());
}

TEST(MediationSimulator, FillDecidesEachLoad) {
    SimWorld w(nlohmann::json{{"interstitialFill", 0.5}});
    int ready = 0, failed = 0;
    w.sim.interstitialReady.add(&ready, [&] { ++ready; });
    w.sim.interstitialLoadFailed.add(&failed, [&](const MediationError& e) {
        ++failed;
        EXPECT_EQ(e.code, 509);
    });
    w.initNow();
    // Each round outlasts what it starts: 0.3 s covers the 0.2 s load and 0.6 s covers the 0.5 s
    // ad, so no load overlaps the next.
    for (int i = 0; i < 40; ++i) {
        w.sim.loadInterstitial();
        w.engine.runFor(0.3);
        if (w.sim.isInterstitialReady()) w.sim.showInterstitial("p");
        w.engine.runFor(0.6);
    }
    // The sum proves that a load ends in exactly one of the two events. The bounds below are
    // loose, as a fill of 0.5 over 40 loads averages 20 of each.
    EXPECT_EQ(ready + failed, 40);
    EXPECT_GT(ready, 5);
    EXPECT_GT(failed, 5);
}

TEST(MediationSimulator, DestroyingABannerCancelsItsLoad) {
    SimWorld w;
    int loaded = 0;
    w.sim.bannerLoaded.add(&loaded, [&] { ++loaded; });
    w.initNow();
    w.engine.runFor(0.5);
    w.sim.loadBanner(BannerSize::Rectangle, BannerPosition::Bottom);
    // Comes before any frame has run, so the 0.2 s load is still pending; the following second
    // would have been ample for it to finish.
    w.sim.destroyBanner();
    w.engine.runFor(1.0);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(w.sim.bannerState(), MediationSimulator::BannerState::None);
}

TEST(MediationSimulator, ImpressionsCarryTheConfiguredDataAndARevenueDrawnEachTime) {
    SimWorld w(nlohmann::json{{"network", "netA"}, {"instanceName", "netA_7"}, {"country", "DE"}, {"revenueMin", 0.01},
                {"revenueMax", 0.02}});
    w.initNow();
    w.engine.runFor(0.5);
    for (int i = 0; i < 3; ++i) {
        w.sim.loadInterstitial();
        w.engine.runFor(0.3);
        w.sim.showInterstitial("in_game_ad");
        w.engine.runFor(0.6);
    }
    const auto& imps = w.sim.impressions();
    ASSERT_EQ(imps.size(), 3u);
    for (const ImpressionData& d : imps) {
        EXPECT_EQ(d.adNetwork, "netA");
        EXPECT_EQ(d.adUnit, "interstitial");
        EXPECT_EQ(d.placement, "in_game_ad");
        EXPECT_EQ(d.country, "DE");
        EXPECT_EQ(d.instanceName, "netA_7");
        ASSERT_TRUE(d.revenue);
        EXPECT_GE(*d.revenue, 0.01);
        EXPECT_LE(*d.revenue, 0.02);
        // allData is a JSON text, and the search depends on its spacing, with one blank after the
        // colon.
        EXPECT_NE(d.allData.find("\"instanceName\": \"netA_7\""), std::string::npos);
    }
    // Equal values would mean the revenue was drawn once and reused for later impressions.
    EXPECT_NE(*imps[0].revenue, *imps[1].revenue);
    EXPECT_EQ(w.sim.placementStats().at("in_game_ad").shown, 3);
}

TEST(MediationSimulator, ImpressionWithoutRevenueWhenTheChanceSaysSo) {
    SimWorld w(nlohmann::json{{"revenueChance", 0.0}});
    w.initNow();
    w.engine.runFor(0.5);
    w.sim.loadBanner(BannerSize::Smart, BannerPosition::Top);
    w.engine.runFor(0.3);
    w.sim.displayBanner();
    // No frame runs after displayBanner, so the impression has to be on record when that call
    // returns, unlike the events, which wait for a later frame.
    ASSERT_EQ(w.sim.impressions().size(), 1u);
    EXPECT_FALSE(w.sim.impressions()[0].revenue);
    EXPECT_NE(w.sim.impressions()[0].allData.find("\"revenue\": null"), std::string::npos);
}

// Plays ten rounds and returns one revenue per impression. With a fill of 0.7 some loads can fail
// and leave no impression, so the length of the list depends on the seed as well as its values.
std::vector<double> revenuesOfARun(uint64_t seed) {
    SimWorld w(nlohmann::json{{"interstitialFill", 0.7}}, seed);
    w.initNow();
    for (int i = 0; i < 10; ++i) {
        w.sim.loadInterstitial();
        w.engine.runFor(0.3);
        w.sim.showInterstitial("p");
        w.engine.runFor(0.6);
    }
    std::vector<double> out;
    for (const auto& d : w.sim.impressions()) out.push_back(d.revenue.value_or(-1));
    // The game's own random stream is untouched by ad traffic.
    EXPECT_EQ(w.engine.random().next(), Random(seed).next());
    return out;
}

TEST(MediationSimulator, SameSeedSameAds) {
    const auto a = revenuesOfARun(21);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, revenuesOfARun(21));
    EXPECT_NE(a, revenuesOfARun(22));
}

TEST(MediationSimulator, WatchListIsTakenOneShowAtATime) {
    // "close" ends a video after 0.2 s without a reward, "end" plays the full 1.0 s and pays it.
    SimWorld w(nlohmann::json{{"watch", nlohmann::json::array({"close", "end"})}, {"closeAfterSeconds", 0.2}});
    int rewarded = 0;
    w.sim.rewardedRewarded.add(&rewarded, [&](const RewardedPlacement& p) {
        ++rewarded;
        EXPECT_EQ(p.placementName, "p");
    });
    w.initNow();
    for (int i = 0; i < 3; ++i) {  // close, end, end (the last entry repeats)
        // Leaves time for the next video to load, since a shown one is used up. The 1.2 s after
        // the show covers even a video watched to its end.
        w.engine.runFor(0.5);
        ASSERT_TRUE(w.sim.isRewardedVideoAvailable()) << i;
        w.sim.showRewardedVideo("p");
        w.engine.runFor(1.2);
    }
    // One early close and two full views: 3 requested, 3 shown, 2 rewarded, 1 closed early.
    EXPECT_EQ(rewarded, 2);
    const auto& st = w.sim.placementStats().at("p");
    EXPECT_EQ(st.requested, 3);
    EXPECT_EQ(st.shown, 3);
    EXPECT_EQ(st.rewarded, 2);
    EXPECT_EQ(st.closedEarly, 1);
}

TEST(MediationSimulator, SettingsAreCheckedAndABadOneChangesNothing) {
    SimWorld w;
    struct Case {
        nlohmann::json settings;
        const char* reason;
    };
    const std::vector<Case> bad = {
        {{{"fil", 0.5}}, "unknown mediation setting 'fil'"},
        {{{"bannerFill", 1.5}}, "'bannerFill' must be between 0 and 1"},
        {{{"videoSeconds", "long"}}, "'videoSeconds' must be a number"},
        {{{"initSeconds", -1}}, "'initSeconds' must be between 0"},
        {{{"watch", "skip"}}, "'watch' takes"},
        {{{"watch", nlohmann::json::array()}}, "'watch' takes"},
        {{{"rewardAmount", 1.5}}, "'rewardAmount' must be a whole number"},
        {{{"revenueMin", 0.5}, {"revenueMax", 0.1}}, "'revenueMax' is below 'revenueMin'"},
    };
    // One simulator serves all the rows, which works because a refused configure leaves it as it
    // was.
    for (const Case& c : bad) {
        nlohmann::json settings = {{"loadSeconds", 9.0}};  // a good setting next to the bad one
        settings.update(c.settings);
        std::string why;
        EXPECT_FALSE(w.sim.configure(settings, why)) << c.settings.dump();
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // 0.2 is the fixture's own load time. Finding 9.0 here would mean settings are applied one
        // by one before the whole object has been checked.
        EXPECT_EQ(w.sim.config().loadSeconds, 0.2) << c.settings.dump();
    }
    std::string why;
    EXPECT_FALSE(w.sim.configure(nlohmann::json::array(), why));
    EXPECT_EQ(why, "mediation settings must be an object");

    // A single word is accepted in place of a list and becomes a list of one, with "close" stored
    // as false.
    EXPECT_TRUE(w.sim.configure({{"loadSeconds", 9.0}, {"watch", "close"}}, why)) << why;
    EXPECT_EQ(w.sim.config().loadSeconds, 9.0);
    EXPECT_EQ(w.sim.config().watchToEnd, std::vector<bool>{false});
}

TEST(SdkSimulators, ScriptsFindThemByRoleAndTheSummaryGetsAnAdsSection) {
    Engine engine;
    SdkSimulators sdk = addSdkSimulators(engine);
    EXPECT_EQ(findServiceRole(engine, "mediation"), sdk.mediation);
    EXPECT_EQ(findServiceRole(engine, "analytics"), sdk.analytics);
    EXPECT_EQ(findServiceRole(engine, "attribution"), sdk.attribution);
    // Looking up the interface gives the same object as the role, so game code and session scripts
    // act on one simulator.
    EXPECT_EQ(engine.service<MediationSdk>(), sdk.mediation);

    std::string why;
    // The key must match exactly: "collection" is refused although "collectionEnabled" exists.
    EXPECT_FALSE(findServiceRole(engine, "analytics")->configure({{"collection", false}}, why));
    EXPECT_EQ(why, "unknown analytics setting 'collection'");
    ASSERT_TRUE(findServiceRole(engine, "analytics")->configure({{"collectionEnabled", false}}, why)) << why;
    sdk.analytics->logEvent("dropped");
    EXPECT_TRUE(sdk.analytics->events().empty());
    ASSERT_TRUE(findServiceRole(engine, "attribution")->configure({{"enabled", false}}, why)) << why;
    sdk.attribution->trackAdRevenue(AdRevenueRecord("x"));
    EXPECT_TRUE(sdk.attribution->records().empty());

    sdk.mediation->showRewardedVideo("on_gun_pick");  // refused: nothing available yet
    const auto summary = runSummary(engine).build(engine);
    ASSERT_TRUE(summary.contains("ads"));
    // A refused show still counts as requested, which keeps the attempt visible in the summary
    // while shown and impressions stay 0.
    EXPECT_EQ(summary["ads"]["placements"]["on_gun_pick"]["requested"], 1);
    EXPECT_EQ(summary["ads"]["placements"]["on_gun_pick"]["shown"], 0);
    EXPECT_EQ(summary["ads"]["impressions"], 0);
}

}  // namespace
}  // namespace vm
