// What the ad simulators show on the screen, and the player's close: a rewarded video, an
// interstitial, an app-open ad and an audio ad are listed while shown (kind, placement, end, reward,
// close button); closing one through closeAdOnScreen (the path of the viewer's close button and of a
// script's closeAd step) ends it at once as its SDK would, and what would have ended it later does
// nothing more.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "platform/audio/AudioListener.h"
#include "platform/data/AdsOnScreen.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm {
namespace {

// Banner is in the list because the last test loads a banner through the same world.
constexpr std::array kAllUnits{MediationAdUnit::RewardedVideo, MediationAdUnit::Interstitial, MediationAdUnit::Banner};

// Declaration order matters here: the simulators attach to the engine, so the engine has to be
// built first and destroyed last. Each test starts one second in, with mediation initialised.
struct AdWorld {
    Engine engine{EngineOptions{3, 1.0 / 60.0}};
    SdkSimulators sdk = addSdkSimulators(engine);
    AdWorld() {
        std::string why;
        EXPECT_TRUE(sdk.mediation->configure({{"initSeconds", 0.1}, {"loadSeconds", 0.2}, {"videoSeconds", 3.0},
                                              {"interstitialSeconds", 2.0}},
                                             why))
            << why;
        sdk.mediation->init("key", kAllUnits);
        // Initialisation takes 0.1 s and a load 0.2 s, so one second leaves a rewarded video
        // ready. An interstitial still has to be asked for by the test.
        engine.runFor(1.0);
    }
    // Takes a new snapshot on each call and returns a pointer into it, or null when no ad of that
    // kind is up. The next call replaces the snapshot, so read an earlier result before calling
    // again.
    const ShownAd* shown(std::string_view kind) {
        ads_ = adsOnScreen(engine);
        for (const ShownAd& a : ads_)
            if (a.kind == kind) return &a;
        return nullptr;
    }

private:
    std::vector<ShownAd> ads_;
};

TEST(AdsOnScreen, ARewardedVideoClosedByThePlayerEndsAtOnceWithoutItsReward) {
    AdWorld w;
    MediationSimulator& sim = *w.sdk.mediation;
    int rewarded = 0, closed = 0;
    sim.rewardedRewarded.add(&rewarded, [&](const RewardedPlacement&) { ++rewarded; });
    sim.rewardedClosed.add(&closed, [&] { ++closed; });
    ASSERT_TRUE(sim.isRewardedVideoAvailable());
    // Read just before the show with no frame in between, so the expected end is exactly this
    // moment plus the 3.0 s video length.
    const double shownAt = w.engine.realTime();
    sim.showRewardedVideo("ShopGun");
    w.engine.runFor(1.0);
    const ShownAd* a = w.shown("rewardedVideo");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->placement, "ShopGun");
    EXPECT_NEAR(a->endsAt, shownAt + 3.0, 1e-9);
    ASSERT_TRUE(a->rewardAt);
    // The reward falls due at the very end of the video, which is why a close after one second
    // must come without it.
    EXPECT_NEAR(*a->rewardAt, a->endsAt, 1e-9);
    EXPECT_TRUE(a->rewarded && a->closable);

    std::string why;
    ASSERT_TRUE(closeAdOnScreen(w.engine, "rewardedVideo", why)) << why;
    EXPECT_TRUE(w.engine.log().contains("player closes the rewarded video of 'ShopGun'"));
    EXPECT_FALSE(w.shown("rewardedVideo"));
    // This reaches 5 s after the show, while the video would have ended at 3 s. An end still
    // pending would raise the close count to 2 or grant the reward.
    w.engine.runFor(4.0);  // past where the video would have ended
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(rewarded, 0);
    EXPECT_EQ(sim.placementStats().at("ShopGun").closedEarly, 1);
    EXPECT_EQ(sim.placementStats().at("ShopGun").rewarded, 0);
    // Nothing on screen: a close is refused with a reason, and the next video loads again.
    EXPECT_FALSE(closeAdOnScreen(w.engine, "rewardedVideo", why));
    EXPECT_EQ(why, "no rewarded video is on screen");
    EXPECT_TRUE(sim.isRewardedVideoAvailable());

    // Watched to its end: the reward, and the card is gone with it.
    sim.showRewardedVideo("Stamina");
    // 3.2 s passes the 3.0 s end. The counters run on from the first video, so two closes but a
    // single reward are expected.
    w.engine.runFor(3.2);
    EXPECT_FALSE(w.shown("rewardedVideo"));
    EXPECT_EQ(rewarded, 1);
    EXPECT_EQ(closed, 2);
}

TEST(AdsOnScreen, AScriptedEarlyCloseShowsNoRewardAndAnInterstitialClosesOnce) {
    AdWorld w;
    MediationSimulator& sim = *w.sdk.mediation;
    std::string why;
    // The scripted player leaves after 1.5 s of a 3.0 s video, so the end moves forward to that
    // moment and no reward time is given at all.
    ASSERT_TRUE(sim.configure({{"watch", "close"}, {"closeAfterSeconds", 1.5}}, why)) << why;
    const double at = w.engine.realTime();
    sim.showRewardedVideo("Forest");
    const ShownAd* a = w.shown("rewardedVideo");
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->endsAt, at + 1.5, 1e-9) << "the card ends where the scripted player closes it";
    EXPECT_FALSE(a->rewardAt);

    int closed = 0;
    sim.interstitialClosed.add(&closed, [&] { ++closed; });
    sim.loadInterstitial();
    // One run serves two waits: it passes the scripted close at 1.5 s and gives the interstitial
    // time to load.
    w.engine.runFor(2.0);
    ASSERT_TRUE(sim.isInterstitialReady());
    sim.showInterstitial("Restart");
    const ShownAd* i = w.shown("interstitial");
    ASSERT_TRUE(i);
    EXPECT_EQ(i->placement, "Restart");
    EXPECT_FALSE(i->rewarded);
    ASSERT_TRUE(closeAdOnScreen(w.engine, "interstitial", why)) << why;
    // Longer than the 2.0 s an interstitial lasts, so its natural end would show up here as a
    // second close.
    w.engine.runFor(3.0);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(w.shown("interstitial"));
}

TEST(AdsOnScreen, AnAppOpenAdClosedByThePlayerClosesOnceOnTheSdkThread) {
    AdWorld w;
    std::string why;
    ASSERT_TRUE(w.sdk.appOpen->configure({{"loadSeconds", 0.0}, {"adSeconds", 2.0}}, why));
    std::shared_ptr<AppOpenAd> ad;
    w.sdk.appOpen->load("pub/1", AdRequest{}, ScreenOrientation::Landscape, [&](std::shared_ptr<AppOpenAd> a, std::optional<AdError>) { ad = a; });
    // The run and the wait for the worker must both come before the test reads ad, a plain shared
    // pointer that the load callback writes.
    w.engine.runFor(0.1);
    w.sdk.threads->waitForWorker();
    ASSERT_TRUE(ad);
    // Atomic because the close is counted on the SDK's worker thread while the test reads it from
    // its own.
    std::atomic<int> closed = 0;
    ad->fullScreenContentClosed.add(&closed, [&] { ++closed; });
    ad->show();
    // One frame and a wait for the worker let the show go through before the screen is read.
    w.engine.tick();
    w.sdk.threads->waitForWorker();
    const ShownAd* a = w.shown("appOpen");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->closable);
    EXPECT_NEAR(a->endsAt - a->shownAt, 2.0, 1e-9);
    ASSERT_TRUE(closeAdOnScreen(w.engine, "appOpen", why)) << why;
    EXPECT_FALSE(w.shown("appOpen"));
    // The ad would have ended after 2.0 s. Running 3.0 s and then waiting for the worker shows
    // that neither the callback nor the statistics count a second close.
    w.engine.runFor(3.0);
    w.sdk.threads->waitForWorker();
    EXPECT_EQ(closed.load(), 1);
    EXPECT_EQ(w.sdk.appOpen->stats().closed, 1);
}

TEST(AdsOnScreen, AnAudioAdShowsUntilItsEndWithoutACloseAndBannersShowWhereLoaded) {
    AdWorld w;
    // The listener volume is set through a static call and does not belong to this engine, so the
    // test sets it instead of relying on what ran before.
    AudioListener::setVolume(1.f);
    AudioAdSimulator& audio = *w.sdk.audioAds;
    std::string why;
    ASSERT_TRUE(audio.configure({{"loadSeconds", 0.1}, {"adSeconds", 2.0}}, why));
    audio.init();
    audio.preloadRewardedAudioAd();
    w.engine.runFor(0.5);
    audio.startRewardedAudioAd(std::make_shared<RewardedAudioAdCompletion>([](bool) {}));
    const ShownAd* a = w.shown("rewardedAudioAd");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->closable);
    ASSERT_TRUE(a->rewardAt);
    EXPECT_NEAR(*a->rewardAt, a->endsAt, 1e-9);
    // A close names the kind it is for: with only an audio ad playing, closing an app-open ad is
    // refused.
    EXPECT_FALSE(closeAdOnScreen(w.engine, "appOpen", why));
    w.engine.runFor(2.1);
    EXPECT_FALSE(w.shown("rewardedAudioAd"));

    MediationSimulator& sim = *w.sdk.mediation;
    EXPECT_TRUE(bannersOnScreen(w.engine).empty());
    sim.loadBanner(BannerSize::Rectangle, BannerPosition::Bottom);
    w.engine.runFor(0.5);
    EXPECT_TRUE(bannersOnScreen(w.engine).empty()) << "loaded, not yet displayed";
    // Loading and displaying are separate steps, and a banner is listed only between displayBanner
    // and hideBanner. The 0.5 s run above covers the 0.2 s load, so the earlier empty list is not
    // down to a load under way.
    sim.displayBanner();
    auto banners = bannersOnScreen(w.engine);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_FALSE(banners[0].top);
    EXPECT_TRUE(banners[0].rectangle);
    sim.hideBanner();
    EXPECT_TRUE(bannersOnScreen(w.engine).empty());
}

}  // namespace
}  // namespace vm
