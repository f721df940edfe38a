// The simulators of the launch flow's SDKs on their own: the app-open SDK (scripted load outcomes
// raised on the SDK's thread, a refused identifier, an ad's events and its one show, the
// application-state notifier), the consent SDK's answers, the audio-ad SDK's cancel reasons, the
// analytics dependency check, and settings refused with a reason.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/audio/AudioListener.h"
#include "platform/sdk/SdkJournal.h"
#include "platform/sdk/SdkSimulators.h"

namespace vm {
namespace {

// The engine has to stay declared before the simulators: members are initialised in declaration
// order, and addSdkSimulators needs a finished engine.
struct SimWorld {
    Engine engine;
    SdkSimulators sdk = addSdkSimulators(engine);
    // Ticks first and waits second, so that work the frames hand to the SDK thread has finished
    // before a test reads what its callbacks wrote.
    void settle(int frames = 2) {
        for (int i = 0; i < frames; ++i) engine.tick();
        sdk.threads->waitForWorker();
    }
};

TEST(AppOpenSimulator, LoadsFollowTheScriptedOutcomesOnTheSdkThread) {
    SimWorld w;
    std::string why;
    // Two outcomes are scripted for three loads, which makes the third load show what happens once
    // the list has run out.
    ASSERT_TRUE(w.sdk.appOpen->configure({{"loadSeconds", 0.1}, {"loads", {"fail", "fill"}}, {"failMessage", "none left"}}, why)) << why;
    std::mutex m;
    std::vector<std::string> outcomes;
    std::atomic<bool> offMain{true};
    const std::thread::id main = std::this_thread::get_id();
    // Runs on the SDK thread, hence the lock around the vector. A null ad is taken to mean that an
    // error is present, since the error is dereferenced without a check.
    auto record = [&](std::shared_ptr<AppOpenAd> ad, std::optional<AdError> error) {
        std::lock_guard lock(m);
        // Folds over the callbacks: once one of them runs on the test's own thread the flag stays
        // false, whatever the later ones do.
        offMain = offMain && std::this_thread::get_id() != main;
        outcomes.push_back(ad ? "ad" : "error: " + error->message);
    };
    for (int i = 0; i < 3; ++i) w.sdk.appOpen->load("pub-1/42", AdRequest{}, ScreenOrientation::Portrait, record);
    // 0.2 s leaves room for the 0.1 s load time; the wait that follows lets the callbacks finish
    // before the results are read.
    w.engine.runFor(0.2);
    w.sdk.threads->waitForWorker();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error: none left", "ad", "ad"}));  // the last outcome repeats
    EXPECT_TRUE(offMain);
    const auto st = w.sdk.appOpen->stats();
    EXPECT_EQ(st.loadsRequested, 3);
    EXPECT_EQ(st.loadsFailed, 1);
    // The journal line holds the identifier and the orientation only; the AdRequest does not
    // appear among the arguments.
    EXPECT_EQ(w.engine.service<SdkJournal>()->callsOf("appOpen").front(), R"(load("pub-1/42", "portrait"))");
}

TEST(AppOpenSimulator, RefusesARequestWhoseIdentifierIsNotPublisherSlashUnit) {
    SimWorld w;
    // In order: empty, no slash, no publisher, no unit, a letter within the unit number, and one
    // slash too many.
    for (const char* bad : {"", "pub-1", "/42", "pub-1/", "pub-1/4x2", "a/1/2"}) {
        SCOPED_TRACE(bad);
        // The callback is empty because the refusal is an exception thrown from load itself, not
        // an error delivered later.
        EXPECT_THROW(w.sdk.appOpen->load(bad, AdRequest{}, ScreenOrientation::Portrait, {}), AppOpenRequestError);
    }
    // A refused identifier is rejected before it is counted, so the statistics hold only loads
    // that were accepted.
    EXPECT_EQ(w.sdk.appOpen->stats().loadsRequested, 0);
}

TEST(AppOpenSimulator, AShownAdOpensPaysClosesAndCannotBeShownAgain) {
    SimWorld w;
    std::string why;
    // Zero load time lets the ad arrive within the two frames of settle, while the 0.5 s showing
    // time keeps opening and closing apart.
    ASSERT_TRUE(w.sdk.appOpen->configure({{"loadSeconds", 0.0}, {"adSeconds", 0.5}, {"paidMicros", 2750}, {"currency", "EUR"}}, why));
    std::shared_ptr<AppOpenAd> ad;
    w.sdk.appOpen->load("pub/1", AdRequest{}, ScreenOrientation::Landscape, [&](std::shared_ptr<AppOpenAd> a, std::optional<AdError>) { ad = a; });
    w.settle();
    ASSERT_TRUE(ad);
    std::mutex m;
    std::vector<std::string> events;
    auto note = [&](std::string e) {
        std::lock_guard lock(m);
        events.push_back(std::move(e));
    };
    ad->fullScreenContentOpened.add(&events, [&] { note("opened"); });
    ad->impressionRecorded.add(&events, [&] { note("impression"); });
    ad->paid.add(&events, [&](const AdValue& v) { note("paid " + std::to_string(v.valueMicros) + " " + v.currencyCode); });
    ad->fullScreenContentClosed.add(&events, [&] { note("closed"); });
    ad->fullScreenContentFailed.add(&events, [&](const AdError& e) { note("failed: " + e.message); });
    EXPECT_TRUE(ad->canShowAd());
    ad->show();
    // The ad is used up as soon as show returns, although its opened event has yet to be
    // delivered.
    EXPECT_FALSE(ad->canShowAd());
    w.settle();
    // Only two frames have passed, far less than the 0.5 s the ad lasts, so the closed event must
    // still be missing here.
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "impression", "paid 2750 EUR"}));
    w.engine.runFor(0.6);
    w.sdk.threads->waitForWorker();
    // Showing the same ad again neither throws nor replays the earlier events: it raises one
    // failed event, which is why the second list is the first one plus "closed" and the failure.
    ad->show();
    w.settle();
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "impression", "paid 2750 EUR", "closed",
                                                "failed: The ad is not ready to be shown."}));
}

TEST(AppOpenSimulator, ADestroyedAdRaisesNothingMoreAndLoadedAdsExpire) {
    SimWorld w;
    std::string why;
    // The expiry of 1.0 s serves the second ad, which is left unshown; the first is destroyed long
    // before it could expire.
    ASSERT_TRUE(w.sdk.appOpen->configure({{"loadSeconds", 0.0}, {"expirySeconds", 1.0}}, why));
    std::vector<std::shared_ptr<AppOpenAd>> ads;
    std::mutex m;
    for (int i = 0; i < 2; ++i)
        w.sdk.appOpen->load("pub/1", AdRequest{}, ScreenOrientation::Portrait, [&](std::shared_ptr<AppOpenAd> a, std::optional<AdError>) {
            std::lock_guard lock(m);
            ads.push_back(a);
        });
    w.settle();
    ASSERT_EQ(ads.size(), 2u);
    // Atomic because the handler would run on the SDK thread while the test thread owns the
    // counter.
    std::atomic<int> raised{0};
    ads[0]->fullScreenContentOpened.add(&raised, [&] { ++raised; });
    ads[0]->show();
    // No frame runs between show and destroy, so the opened event is still pending and destroying
    // the ad has to suppress it.
    ads[0]->destroy();
    w.settle();
    EXPECT_EQ(raised, 0);
    // Together with the frames already run, 1.1 s takes the second ad past its 1.0 s limit, and it
    // stops being showable without having been shown.
    w.engine.runFor(1.1);
    EXPECT_FALSE(ads[1]->canShowAd());
}

TEST(AppOpenSimulator, TheApplicationStateFollowsThePause) {
    SimWorld w;
    std::mutex m;
    std::vector<AppState> states;
    // Subscribing reports no initial state: the list compared at the end holds just the two
    // changes, in the order they were made.
    w.sdk.appOpen->appStateChanged.add(&states, [&](AppState s) {
        std::lock_guard lock(m);
        states.push_back(s);
    });
    w.engine.setApplicationPaused(true);
    // Settling after each change lets the background state be delivered before the foreground one
    // is set.
    w.settle();
    w.engine.setApplicationPaused(false);
    w.settle();
    EXPECT_EQ(states, (std::vector<AppState>{AppState::Background, AppState::Foreground}));
}

TEST(ConsentSimulator, TheFormsAnswerDecidesWhetherAdsMayBeRequested) {
    struct Case {
        nlohmann::json settings;
        ConsentStatus status;
        bool canRequest;
        int forms;
        const char* error;  // reported by the refresh or the form, or empty
    };
    // Declining also ends as Obtained, so the status alone doesn't tell whether ads are allowed;
    // canRequest separates the first two rows. A form that fails leaves the status at Required and
    // isn't counted as shown.
    const Case cases[] = {
        {{{"answer", "agree"}}, ConsentStatus::Obtained, true, 1, ""},
        {{{"answer", "decline"}}, ConsentStatus::Obtained, false, 1, ""},
        {{{"required", false}}, ConsentStatus::NotRequired, true, 0, ""},
        {{{"updateError", "offline"}}, ConsentStatus::Unknown, false, 0, "offline"},
        {{{"formError", "no form"}}, ConsentStatus::Required, false, 0, "no form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.dump());
        SimWorld w;
        std::string why;
        ASSERT_TRUE(w.sdk.consent->configure(c.settings, why)) << why;
        std::mutex m;
        std::string error;
        // Shared by the refresh and the form. It writes only when there is an error, so a form
        // that succeeds leaves the string empty.
        auto onDone = [&](std::optional<FormError> e) {
            std::lock_guard lock(m);
            if (e) error = e->message;
        };
        w.sdk.consent->requestConsentInfoUpdate(ConsentRequestParameters{}, onDone);
        w.engine.runFor(0.5);
        w.sdk.threads->waitForWorker();
        // Limited to the rows with an answer, because where consent is not required ads may be
        // requested as soon as the refresh is done.
        EXPECT_FALSE(w.sdk.consent->canRequestAds() && c.settings.contains("answer"));  // not before the form
        // A failed refresh skips the form. In the "offline" row this keeps the status at Unknown
        // and the form count at 0.
        if (error.empty()) w.sdk.consent->loadAndShowConsentFormIfRequired(onDone);
        w.engine.runFor(2.5);
        w.sdk.threads->waitForWorker();
        EXPECT_EQ(w.sdk.consent->consentStatus(), c.status);
        EXPECT_EQ(w.sdk.consent->canRequestAds(), c.canRequest);
        EXPECT_EQ(w.sdk.consent->formsShown(), c.forms);
        EXPECT_EQ(error, c.error);
    }
}

TEST(AudioAdSimulator, StartsAreCancelledForTheirReasonInALaterFrame) {
    struct Case {
        const char* what;
        nlohmann::json settings;
        float volume;
        bool preload, secondStart;
        AudioAdCancelReason reason;
    };
    // Each row sets up one cause and leaves the others out: the volume row has an ad preloaded and
    // a single start, and the row without a preload runs at full volume.
    const Case cases[] = {
        {"volume below the threshold", nlohmann::json::object(), 0.05f, true, false, AudioAdCancelReason::AudioVolumeTooLowOrMuted},
        {"another audio ad playing", nlohmann::json::object(), 1.f, true, true, AudioAdCancelReason::AnotherAudioAdActive},
        {"nothing preloaded", nlohmann::json::object(), 1.f, false, false, AudioAdCancelReason::NetworkError},
        {"a reason forced by the script", {{"cancel", 16}}, 1.f, true, false, AudioAdCancelReason::CurrentAudioAdPlayingAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimWorld w;
        std::string why;
        ASSERT_TRUE(w.sdk.audioAds->configure(c.settings, why)) << why;
        // The volume is static state shared by the whole process, so it is put back to 1 at the
        // end of each row; otherwise 0.05 could leak into later tests.
        AudioListener::setVolume(c.volume);
        std::vector<AudioAdCancelReason> reasons;
        w.sdk.audioAds->cancelAudioAd.add(&reasons, [&](const AudioAdInfo&, AudioAdCancelReason r) { reasons.push_back(r); });
        w.sdk.audioAds->init();
        if (c.preload) w.sdk.audioAds->preloadAudioAd();
        // Gives the preload 1.1 s to finish; starting sooner could be cancelled for having nothing
        // preloaded instead of for the row's own reason.
        w.engine.runFor(1.1);
        w.sdk.audioAds->startAudioAd();
        // The first start must succeed for this one to collide with it, so only the second adds a
        // reason.
        if (c.secondStart) w.sdk.audioAds->startAudioAd();
        EXPECT_TRUE(reasons.empty());  // never inside the call
        w.engine.tick();
        w.engine.tick();
        // Comparing the whole vector also proves that the cancellation was raised once and not
        // again in the second frame.
        EXPECT_EQ(reasons, std::vector<AudioAdCancelReason>{c.reason});
        AudioListener::setVolume(1.f);
    }
}

TEST(AudioAdSimulator, ARewardedAdThatPlaysToItsEndCallsItsCompletion) {
    SimWorld w;
    std::string why;
    // The scripted "skip" makes the completion receive false, and the ad still counts as played.
    ASSERT_TRUE(w.sdk.audioAds->configure({{"adSeconds", 0.5}, {"rewardedEnds", "skip"}}, why)) << why;
    std::vector<bool> ends;
    auto completion = std::make_shared<RewardedAudioAdCompletion>([&](bool done) { ends.push_back(done); });
    w.sdk.audioAds->init();
    w.sdk.audioAds->preloadRewardedAudioAd();
    w.engine.runFor(1.1);
    w.sdk.audioAds->startRewardedAudioAd(completion);
    // 0.6 s outlasts the 0.5 s ad, so its completion has been called by the time the list is read.
    w.engine.runFor(0.6);
    EXPECT_EQ(ends, std::vector<bool>{false});
    EXPECT_EQ(w.sdk.audioAds->played(), 1);
}

TEST(AnalyticsDependencyCheck, TheContinuationGetsTheScriptedStatusOnTheSdkThread) {
    for (const char* status : {"Available", "UnavailableMissing", "UnavailableUpdateRequired"}) {
        SCOPED_TRACE(status);
        SimWorld w;
        std::string why;
        ASSERT_TRUE(w.sdk.analytics->configure({{"dependencies", status}, {"checkSeconds", 0.1}}, why)) << why;
        // Both variables are written on the SDK thread without a lock; the test reads them only
        // after waitForWorker.
        std::optional<DependencyStatus> got;
        std::thread::id on;
        w.sdk.analytics->checkAndFixDependenciesAsync([&](DependencyStatus s) {
            got = s;
            on = std::this_thread::get_id();
        });
        w.engine.runFor(0.2);
        w.sdk.threads->waitForWorker();
        // Stops here if the continuation did not run, because the next check dereferences the
        // optional.
        ASSERT_TRUE(got);
        EXPECT_STREQ(dependencyStatusName(*got), status);
        EXPECT_NE(on, std::this_thread::get_id());
    }
}

TEST(LaunchSdkSettings, UnknownKeysAndValuesThatDoNotFitAreRefusedWithAReason) {
    struct Case {
        const char* role;
        nlohmann::json settings;
        const char* reason;
    };
    // Rows cover misspelt keys, wrong types, values outside a range and words outside a fixed set.
    // The expected text names the setting, so the message must point at the culprit.
    const Case cases[] = {
        {"appOpen", {{"latency", 1}}, "unknown appOpen setting 'latency'"},
        {"appOpen", {{"loads", {"fill", "maybe"}}}, "'loads' takes one of \"fill\", \"fail\", or a non-empty list of them"},
        {"appOpen", {{"paidMicros", 1.5}}, "'paidMicros' must be a whole number"},
        {"appOpen", {{"orientation", "sideways"}}, "'orientation' takes one of \"portrait\", \"landscape\", or a non-empty list of them"},
        {"consent", {{"answer", "maybe"}}, "'answer' takes one of \"agree\", \"decline\", or a non-empty list of them"},
        {"consent", {{"required", "yes"}}, "'required' must be true or false"},
        {"audioAds", {{"cancel", 3}}, "'cancel' takes a cancel reason (0, 1, 2, 4, 8 or 16) or null"},
        {"audioAds", {{"minVolume", 2}}, "'minVolume' must be between 0 and 1, got 2"},
        {"analytics", {{"dependencies", "Broken"}}, "'dependencies' takes one of \"Available\", \"UnavailableDisabled\""},
        {"analytics", {{"checkSecond", 1}}, "unknown analytics setting 'checkSecond'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.settings.dump());
        SimWorld w;
        ConfigurableService* service = findServiceRole(w.engine, c.role);
        ASSERT_NE(service, nullptr);
        std::string why;
        EXPECT_FALSE(service->configure(c.settings, why));
        // rfind with position 0 is a prefix test: it returns 0 only if the message starts with the
        // reason. That lets the "Broken" row give just the first two of the accepted names.
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    }
}

}  // namespace
}  // namespace vm
