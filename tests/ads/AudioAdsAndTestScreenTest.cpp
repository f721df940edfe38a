// The audio-ad manager (start-up, the camera after each scene load, cancel reasons, the rewarded
// completion object), the ad test screen (buttons, status lines, the reward label) and the analytics
// dependency check.
#include <gtest/gtest.h>

#include "ads/GadsmeManager.h"
#include "ads/HomeScene.h"
#include "ads/LaunchTestWorld.h"
#include "analytics/GameServices.h"
#include "platform/core/Camera.h"
#include "platform/audio/AudioListener.h"
#include "platform/ui/Text.h"

namespace vm::testing {
namespace {

// Reads the shared SDK journal and keeps the audio-ad entries alone, so calls made by the other
// simulators do not disturb a comparison of the full list. Entries carry their arguments, as in
// setMainCamera("Eye").
std::vector<std::string> audioCalls(const Engine& e) { return e.service<SdkJournal>()->callsOf("audioAds"); }

// ---- audio ads -------------------------------------------------------------------------------------

TEST(GadsmeManager, StartsTheSdkOnItsFirstFrameAndPreloadsOnlyWhenAsked) {
    for (bool used : {true, false}) {
        SCOPED_TRACE(used);
        AdsWorld w;
        GadsmeManager* m = w.engine.create("AudioAds").add<GadsmeManager>();
        // The flag has to be set before the first tick, because the manager reads it when it
        // starts the SDK in that frame. The init call comes first in both runs, and the flag adds
        // the preload after it.
        m->isUsedAudioAds = used;
        w.engine.tick();
        EXPECT_TRUE(w.sdk.audioAds->initialized());
        const auto calls = audioCalls(w.engine);
        const std::vector<std::string> expected =
            used ? std::vector<std::string>{"init()", "preloadAudioAd()"} : std::vector<std::string>{"init()"};
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(GadsmeManager::Instance.get(), m);
    }
}

TEST(GadsmeManager, AfterEachSceneLoadTheSdksCameraIsTheNewScenesMainCamera) {
    AdsWorld w;
    w.engine.addScene("WithCamera", [](Engine& e) { e.create("Eye").add<Camera>(); });
    w.engine.addScene("Dark", [](Engine&) {});
    w.engine.addScene("Start", [](Engine& e) {
        SceneObject& o = e.create("AudioAds");
        // The manager's object must outlive the scene that made it. Without this it would go with
        // Start at the next load, and nobody would hand the later scenes' cameras to the SDK.
        e.keepAcrossLoads(o);
        o.add<GadsmeManager>();
    });
    w.engine.loadSceneNow("Start");
    EXPECT_EQ(w.sdk.audioAds->mainCamera(), nullptr);
    w.engine.loadScene("WithCamera");
    w.engine.tick();
    ASSERT_NE(w.sdk.audioAds->mainCamera(), nullptr);
    EXPECT_EQ(w.sdk.audioAds->mainCamera()->object().name(), "Eye");
    w.engine.loadScene("Dark");
    w.engine.tick();
    // The camera from the previous scene was destroyed with it. Passing null keeps the SDK from
    // holding on to an object that no longer exists.
    EXPECT_EQ(w.sdk.audioAds->mainCamera(), nullptr);
    const auto calls = audioCalls(w.engine);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "setMainCamera(\"Eye\")"), 1);
    // Three loads make three calls: Start and Dark have no camera and pass null, WithCamera passes
    // "Eye". The manager reports a missing camera too, rather than skipping the call.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "setMainCamera(null)"), 2);
}

TEST(GadsmeManager, OnlyALowVolumeCancelIsLogged) {
    struct Case {
        int reason;
        int lines;
    };
    // Of the five reasons, 4 alone produces the volume line. The others run the same path and
    // leave no such line, so a change that logs every cancel would fail four of the cases.
    for (const Case c : {Case{4, 1}, Case{8, 0}, Case{16, 0}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.reason);
        AdsWorld w;
        std::string why;
        ASSERT_TRUE(w.sdk.audioAds->configure({{"cancel", c.reason}}, why)) << why;
        GadsmeManager* m = w.engine.create("AudioAds").add<GadsmeManager>();
        w.runFor(1.2);
        m->StartAudioAds(false);
        w.runFor(0.1);
        // Confirms that the ad really was cancelled in each case. Without this, a case that
        // expects no line would also pass if the ad had simply played or never started.
        EXPECT_EQ(w.sdk.audioAds->cancelled(), 1);
        EXPECT_EQ(w.countLines("Audio Volume is too low or muted"), c.lines);
    }
}

TEST(GadsmeManager, AMutedPlayerCancelsTheAdAndIsTold) {
    AdsWorld w;
    GadsmeManager* m = w.engine.create("AudioAds").add<GadsmeManager>();
    w.runFor(1.2);
    // Muting comes after the preload has had its time and before the start, so the volume is what
    // stops the ad. The volume is static and shared by the whole process, which is why it is put
    // back to 1 before the checks.
    AudioListener::setVolume(0.f);
    m->StartAudioAds(false);
    w.runFor(0.1);
    AudioListener::setVolume(1.f);
    EXPECT_EQ(w.countLines("Audio Volume is too low or muted"), 1);
}

TEST(GadsmeManager, RewardedStartsShareOneCompletionWhoseEndIsOnlyLogged) {
    AdsWorld w;
    std::string why;
    ASSERT_TRUE(w.sdk.audioAds->configure({{"adSeconds", 0.5}}, why)) << why;
    GadsmeManager* m = w.engine.create("AudioAds").add<GadsmeManager>();
    w.engine.tick();
    for (int i = 0; i < 2; ++i) {
        // A preload is asked for before each start, since a started ad is used up. The 1.1 s lets
        // it load, and the 0.6 s after the start outlasts the 0.5 s ad, so its completion arrives
        // within the same round.
        m->PreloadGadsme_RewardedAudioAd();
        w.runFor(1.1);
        m->StartAudioAds(true);
        w.runFor(0.6);
    }
    const auto& completions = w.sdk.audioAds->completions();
    ASSERT_EQ(completions.size(), 2u);
    // Both starts handed the SDK the same completion object. It must therefore keep no state that
    // belongs to a single ad, and it has to live as long as the manager may start ads.
    EXPECT_EQ(completions[0], completions[1]);
    EXPECT_EQ(w.countLines("Rewarded audio ad completed"), 2);
}

TEST(GadsmeManager, ALaterManagerRemovesItsComponentAndKeepsItsObject) {
    AdsWorld w;
    GadsmeManager* first = w.engine.create("A").add<GadsmeManager>();
    SceneObject& second = w.engine.create("B");
    second.add<GadsmeManager>();
    w.engine.tick();
    EXPECT_EQ(GadsmeManager::Instance.get(), first);
    // The duplicate manager removes just its own component. Its object may carry other things and
    // stays, unlike a duplicate AdManager, which takes its whole object along.
    EXPECT_EQ(second.get<GadsmeManager>(), nullptr);
    EXPECT_TRUE(w.engine.find("B"));
}

// ---- the ad test screen ----------------------------------------------------------------------------

struct TestScreenWorld : LaunchWorld {
    Ref<HomeScene> screen;
    Ref<Text> interstitialStatus, rewardedStatus, bannerLabel, mrecLabel;
    Ref<SceneObject> rewardLabel;
    Ref<Button> interstitial, rewarded, banner, mrec;

    TestScreenWorld() {
        startLoading();
        SceneObject& canvas = engine.create("TestCanvas");
        // Builds a button with a text child. The address of a Ref is filled when the test wants to
        // read the label; with null the text is still created but not kept, so the object
        // structure is the same for all four.
        auto button = [&](const char* name, Ref<Text>* label) {
            SceneObject& b = engine.create(name, &canvas.node());
            Text* t = engine.create("Label", &b.node()).add<Text>();
            if (label) *label = t;
            return b.add<Button>();
        };
        interstitial = button("Interstitial", nullptr);
        rewarded = button("Rewarded", nullptr);
        banner = button("Banner", &bannerLabel);
        mrec = button("MREC", &mrecLabel);
        interstitialStatus = engine.create("InterstitialStatus", &canvas.node()).add<Text>();
        rewardedStatus = engine.create("RewardedStatus", &canvas.node()).add<Text>();
        SceneObject& label = engine.create("RewardSuccess", &canvas.node());
        // The reward label starts hidden, so finding it active later proves that a reward switched
        // it on.
        label.setActive(false);
        rewardLabel = &label;
        HomeScene* h = engine.create("HomeScene").add<HomeScene>();
        h->btnShowInterstitial = interstitial;
        h->btnShowRewarded = rewarded;
        h->btnShowBanner = banner;
        h->btnMREC = mrec;
        h->txtInterstitialStatus = interstitialStatus;
        h->txtRewardedStatus = rewardedStatus;
        h->txtRewardSuccess = rewardLabel;
        screen = h;
        // Every field of the screen is wired before this tick, which gives it its first frame.
        // Ticking earlier would let the screen start with empty references.
        engine.tick();
    }
};

TEST(HomeScene, StatusLinesKeepThePressesTextUntilTheLoadingScreenHasStartedTheAds) {
    TestScreenWorld w;
    w.runFor(2.0);
    w.interstitial->click();
    EXPECT_EQ(w.interstitialStatus->text, "Ad not Ready");  // the facade is not initialised yet
    // A whole second of frames passes and the press's text remains. The screen does not refresh
    // its status lines until the facade has been initialised, which the loading screen does after
    // the popup is answered.
    w.runFor(1.0);
    EXPECT_EQ(w.interstitialStatus->text, "Ad not Ready");
    w.popup->OnClickAgree();  // the loading screen's Init
    w.engine.tick();
    EXPECT_EQ(w.interstitialStatus->text, "Loading...");
    ASSERT_TRUE(w.runUntil([&] { return w.interstitialStatus->text == "Ad Ready To Show"; }, 5.0));
    EXPECT_EQ(w.rewardedStatus->text, "Ad Ready To Show");
    // A press writes its own line for the frame; the next frame overwrites it.
    w.interstitial->click();
    EXPECT_EQ(w.interstitialStatus->text, "Showing");
    w.engine.tick();
    // Showing used up the loaded interstitial, so the refresh finds none ready and reports loading
    // again. The text of a press is visible for one frame at most once the ads are running.
    EXPECT_EQ(w.interstitialStatus->text, "Loading...");
    w.rewarded->click();
    EXPECT_EQ(w.rewardedStatus->text, "Showing");
}

TEST(HomeScene, TheBannerButtonFlipsEvenWhenShowingFailsAndTheFormatButtonSwitches) {
    TestScreenWorld w;  // the facade is not initialised: showing the banner fails
    w.banner->click();
    // The label names what the next press will do. The first press hides, so the label then offers
    // to show. The second press tries to show and fails, yet the label still moves on, because the
    // screen does not look at the result.
    EXPECT_EQ(w.bannerLabel->text, "Show Banner");
    w.banner->click();
    EXPECT_EQ(w.bannerLabel->text, "Hide Banner");
    w.banner->click();
    EXPECT_EQ(w.bannerLabel->text, "Show Banner");
    w.mrec->click();
    EXPECT_EQ(w.mrecLabel->text, "Switch BANNER");
    w.mrec->click();
    EXPECT_EQ(w.mrecLabel->text, "Switch MREC");
}

TEST(HomeScene, TheRewardLabelStaysUntil07SecondsAfterTheLastReward) {
    TestScreenWorld w;
    w.screen->Reward(1);
    EXPECT_TRUE(w.rewardLabel->activeSelf());
    w.runFor(0.5);
    w.screen->Reward(1);
    // The times in numbers: rewards come at 0 and 0.5 s, so the hides would fall at 0.7 and 1.2 s.
    // At 1.15 s the label is still on because the first hide was cancelled, and at 1.25 s the
    // second one has run.
    w.runFor(0.65);  // 1.15 s after the first reward: its hide was cancelled
    EXPECT_TRUE(w.rewardLabel->activeSelf());
    w.runFor(0.1);
    EXPECT_FALSE(w.rewardLabel->activeSelf());
    EXPECT_EQ(w.countLines("Reward Success"), 2);
}

TEST(HomeScene, ARewardedVideoFromTheScreenFlashesTheLabel) {
    TestScreenWorld w;
    w.popup->OnClickAgree();
    ASSERT_TRUE(w.runUntil([&] { return w.rewardedStatus->text == "Ad Ready To Show"; }, 5.0));
    w.rewarded->click();
    // The label is visible for 0.7 s only, so the test watches for it frame by frame. Running for
    // a fixed time could step right over it.
    ASSERT_TRUE(w.runUntil([&] { return w.rewardLabel->activeSelf(); }, 5.0));
    EXPECT_EQ(w.countLines("Reward Success"), 1);
}

// ---- the analytics dependency check ----------------------------------------------------------------

TEST(GameServices, AFailedCheckLeavesTheSdkNotReadyWithOneErrorLine) {
    AdsWorld w;
    std::string why;
    ASSERT_TRUE(w.sdk.analytics->configure({{"dependencies", "UnavailableMissing"}}, why)) << why;
    GameServices* g = w.engine.create("GameService").add<GameServices>();
    w.runFor(1.0);
    EXPECT_FALSE(g->FirebaseReady());
    EXPECT_EQ(g->firebaseApp, nullptr);
    EXPECT_EQ(w.countLines("Could not resolve all analytics SDK dependencies: UnavailableMissing"), 1);
    int errors = 0;
    // The comparison is evaluated before the addition, so each error line adds 1 and any other
    // line adds 0. Counting over the whole log shows that the failure is reported once and causes
    // no further errors.
    for (const auto& l : w.engine.log().lines()) errors += l.level == LogLevel::Error;
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(w.sdk.analytics->crashReporter().reportUncaughtExceptionsAsFatal());
}

TEST(GameServices, ASuccessfulCheckMakesTheSdkReadyAndCrashesFatal) {
    AdsWorld w;
    GameServices* g = w.engine.create("GameService").add<GameServices>();
    // One frame is enough to start the check but not to finish it. Code that needs the SDK must
    // ask FirebaseReady first, because firebaseApp is set when the check succeeds and stays null
    // when it fails.
    w.engine.tick();
    EXPECT_FALSE(g->FirebaseReady());  // the check takes its time on the SDK's thread
    w.runFor(1.0);
    EXPECT_TRUE(g->FirebaseReady());
    EXPECT_EQ(g->firebaseApp, w.sdk.analytics->defaultInstance());
    EXPECT_TRUE(w.sdk.analytics->crashReporter().reportUncaughtExceptionsAsFatal());
    EXPECT_EQ(w.sdk.analytics->dependencyChecks(), 1);
}

TEST(GameServices, InstanceMadeFromTheStoredTemplateIsNamedAfterTheType) {
    AdsWorld w;
    SceneObject& templ = w.engine.createTemplate("GameService");
    templ.add<GameServices>();
    w.engine.addResource("GameService", templ);
    GameServices* g = GameServices::Instance();
    ASSERT_NE(g, nullptr);
    // The name comes from the type, not from the template: the resource is stored as "GameService"
    // and the object is called "GameServices". Looking the object up under the resource name would
    // not find it.
    EXPECT_EQ(g->object().name(), "GameServices");
    w.runFor(1.0);
    EXPECT_TRUE(g->FirebaseReady());
}

}  // namespace
}  // namespace vm::testing
