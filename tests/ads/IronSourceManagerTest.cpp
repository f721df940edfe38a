// The mediation adapter driving the mediation SDK simulator, and the reward path end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ads/AdsTestWorld.h"
#include "ads/Placements.h"
#include "game/Constants.h"

namespace vm {
namespace {

using testing::AdsWorld;
using testing::quickAds;

// Matches the full text of a call, arguments included. Counting "loadBanner(smart adaptive, top)"
// therefore leaves out rectangle loads, and a change in how the simulator writes its arguments
// would turn a count into 0.
size_t countCalls(const MediationSimulator& sdk, std::string_view call) {
    return size_t(std::count(sdk.calls().begin(), sdk.calls().end(), call));
}

TEST(IronSourceManager, InitGivesTheConsentFirstThenInitialisesInOrder) {
    AdsWorld w;
    w.buildFacade();
    w.facade->Init();
    // No tick has run since Init, so all six calls are made inside it. The list is compared as a
    // whole, which fixes the order: consent first, then init, then the settings and the ad-quality
    // start.
    EXPECT_EQ(w.sdk.mediation->calls(), (std::vector<std::string>{
                                            "setConsent(false)",
                                            "init(vellomark-key: rewardedVideo, interstitial, banner)",
                                            "setTrackNetworkState(true)",
                                            "setClientSideCallbacks(true)",
                                            "setAdaptersDebug(false)",
                                            "initAdQuality(vellomark-key)",
                                        }));
    // The SDK knew the consent before its initialisation call.
    EXPECT_EQ(w.sdk.mediation->consentAtInit(), std::optional<bool>(false));
}

TEST(IronSourceManager, ConsentFlagFromTheStoredAnswer) {
    struct Case {
        std::optional<int> stored;  // empty: the popup was never answered
        bool flag;
    };
    // Just a stored 1 counts as agreement. A 2, a 0 and a missing answer all give false, so the
    // SDK is told there is no consent until the player has said yes.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{0, false}, Case{std::nullopt, false}}) {
        AdsWorld w;
        // The answer must be stored before Init, which reads it once and hands it over. A later
        // change reaches the SDK only through another Init.
        if (c.stored) w.engine.prefs()->setInt(PrefKeys::IronSource_Consent, *c.stored);
        w.buildFacade();
        w.facade->Init();
        EXPECT_EQ(w.sdk.mediation->consent(), std::optional<bool>(c.flag)) << (c.stored ? *c.stored : -1);
        EXPECT_EQ(w.sdk.mediation->consentAtInit(), std::optional<bool>(c.flag));
    }
}

TEST(IronSourceManager, InitCompletionLoadsABannerAndAnInterstitial) {
    AdsWorld w;
    w.startAds();
    const auto& calls = w.sdk.mediation->calls();
    EXPECT_TRUE(w.engine.log().contains("Mediation: initialisation completed"));
    EXPECT_EQ(countCalls(*w.sdk.mediation, "launchTestSuite"), 1u);
    EXPECT_EQ(countCalls(*w.sdk.mediation, "validateIntegration"), 1u);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "loadBanner(smart adaptive, top)"), calls.end());
    EXPECT_TRUE(w.engine.log().contains("Start load Banner Ad..."));
    EXPECT_EQ(countCalls(*w.sdk.mediation, "loadInterstitial"), 1u);
    // startAds ran for 1 s: initialisation ends after 0.1 s and the loads it starts need another
    // 0.2 s, so both kinds of ad are ready here with time to spare.
    EXPECT_TRUE(w.facade->IsLoadedInter());
    EXPECT_TRUE(w.facade->IsLoadedRV());
}

TEST(IronSourceManager, SecondInitOnlyHandsOverTheConsentAndARewardIsGrantedOnce) {
    AdsWorld w;
    w.buildFacade();
    w.facade->Init();  // from the splash, before the consent popup
    w.runFor(0.5);
    w.engine.prefs()->setInt(PrefKeys::IronSource_Consent, 1);  // the player agrees
    // Remembers how many calls the first Init and the completed start-up made. The calls after
    // this index belong to the second Init, and setConsent(true) is the single one.
    const size_t before = w.sdk.mediation->calls().size();
    w.facade->Init();  // from the loading screen, after the popup
    EXPECT_EQ(std::vector<std::string>(w.sdk.mediation->calls().begin() + std::ptrdiff_t(before),
                                       w.sdk.mediation->calls().end()),
              std::vector<std::string>{"setConsent(true)"});
    EXPECT_EQ(w.sdk.mediation->consent(), std::optional<bool>(true));

    ASSERT_TRUE(w.runUntil([&] { return w.facade->IsLoadedRV(); }));
    int rewards = 0;
    ASSERT_TRUE(w.facade->ShowRewardedAd([&](int) { ++rewards; }, Placements::StaminaFill));
    w.runFor(2.0);
    // The SDK's events must be subscribed to once. If the second Init subscribed again, one video
    // would grant two rewards, and the log lines counted below would double as well.
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(w.countLines("rewarded video rewarded"), 1);
    EXPECT_EQ(w.countLines("interstitial ready"), 1);
}

TEST(IronSourceManager, RewardArrivesOnTheMainThreadInALaterFrameAtTimeScaleZero) {
    // The SDK is set to report 25 Coins so that the amount differs from the 1 the game receives.
    // With an SDK amount of 1 the test could not tell a passed-on amount from the fixed one.
    AdsWorld w(quickAds({{"rewardAmount", 25}, {"rewardName", "Coins"}}));
    w.startAds();
    ASSERT_TRUE(w.facade->IsLoadedRV());
    // With the time scale at 0, game time stands still while real time runs on. The reward has to
    // travel on real time, or a player who opens a video from a paused dialogue would never get
    // it.
    w.engine.setTimeScale(0.f);  // a dialogue paused the game
    const double pausedAt = w.engine.gameTime();

    std::vector<int> values;
    std::thread::id rewardThread;
    uint64_t rewardFrame = 0;
    ASSERT_TRUE(w.facade->ShowRewardedAd(
        [&](int v) {
            values.push_back(v);
            rewardThread = std::this_thread::get_id();
            rewardFrame = w.engine.frameCount();
        },
        Placements::GunPick));
    EXPECT_TRUE(values.empty());  // never inside the request

    // Tick until the SDK's reward event has happened; the callback must not have run in that frame.
    auto rewardEvents = [&] { return w.sdk.mediation->placementStats().at(Placements::GunPick).rewarded; };
    ASSERT_TRUE(w.runUntil([&] { return rewardEvents() == 1; }, 5.0));
    // The reward event has happened in this frame, yet values is still empty. The adapter passes
    // the event on to the next tick, so the callback runs between frames of game code and not in
    // the middle of the SDK's own work.
    const uint64_t eventFrame = w.engine.frameCount();
    EXPECT_TRUE(values.empty());
    w.engine.tick();
    EXPECT_EQ(values, std::vector<int>{1});  // the value is 1 whatever amount the SDK reports
    EXPECT_GT(rewardFrame, eventFrame);
    EXPECT_EQ(rewardThread, std::this_thread::get_id());
    EXPECT_EQ(w.engine.gameTime(), pausedAt);  // game time stood still all along
    EXPECT_TRUE(w.engine.log().contains("Mediation: rewarded video rewarded, amount 25, name Coins"));
}

TEST(IronSourceManager, VideoClosedEarlyGrantsNothingAndTheNextOneDoes) {
    // The watch list is used up in order: the first video is closed early, the second is watched
    // to its end.
    AdsWorld w(quickAds({{"watch", nlohmann::json::array({"close", "end"})}}));
    w.startAds();
    std::vector<std::string> granted;
    ASSERT_TRUE(w.facade->ShowRewardedAd([&](int) { granted.push_back("closed early"); }, Placements::MoreGrenades));
    w.runFor(2.0);
    EXPECT_TRUE(granted.empty());
    EXPECT_TRUE(w.engine.log().contains("Mediation: rewarded video closed"));
    EXPECT_EQ(w.countLines("rewarded video rewarded"), 0);

    // The closed video is used up, so a new one must load first. Asking at once would be refused
    // and the second callback would not be stored.
    ASSERT_TRUE(w.runUntil([&] { return w.facade->IsLoadedRV(); }));
    ASSERT_TRUE(w.facade->ShowRewardedAd([&](int) { granted.push_back("watched"); }, Placements::MoreGrenades));
    w.runFor(2.0);
    EXPECT_EQ(granted, std::vector<std::string>{"watched"});
}

TEST(IronSourceManager, RequestRefusedWhileAVideoPlaysLeavesTheRewardToTheEarlierRequest) {
    AdsWorld w;
    w.startAds();
    std::vector<std::string> granted;
    ASSERT_TRUE(w.facade->ShowRewardedAd([&](int) { granted.push_back("portal"); }, Placements::ChangePortal));
    w.engine.tick();
    EXPECT_FALSE(w.facade->IsLoadedRV());
    // The refusal leaves the portal request's wrapper in the slot. Had the gun request replaced it
    // before asking for availability, the video now playing would have paid out the gun.
    EXPECT_FALSE(w.facade->ShowRewardedAd([&](int) { granted.push_back("gun"); }, Placements::GunPick));
    w.runFor(2.0);
    EXPECT_EQ(granted, std::vector<std::string>{"portal"});
}

TEST(IronSourceManager, RewardedShowFailureIsOnlyLogged) {
    // With a fill of 0 no rewarded video becomes available, so the refusal is certain and does not
    // depend on timing.
    AdsWorld w(quickAds({{"rewardedFill", 0.0}}));
    w.startAds();
    EXPECT_FALSE(w.facade->IsLoadedRV());
    int rewards = 0;
    // A feature that calls without asking first: the facade refuses, nothing reaches the SDK.
    EXPECT_FALSE(w.facade->ShowRewardedAd([&](int) { ++rewards; }, Placements::HourglassFreeze));
    // The adapter asked directly shows nothing and only logs the SDK's failure.
    w.adapter->ShowRewardedAd(Placements::HourglassFreeze);
    w.runFor(0.1);
    EXPECT_EQ(rewards, 0);
    EXPECT_TRUE(w.engine.log().contains("Mediation: rewarded video show failed, code 520"));
}

TEST(IronSourceManager, LoadedBannerIsDisplayedAtOnceAndShownAgainWithoutANewLoad) {
    AdsWorld w;
    w.startAds();
    EXPECT_TRUE(w.adapter->isBannerAvailable());
    EXPECT_TRUE(w.sdk.mediation->bannerVisible());
    EXPECT_TRUE(w.engine.log().contains("Mediation: banner loaded"));

    EXPECT_TRUE(w.facade->HideBanner(1));
    EXPECT_FALSE(w.sdk.mediation->bannerVisible());
    EXPECT_TRUE(w.adapter->isBannerAvailable());  // hiding keeps it loaded
    // The number of loads so far is the baseline. Showing again must leave it unchanged, because
    // the hidden banner is still loaded and a fresh load would waste it.
    const size_t loads = countCalls(*w.sdk.mediation, "loadBanner(smart adaptive, top)");
    EXPECT_TRUE(w.facade->ShowBanner(1));
    EXPECT_TRUE(w.sdk.mediation->bannerVisible());
    EXPECT_EQ(countCalls(*w.sdk.mediation, "loadBanner(smart adaptive, top)"), loads);
}

TEST(IronSourceManager, ShowBannerWithNoneLoadedStartsAStandardBannerLoad) {
    AdsWorld w(quickAds({{"bannerFill", 0.0}}));
    w.startAds();
    EXPECT_FALSE(w.adapter->isBannerAvailable());
    EXPECT_TRUE(w.engine.log().contains("Mediation: banner load failed, code 509"));
    // Failed loads restart themselves, so by now there may have been several. The test therefore
    // compares with counts taken here. No tick lies between them and ShowBanner, so the increase
    // of one comes from that call alone.
    const size_t loads = countCalls(*w.sdk.mediation, "loadBanner(smart adaptive, top)");
    const int retries = w.countLines("Banner Ad Load Failed. Try again");

    EXPECT_FALSE(w.facade->ShowBanner(1));
    EXPECT_EQ(w.countLines("Banner Ad Load Failed. Try again"), retries + 1);
    EXPECT_EQ(countCalls(*w.sdk.mediation, "loadBanner(smart adaptive, top)"), loads + 1);
    EXPECT_EQ(w.sdk.mediation->bannerState(), MediationSimulator::BannerState::Loading);
}

TEST(IronSourceManager, BannerLoadFailureReloadsAtOnceInTheLoggedOrder) {
    AdsWorld w(quickAds({{"bannerFill", 0.0}}));
    w.startAds();
    // Each failure: the retry line, the new load's line, then the error with its code and description.
    std::vector<std::string> texts;
    // The fragment leaves out the first letter so that it matches both "Banner" and "banner",
    // which the log lines use side by side. The order of the lines is kept.
    for (const auto& l : w.engine.log().lines())
        if (l.text.find("anner") != std::string::npos) texts.push_back(l.text);
    auto failure = std::find(texts.begin(), texts.end(), "Banner Ad Load Failed. Try again");
    ASSERT_NE(failure, texts.end());
    // The next two checks read the entries after the one found, so at least three must remain from
    // there on. Without this guard a shorter log would be read past its end.
    ASSERT_GE(texts.end() - failure, 3);
    // The new load's line comes before the error's own line. The adapter starts the reload first
    // and logs the code afterwards, so a reader of the log meets the retry before its cause.
    EXPECT_EQ(failure[1], "Start load Banner Ad...");
    EXPECT_EQ(failure[2], "Mediation: banner load failed, code 509, description No fill");
}

TEST(IronSourceManager, SwitchesDestroyTheCurrentBannerFirstAndAFailedRectangleBecomesAStandardBanner) {
    AdsWorld w;
    w.buildFacade();
    w.facade->Init();
    // Before anything was loaded: destroy first all the same.
    w.facade->SwitchMREC();
    w.facade->SwitchBanner();
    // The two switches make five calls: two for the rectangle and three for the standard banner,
    // which also turns adaptive sizing on. The six calls of Init come before them, so stepping
    // back five from the end stays inside the list.
    std::vector<std::string> tail(w.sdk.mediation->calls().end() - 5, w.sdk.mediation->calls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"destroyBanner", "loadBanner(rectangle, bottom)", "destroyBanner",
                                              "setSmartBannerAdaptive(true)", "loadBanner(smart adaptive, top)"}));

    w.runFor(1.0);
    ASSERT_TRUE(w.adapter->isBannerAvailable());
    w.configure({{"bannerFill", 0.0}});
    w.facade->SwitchMREC();
    EXPECT_FALSE(w.adapter->isBannerAvailable());
    EXPECT_EQ(w.sdk.mediation->calls().back(), "loadBanner(rectangle, bottom)");
    w.runFor(0.3);  // the rectangle fails; the reload is a standard banner at the top
    EXPECT_TRUE(w.engine.log().contains("banner load failed"));
    const auto& calls = w.sdk.mediation->calls();
    // Searches from the end for the newest call that begins with "loadBanner", since other calls
    // may follow it. It finds the reload, which forgets the rectangle and asks for the standard
    // banner at the top.
    auto lastLoad = std::find_if(calls.rbegin(), calls.rend(),
                                 [](const std::string& c) { return c.rfind("loadBanner", 0) == 0; });
    EXPECT_EQ(*lastLoad, "loadBanner(smart adaptive, top)");

    w.configure({{"bannerFill", 1.0}});
    // Half a second has room for two loads of 0.2 s each. If the load under way still fails, its
    // reload can finish with the restored fill before the check.
    w.runFor(0.5);
    EXPECT_TRUE(w.adapter->isBannerAvailable());
    EXPECT_EQ(w.sdk.mediation->bannerSize(), BannerSize::Smart);
    EXPECT_EQ(w.sdk.mediation->bannerPosition(), BannerPosition::Top);
}

TEST(IronSourceManager, InterstitialReloadsAfterCloseAndAfterFailures) {
    AdsWorld w;
    w.startAds();
    ASSERT_TRUE(w.facade->ShowInterstitialAd(Placements::InGameAd));
    // The loaded interstitial counts as used from the moment it is shown, not from when it closes,
    // so a second request in the same frame is refused.
    EXPECT_FALSE(w.facade->IsLoadedInter());
    w.runFor(0.6);
    EXPECT_TRUE(w.engine.log().contains("Mediation: interstitial opened"));
    EXPECT_TRUE(w.engine.log().contains("Mediation: interstitial show succeeded"));
    EXPECT_TRUE(w.engine.log().contains("Mediation: interstitial closed"));
    // One load followed initialisation, the other followed the close: the ad runs for 0.5 s and
    // the test waited 0.6 s. The new ad then needs 0.2 s, which the next wait covers.
    EXPECT_EQ(countCalls(*w.sdk.mediation, "loadInterstitial"), 2u);
    w.runFor(0.3);
    EXPECT_TRUE(w.facade->IsLoadedInter());

    // A show of nothing and a failed load each start the next load at once.
    w.configure({{"interstitialFill", 0.0}});
    w.adapter->ShowInterstitialAd(Placements::InGameAd);  // consumes the loaded one
    w.adapter->ShowInterstitialAd(Placements::InGameAd);  // nothing left to show
    w.runFor(0.1);
    EXPECT_TRUE(w.engine.log().contains("Mediation: interstitial show failed, code 520, description No ads to show"));
    w.runFor(1.0);
    EXPECT_TRUE(w.engine.log().contains("Mediation: interstitial load failed, code 509, description No fill"));
    // Each failed load starts another at once, so the exact number depends on how the frames fall.
    // Five is a lower bound: two came before, and the failed show and the failing loads add at
    // least three more.
    EXPECT_GE(countCalls(*w.sdk.mediation, "loadInterstitial"), 5u);
}

TEST(IronSourceManager, ImpressionsAreLoggedAndReportedOnlyWithANetwork) {
    AdsWorld w;
    w.startAds();  // the displayed banner made one impression
    ASSERT_EQ(w.sdk.mediation->impressions().size(), 1u);
    EXPECT_EQ(w.countLines("Mediation: impression data: "), 1);
    EXPECT_EQ(w.countLines("Mediation: impression raw data: {"), 1);
    EXPECT_EQ(w.sdk.analytics->events().size(), 1u);
    EXPECT_EQ(w.sdk.attribution->records().size(), 1u);

    w.configure({{"network", ""}});
    ASSERT_TRUE(w.facade->ShowInterstitialAd(Placements::InGameAd));
    w.runFor(0.1);
    ASSERT_EQ(w.sdk.mediation->impressions().size(), 2u);
    EXPECT_EQ(w.countLines("Mediation: impression data: "), 2);  // still logged
    // The count remains at 1, which is the banner's impression from the start. Logging happens for
    // both impressions, while analytics and attribution get the first alone.
    EXPECT_EQ(w.sdk.analytics->events().size(), 1u);             // but not reported
    EXPECT_EQ(w.sdk.attribution->records().size(), 1u);
}

TEST(IronSourceManager, ApplicationPauseIsLoggedAndReported) {
    AdsWorld w;
    w.startAds();
    w.engine.setApplicationPaused(true);
    w.engine.setApplicationPaused(false);
    // No tick runs between the two changes, so each one is passed to the SDK as it happens.
    // Waiting for the next frame would come too late, since a paused application may not get one.
    EXPECT_EQ(w.sdk.mediation->pauseReports(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(w.engine.log().contains("Mediation: application paused: true"));
    EXPECT_TRUE(w.engine.log().contains("Mediation: application paused: false"));
}

TEST(IronSourceManager, AdapterOfALaterDuplicateFacadeReportsNothing) {
    AdsWorld w;
    auto facadeScene = [](Engine& e) {
        SceneObject& root = e.create("AdManager");
        root.add<AdManager>();
        SceneObject& child = e.create("IronSource", &root.node());
        child.add<IronSourceManager>()->appKey = "vellomark-key";
    };
    w.engine.addScene("Splash", facadeScene);
    w.engine.addScene("Menu", facadeScene);
    w.engine.loadSceneNow("Splash");
    AdManager::Instance->Init();
    w.runFor(1.0);
    // The displayed banner has already been reported, so the count at this point is the baseline
    // for the single impression that follows.
    const size_t reportsBefore = w.sdk.attribution->records().size();

    w.engine.loadScene("Menu");
    // The Menu scene is loaded at the end of this tick, and for one more frame both facades and
    // both adapters exist. The show that follows falls into that frame on purpose.
    w.engine.tick();
    // In the frame before the duplicate is gone, an impression arrives: it is reported once.
    ASSERT_TRUE(AdManager::Instance->ShowInterstitialAd(Placements::EnvironmentSelection));
    w.engine.tick();
    w.engine.tick();
    EXPECT_EQ(w.engine.findAll<IronSourceManager>().size(), 1u);
    // The count rises by one, not two. An adapter that listened to impressions before its facade
    // was known to be the lasting one would report this impression a second time and inflate the
    // revenue figures.
    EXPECT_EQ(w.sdk.attribution->records().size(), reportsBefore + 1);
    EXPECT_EQ(w.countLines("interstitial opened"), 1);
}

}  // namespace
}  // namespace vm
