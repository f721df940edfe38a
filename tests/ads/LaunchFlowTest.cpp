// The launch flow: the consent popup and the loading screen, the app-open ad launcher and component
// (first show, returns to the foreground, the component's states, failures, the paid event), no
// app-open request without consent on any path, and every SDK callback handed to the main thread.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "ads/LaunchTestWorld.h"
#include "platform/prefs/PrefStore.h"

namespace vm::testing {
namespace {

bool runUntil(LaunchWorld& w, const std::function<bool()>& done, double maxSeconds = 10.0) { return w.runUntil(done, maxSeconds); }

// ---- the consent popup and the loading screen ----------------------------------------------------

TEST(LoadingScreen, EitherAnswerIsStoredHidesThePopupAndStartsTheBar) {
    struct Case {
        const char* button;
        int stored;
        const char* mediationConsent;
    };
    for (const Case c : {Case{"Agree", 1, "setConsent(true)"}, Case{"NoAgree", 2, "setConsent(false)"}}) {
        SCOPED_TRACE(c.button);
        LaunchWorld w;
        w.startLoading();
        EXPECT_FALSE(w.engine.prefs()->hasKey("IronSource_Consent"));
        EXPECT_FALSE(w.loading->startingInitAds);
        Button* b = c.stored == 1 ? w.popup->btnAgree.get() : w.popup->btnNoAgree.get();
        b->click();
        EXPECT_EQ(w.engine.prefs()->getInt("IronSource_Consent"), c.stored);
        EXPECT_FALSE(w.popup->object().activeSelf());
        EXPECT_TRUE(w.loading->startingInitAds);
        EXPECT_TRUE(w.loading->logo->activeSelf());
        w.runFor(1.0);
        EXPECT_NEAR(w.bar->fillAmount(), 0.2f, 0.01f);
        // The facade's Init handed the mediation SDK the answer just stored.
        const auto calls = w.engine.service<SdkJournal>()->callsOf("mediation");
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.mediationConsent), calls.end());
    }
}

TEST(LoadingScreen, TheBarTakesFiveSecondsThenHidesTheCanvasAndLoadsTheNextSceneByBuildIndex) {
    LaunchWorld w;
    w.startLoading();
    w.engine.tick();
    w.popup->OnClickAgree();
    w.runFor(4.9);
    EXPECT_EQ(w.engine.activeScene().name(), "Loading");
    EXPECT_TRUE(w.loading->canvas->activeSelf());
    EXPECT_NEAR(w.bar->fillAmount(), 0.98f, 0.01f);
    w.runFor(0.2);
    EXPECT_EQ(w.engine.activeScene().name(), "MainMenu");  // "Loading" is index 1, the menu 2
    // The loading screen's behaviour was found through Instance, so it stays; its canvas went.
    ASSERT_TRUE(w.loading);
    EXPECT_FALSE(w.loading->canvas);
    EXPECT_TRUE(w.loading->startingInitAds);
}

TEST(LoadingScreen, ThePrivacyButtonOpensThePolicy) {
    LaunchWorld w;
    w.startLoading();
    w.popup->openPrivacy();
    EXPECT_EQ(w.engine.openedLinks(), std::vector<std::string>{"https://example.test/privacy"});
}

// ---- app-open ads ----------------------------------------------------------------------------------

/// A launch with consent granted, run until the first app-open ad has been shown and closed and the
/// next one is held (not shown).
void launchToHeldAd(LaunchWorld& w) {
    w.startLoading();
    w.popup->OnClickAgree();
    ASSERT_TRUE(runUntil(w, [&] { return w.appOpenShows() == 1 && w.appOpen().showingAd(); }));
    ASSERT_TRUE(runUntil(w, [&] { return !w.appOpen().showingAd() && w.appOpen().hasAd(); }));
}

TEST(AppOpenAds, TheFirstLoadOfTheRunIsShownAtOnceLaterLoadsAreNot) {
    LaunchWorld w;
    launchToHeldAd(w);
    EXPECT_TRUE(w.appOpen().isFirstShow);
    EXPECT_TRUE(w.engine.log().contains("Start request Open App Ads ID: vm-pub-5512093847/3064"));
    w.runFor(3.0);
    EXPECT_EQ(w.appOpenShows(), 1);
    EXPECT_TRUE(w.appOpen().hasAd());
    EXPECT_EQ(w.appOpenLoads(), 2);
}

TEST(AppOpenAds, NoLoadIsShownOnceTheMenuHasTakenTheFirstShow) {
    LaunchWorld w;
    w.startLoading();
    w.appOpen().isFirstShow = true;  // as the main menu does on its first frame
    w.popup->OnClickAgree();
    ASSERT_TRUE(runUntil(w, [&] { return w.appOpen().hasAd(); }));
    w.runFor(1.0);
    EXPECT_EQ(w.appOpenShows(), 0);
}

TEST(AppOpenAds, ReturningToTheForegroundDependsOnTheSceneAndTheMenuFlag) {
    struct Case {
        const char* scene;
        bool showAd;
        int shows, loads;  // what the return to the foreground adds
    };
    const Case cases[] = {
        {"SplashScene", false, 1, 0},  // the held ad is shown
        {"MainMenu", false, 0, 1},     // the held ad is replaced by a fresh one, not shown
        {"MainMenu", true, 1, 0},
        {"Other", false, 0, 0},
        {"Other", true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + (c.showAd ? " after the menu" : " before the menu"));
        LaunchWorld w;
        launchToHeldAd(w);
        w.engine.loadScene(c.scene);
        w.engine.tick();
        ASSERT_EQ(w.engine.activeScene().name(), c.scene);
        Constants::showAd = c.showAd;
        const int shows = w.appOpenShows(), loads = w.appOpenLoads();
        w.engine.setApplicationPaused(true);
        w.runFor(0.5);
        EXPECT_EQ(w.appOpenShows(), shows);  // the background does nothing
        w.engine.setApplicationPaused(false);
        w.runFor(0.1);
        EXPECT_TRUE(w.engine.log().contains("App State is Background"));
        EXPECT_TRUE(w.engine.log().contains("App State is Foreground"));
        EXPECT_EQ(w.appOpenShows() - shows, c.shows);
        EXPECT_EQ(w.appOpenLoads() - loads, c.loads);
    }
}

TEST(AppOpenAds, ShowAdIfAvailableWhileShowingRequestingOrIdle) {
    LaunchWorld w;
    w.startLoading(false);  // no launcher: the component alone, with consent from the consent SDK
    ConsentController& consent = *w.engine.create("Consent").add<ConsentController>();
    consent.GatherConsent({});
    ASSERT_TRUE(runUntil(w, [&] { return consent.CanRequestAds(); }));
    w.sdk.appOpen->initialize({});
    AppOpenAdManager& m = w.appOpen();
    m.isFirstShow = true;

    m.ShowAdIfAvailable();  // idle: a load starts
    EXPECT_TRUE(m.requesting());
    EXPECT_EQ(w.appOpenLoads(), 1);
    m.ShowAdIfAvailable();  // requesting: nothing more
    EXPECT_EQ(w.appOpenLoads(), 1);
    ASSERT_TRUE(runUntil(w, [&] { return m.hasAd(); }));
    EXPECT_FALSE(m.requesting());

    m.ShowAdIfAvailable();  // holding: shown
    EXPECT_EQ(w.appOpenShows(), 1);
    ASSERT_TRUE(runUntil(w, [&] { return m.showingAd(); }));
    m.ShowAdIfAvailable();  // showing: nothing
    EXPECT_EQ(w.appOpenShows(), 1);
    EXPECT_EQ(w.appOpenLoads(), 1);
    ASSERT_TRUE(runUntil(w, [&] { return !m.showingAd(); }));
    EXPECT_EQ(w.appOpenLoads(), 2);  // closing loads the next one
}

TEST(AppOpenAds, PaidEventReportsTheSinglePrecisionValueInUsdWhateverTheCurrency) {
    LaunchWorld w(quickConsent(), quickAppOpen({{"paidMicros", 12345}, {"currency", "EUR"}}));
    w.startLoading();
    w.popup->OnClickAgree();
    auto appOpenRecords = [&] {
        std::vector<TrackedAdRevenue> out;
        for (const auto& r : w.sdk.attribution->records())
            if (r.record.source == "admob_sdk") out.push_back(r);
        return out;
    };
    ASSERT_TRUE(runUntil(w, [&] { return !appOpenRecords().empty(); }));
    const auto records = appOpenRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].record.source, "admob_sdk");
    EXPECT_EQ(records[0].record.revenue, 0.01234500017017126);
    EXPECT_NE(records[0].record.revenue, 0.012345);
    EXPECT_EQ(records[0].record.currency, "USD");
    EXPECT_TRUE(w.engine.log().contains("App open ad paid 12345 EUR."));
}

TEST(AppOpenAds, AFailedLoadWritesOneErrorLineAndIsNotRetried) {
    LaunchWorld w(quickConsent(), quickAppOpen({{"loads", "fail"}, {"failMessage", "No fill."}}));
    w.startLoading();
    w.popup->OnClickAgree();
    ASSERT_TRUE(runUntil(w, [&] { return w.countLines("Failed to load AOA") > 0; }));
    w.runFor(3.0);
    EXPECT_EQ(w.countLines("Failed to load AOA id: vm-pub-5512093847/3064. Reason: No fill."), 1);
    EXPECT_EQ(w.appOpenLoads(), 1);
    EXPECT_FALSE(w.appOpen().requesting());
    EXPECT_FALSE(w.appOpen().hasAd());
}

TEST(AppOpenAds, AFailedShowWritesAnErrorLineAndLoadsAgain) {
    LaunchWorld w(quickConsent(), quickAppOpen({{"shows", "fail"}}));
    w.startLoading();
    w.popup->OnClickAgree();
    ASSERT_TRUE(runUntil(w, [&] { return w.countLines("App open ad failed to open full screen content with error : ") > 0; }));
    w.runFor(0.1);
    EXPECT_EQ(w.appOpenLoads(), 2);
    EXPECT_FALSE(w.appOpen().showingAd());
}

TEST(AppOpenAds, AConsentGatheringErrorIsLoggedAndNothingStartsWithoutLeaveToRequestAds) {
    LaunchWorld w(quickConsent({{"required", false}, {"updateError", "offline"}}));
    w.startLoading();
    ASSERT_TRUE(runUntil(w, [&] { return w.countLines("Failed to gather consent with error: offline") == 1; }));
    // The failed refresh learnt nothing: the status is still unknown and ads may not be requested.
    w.runFor(1.0);
    EXPECT_EQ(w.appOpenLoads(), 0);
}

// ---- consent: no app-open request without it (mended) ----------------------------------------------

TEST(AppOpenConsent, WithoutConsentNoAppOpenAdIsRequestedOnAnyPath) {
    LaunchWorld w(quickConsent({{"answer", "decline"}}));
    w.startLoading();
    ASSERT_TRUE(runUntil(w, [&] { return w.countLines("Consent gathered, status: OBTAINED") == 1; }));
    EXPECT_FALSE(w.sdk.consent->canRequestAds());
    // The loading screen, started after the player declined the app-open consent form.
    w.popup->OnClickAgree();
    w.runFor(1.0);
    EXPECT_TRUE(w.engine.log().contains("App open ads not started: consent does not allow ad requests"));
    // Every way into a request: the component's own operations, returns to the foreground in each
    // scene before and after the menu.
    w.appOpen().LoadAOA();
    w.appOpen().ShowAdIfAvailable();
    for (const char* scene : {"SplashScene", "MainMenu", "Other"})
        for (bool showAd : {false, true}) {
            w.engine.loadScene(scene);
            w.engine.tick();
            Constants::showAd = showAd;
            w.launcher->OnAppStateChanged(AppState::Foreground);
            w.engine.setApplicationPaused(true);
            w.engine.tick();
            w.engine.setApplicationPaused(false);
            w.runFor(0.5);
        }
    EXPECT_EQ(w.appOpenCalls(), std::vector<std::string>{});  // not even initialised
    EXPECT_EQ(w.sdk.appOpen->stats().loadsRequested, 0);
    EXPECT_FALSE(w.engine.log().contains("Start request Open App Ads"));
    EXPECT_TRUE(w.engine.log().contains("App open ad not requested: consent does not allow ad requests"));
}

// ---- the SDKs' threads: every callback handed to the main thread (mended) ------------------------

TEST(AppOpenHandOver, EveryLineOfTheLaunchIsWrittenOnTheMainThread) {
    LaunchWorld w;
    std::mutex m;
    std::set<std::thread::id> writers;
    std::vector<std::string> offMain;
    const std::thread::id main = std::this_thread::get_id();
    w.engine.log().addSink([&](const LogLine& line) {
        std::lock_guard lock(m);
        writers.insert(std::this_thread::get_id());
        if (std::this_thread::get_id() != main) offMain.push_back(line.text);
    });
    launchToHeldAd(w);
    Constants::showAd = true;
    w.engine.setApplicationPaused(true);
    w.engine.tick();
    w.engine.setApplicationPaused(false);
    ASSERT_TRUE(runUntil(w, [&] { return w.appOpenShows() == 2; }));
    w.runFor(2.0);
    EXPECT_TRUE(w.engine.log().contains("App open ad paid"));
    EXPECT_TRUE(w.engine.log().contains("App State is Foreground"));
    EXPECT_EQ(offMain, std::vector<std::string>{});
    EXPECT_EQ(writers, std::set<std::thread::id>{main});
}

TEST(AppOpenHandOver, StateReadBetweenFramesFollowsTheComponentsStates) {
    // The main thread reads the component between frames while the SDK's thread raises its
    // callbacks; with every callback handed over there is nothing to race (the thread sanitizer run
    // checks it), and the states come in their order.
    LaunchWorld w;
    w.startLoading();
    w.popup->OnClickAgree();
    std::vector<std::string> seen;
    for (int i = 0; i < 600; ++i) {
        w.engine.tick();
        const AppOpenAdManager& m = w.appOpen();
        const std::string state = m.showingAd() ? "showing" : m.requesting() ? "requesting" : m.hasAd() ? "holding" : "idle";
        if (seen.empty() || seen.back() != state) seen.push_back(state);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"idle", "requesting", "holding", "showing", "requesting", "holding"}));
}

}  // namespace
}  // namespace vm::testing
