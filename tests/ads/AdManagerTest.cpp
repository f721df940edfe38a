// The ad facade against a scripted adapter: showing by kind, the reward slots, banner failures,
// finding the adapter, and the one facade that lives for the whole run.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

/// An adapter whose answers the test sets and which records what the facade asks of it.
class ScriptedMediation : public IMediationManager {
    VM_BEHAVIOUR(ScriptedMediation, IMediationManager)

public:
    // All four flags start false, so a fresh adapter has nothing loaded and fails nothing. A test
    // turns on just the answer it needs, and a request that gets through without a flag shows that
    // the facade did not ask for availability.
    bool interstitialLoaded = false;
    bool rewardedAvailable = false;
    bool bannerLoaded = false;
    bool bannerThrows = false;
    // Holds the action calls in order, with the placement appended after a space. The two IsLoad
    // queries leave no entry, so a test can compare the whole list without counting how often the
    // facade asked whether an ad was ready.
    std::vector<std::string> calls;

    void Init() override { calls.push_back("Init"); }
    bool IsLoadInterstitialAd() override { return interstitialLoaded; }
    void LoadInterstitialAd() override { calls.push_back("LoadInterstitialAd"); }
    void ShowInterstitialAd(const std::string& p) override { calls.push_back("ShowInterstitialAd " + p); }
    bool IsLoadRewardedAd() override { return rewardedAvailable; }
    void ShowRewardedAd(const std::string& p) override { calls.push_back("ShowRewardedAd " + p); }
    void HideBanner() override {
        calls.push_back("HideBanner");
        // The call is recorded before the throw, here and in the other banner methods, so a failed
        // operation still leaves its entry in calls.
        if (bannerThrows) throw std::runtime_error("banner view is gone");
    }
    bool ShowBanner() override {
        calls.push_back("ShowBanner");
        if (bannerThrows) throw std::runtime_error("banner view is gone");
        return bannerLoaded;
    }
    void SwitchMREC() override {
        calls.push_back("SwitchMREC");
        if (bannerThrows) throw std::runtime_error("no rectangle size");
    }
    void SwitchBANNER() override {
        calls.push_back("SwitchBANNER");
        if (bannerThrows) throw std::runtime_error("no banner size");
    }
    /// What the real adapter does when the SDK reports a reward.
    void grantReward(int sdkAmount) {
        (void)sdkAmount;
        // The SDK's amount is dropped and the slot gets 1: grantReward(5) still delivers 1. Both
        // the facade and its slot are tested first, because a reward may come when there is no
        // facade or no request has filled the slot.
        if (AdManager::Instance && AdManager::Instance->onGetReward) AdManager::Instance->onGetReward(1);
    }
};

VM_REGISTER(ScriptedMediation)
void ScriptedMediation::describe(TypeBuilder<ScriptedMediation>&) {}

namespace {

// A ready facade with its adapter, for tests that begin after initialisation. The engine is
// declared first and so destroyed last, after the two references to objects that live in it.
struct FacadeWorld {
    Engine engine;
    Ref<AdManager> facade;
    Ref<ScriptedMediation> adapter;

    FacadeWorld() {
        SceneObject& root = engine.create("AdManager");
        facade = root.add<AdManager>();
        // The adapter must sit on the first child, since that is where Init looks for it. With
        // another child created before this one, mediation would stay empty and the facade would
        // refuse its requests.
        SceneObject& child = engine.create("Mediation", &root.node());
        adapter = child.add<ScriptedMediation>();
        facade->Init();
        // Init has just recorded its own entry. Clearing it lets each test compare calls with
        // exactly what its own requests caused.
        adapter->calls.clear();
    }
};

// Each slot is filled with a callback that records its name, so a test can tell which ones changed.
struct SlotProbe {
    std::vector<std::string> ran;
    void fill(AdManager& m) {
        // The callbacks capture this probe by address, so it must stay in place for as long as a
        // filled slot may be run. Filling overwrites whatever the slots held, including the reward
        // wrapper of an earlier request.
        m.onLoaded = [this] { ran.push_back("onLoaded"); };
        m.onFailedToLoad = [this](const std::string&) { ran.push_back("onFailedToLoad"); };
        m.onOpening = [this] { ran.push_back("onOpening"); };
        m.onClosed = [this] { ran.push_back("onClosed"); };
        m.onAdClicked = [this] { ran.push_back("onAdClicked"); };
        m.onGetReward = [this](int) { ran.push_back("onGetReward"); };
    }
    /// Runs every slot that holds a callback.
    static void raiseAll(AdManager& m) {
        // An empty slot is skipped, so its name is missing from ran. That is how a test tells an
        // emptied or replaced slot from an untouched one. The reward slot runs last, with the
        // value 1.
        if (m.onLoaded) m.onLoaded();
        if (m.onFailedToLoad) m.onFailedToLoad("x");
        if (m.onOpening) m.onOpening();
        if (m.onClosed) m.onClosed();
        if (m.onAdClicked) m.onAdClicked();
        if (m.onGetReward) m.onGetReward(1);
    }
};

TEST(AdManager, InitFindsTheAdapterOnTheFirstChildAndInitialisesIt) {
    Engine engine;
    SceneObject& root = engine.create("AdManager");
    auto* facade = root.add<AdManager>();
    SceneObject& first = engine.create("First", &root.node());
    auto* adapter = first.add<ScriptedMediation>();
    SceneObject& second = engine.create("Second", &root.node());
    // A second adapter on the second child makes the choice visible: the test would fail if Init
    // searched all the children and kept the last match.
    second.add<ScriptedMediation>();

    EXPECT_FALSE(facade->mediation);
    facade->Init();
    EXPECT_EQ(facade->mediation.get(), adapter);
    EXPECT_EQ(adapter->calls, std::vector<std::string>{"Init"});
}

TEST(AdManager, InitWithoutAnAdapterOnTheFirstChildLogsAndLeavesMediationEmpty) {
    Engine engine;
    SceneObject& root = engine.create("AdManager");
    auto* facade = root.add<AdManager>();
    engine.create("Empty", &root.node());
    SceneObject& second = engine.create("Second", &root.node());
    // The second child does have an adapter, which shows that Init stops at the first child and
    // does not go on to look at its siblings.
    second.add<ScriptedMediation>();

    facade->Init();
    EXPECT_FALSE(facade->mediation);
    EXPECT_TRUE(engine.log().contains("no mediation adapter on the first child"));
    // Nothing is shown and nothing raises.
    EXPECT_FALSE(facade->ShowRewardedAd([](int) {}, Placements::GunPick));
    EXPECT_FALSE(facade->ShowInterstitialAd(Placements::InGameAd));
    EXPECT_FALSE(facade->ShowBanner(1));
    // Hiding reports true even with no adapter, while the three show requests report false.
    // Callers therefore cannot use the result of HideBanner to learn whether a banner existed.
    EXPECT_TRUE(facade->HideBanner(1));
}

TEST(AdManager, ShowAdByKind) {
    struct Case {
        AdsType id;
        bool result;
        std::vector<std::string> calls;
    };
    // NO_AD counts as success although nothing is asked of the adapter. BANNER is refused here,
    // because banners go through ShowBanner, and values outside the listed kinds, such as 7 and
    // -1, are refused without a call.
    const std::vector<Case> cases = {
        {AdsType::VIDEO_REWARD, true, {"ShowRewardedAd p"}},
        {AdsType::INTERSTITIAL, true, {"ShowInterstitialAd p"}},
        {AdsType::NO_AD, true, {}},
        {AdsType::BANNER, false, {}},
        {AdsType(7), false, {}},
        {AdsType(-1), false, {}},
    };
    for (const Case& c : cases) {
        FacadeWorld w;  // nothing loaded: ShowAd makes no availability test
        EXPECT_EQ(w.facade->ShowAd("p", c.id), c.result) << int(c.id);
        EXPECT_EQ(w.adapter->calls, c.calls) << int(c.id);
    }
}

TEST(AdManager, ShowAdWithListenersStoresThemFirst) {
    FacadeWorld w;
    SlotProbe probe;
    probe.fill(*w.facade);
    int opened = 0;
    // The listeners overwrite their slots even when they are null: the lambda lands in onOpening
    // and the three nulls empty the slots after it. A caller who passes null therefore loses the
    // callback that was there.
    EXPECT_TRUE(w.facade->ShowAd("p", AdsType::INTERSTITIAL, [&] { ++opened; }, nullptr, nullptr, nullptr));
    probe.ran.clear();
    SlotProbe::raiseAll(*w.facade);
    EXPECT_EQ(opened, 1);
    // onClosed, onAdClicked and onGetReward were emptied; onLoaded and onFailedToLoad kept.
    EXPECT_EQ(probe.ran, (std::vector<std::string>{"onLoaded", "onFailedToLoad"}));
    EXPECT_EQ(w.adapter->calls, std::vector<std::string>{"ShowInterstitialAd p"});
}

TEST(AdManager, RefusedRewardedRequestLeavesEverySlotAndNeverCallsBack) {
    FacadeWorld w;
    w.adapter->rewardedAvailable = true;
    std::vector<std::string> granted;
    // This accepted request puts the wrapper into the reward slot. The probe's two callbacks are
    // set afterwards, because an accepted request empties onOpening and would wipe one of them.
    ASSERT_TRUE(w.facade->ShowRewardedAd([&](int) { granted.push_back("first"); }, Placements::StaminaFill));

    SlotProbe probe;
    AdCallback loaded = [&] { probe.ran.push_back("onLoaded"); };
    w.facade->onLoaded = loaded;
    w.facade->onOpening = [&] { probe.ran.push_back("onOpening"); };
    w.adapter->rewardedAvailable = false;
    w.adapter->calls.clear();

    EXPECT_FALSE(w.facade->ShowRewardedAd([&](int) { granted.push_back("refused"); }, Placements::GunPick));
    EXPECT_TRUE(w.adapter->calls.empty());  // nothing was asked for
    // The reward the SDK reports later goes to the earlier request's wrapper.
    w.adapter->grantReward(5);
    EXPECT_EQ(granted, std::vector<std::string>{"first"});
    // raiseAll also runs the reward slot, which still holds the first request's wrapper and
    // appends another "first" to granted. The check of granted has to come before this line.
    SlotProbe::raiseAll(*w.facade);
    EXPECT_EQ(probe.ran, (std::vector<std::string>{"onLoaded", "onOpening"}));
}

TEST(AdManager, SuccessfulRewardedRequestReplacesTheRewardAndEmptiesTheInterstitialSlots) {
    FacadeWorld w;
    w.adapter->rewardedAvailable = true;
    SlotProbe probe;
    probe.fill(*w.facade);
    std::vector<int> values;

    EXPECT_TRUE(w.facade->ShowRewardedAd([&](int v) { values.push_back(v); }, Placements::HourglassFreeze));
    EXPECT_EQ(w.adapter->calls, std::vector<std::string>{"ShowRewardedAd hourglass_freeze"});
    EXPECT_TRUE(values.empty());  // showing was only requested

    SlotProbe::raiseAll(*w.facade);
    // Three names are missing because the request emptied onOpening, onClosed and onAdClicked.
    // onGetReward is missing for another reason: its slot now holds the wrapper, which adds to
    // values instead.
    EXPECT_EQ(probe.ran, (std::vector<std::string>{"onLoaded", "onFailedToLoad"}));
    EXPECT_EQ(values, std::vector<int>{1});
    // The slot is not emptied after a reward.
    w.adapter->grantReward(1);
    EXPECT_EQ(values, (std::vector<int>{1, 1}));
}

TEST(AdManager, TwoRewardedRequestsInARowOnlyTheSecondCallbackRuns) {
    FacadeWorld w;
    w.adapter->rewardedAvailable = true;
    std::vector<std::string> granted;
    ASSERT_TRUE(w.facade->ShowRewardedAd([&](int) { granted.push_back("first"); }, Placements::BuyGun));
    ASSERT_TRUE(w.facade->ShowRewardedAd([&](int) { granted.push_back("second"); }, Placements::BuyGun));
    // There is one reward slot and no queue, so a reward goes to the latest accepted request even
    // if the SDK meant the earlier one. One grant gives one entry, "second".
    w.adapter->grantReward(1);
    EXPECT_EQ(granted, std::vector<std::string>{"second"});
}

TEST(AdManager, EmptyRewardCallbackStillInstallsTheWrapper) {
    FacadeWorld w;
    w.adapter->rewardedAvailable = true;
    int earlier = 0;
    ASSERT_TRUE(w.facade->ShowRewardedAd([&](int) { ++earlier; }, Placements::AirDropGift));
    ASSERT_TRUE(w.facade->ShowRewardedAd(nullptr, Placements::AirDropGift));
    // The slot is filled although the callback is null, so the wrapper itself has to cope with an
    // empty callback. If a null request left the slot alone, the next grant would pay the earlier
    // caller and earlier would become 1.
    EXPECT_TRUE(bool(w.facade->onGetReward));
    w.adapter->grantReward(1);  // runs nothing, and not the earlier callback either
    EXPECT_EQ(earlier, 0);
}

TEST(AdManager, InterstitialShowsOnlyWhatIsLoadedAndLeavesTheSlots) {
    FacadeWorld w;
    SlotProbe probe;
    probe.fill(*w.facade);

    EXPECT_FALSE(w.facade->ShowInterstitialAd(Placements::EnvironmentSelection));
    EXPECT_TRUE(w.adapter->calls.empty());  // no load either: loading is the adapter's work

    w.adapter->interstitialLoaded = true;
    EXPECT_TRUE(w.facade->IsLoadedInter());
    EXPECT_TRUE(w.facade->ShowInterstitialAd(Placements::EnvironmentSelection));
    EXPECT_EQ(w.adapter->calls, std::vector<std::string>{"ShowInterstitialAd env_selection"});
    SlotProbe::raiseAll(*w.facade);
    // All six slots still run. Unlike a rewarded request, an interstitial request through this
    // method takes no callbacks and so has no reason to empty or replace any.
    EXPECT_EQ(probe.ran.size(), 6u);
}

TEST(AdManager, BannerOperationsAndTheirFailures) {
    FacadeWorld w;
    EXPECT_FALSE(w.facade->ShowBanner(1));
    w.adapter->bannerLoaded = true;
    EXPECT_TRUE(w.facade->ShowBanner(1));
    EXPECT_TRUE(w.facade->HideBanner(1));
    w.facade->SwitchMREC();
    w.facade->SwitchBanner();
    EXPECT_EQ(w.adapter->calls,
              (std::vector<std::string>{"ShowBanner", "ShowBanner", "HideBanner", "SwitchMREC", "SwitchBANNER"}));
    // A banner that is not loaded is a normal answer, not an error: the first ShowBanner gave
    // false and left the log empty.
    EXPECT_EQ(w.engine.log().lines().size(), 0u);

    // Failures raised inside the adapter are caught and logged; ShowBanner then gives false.
    w.adapter->bannerThrows = true;
    EXPECT_FALSE(w.facade->ShowBanner(1));
    EXPECT_NO_THROW(w.facade->SwitchMREC());
    EXPECT_NO_THROW(w.facade->SwitchBanner());
    EXPECT_TRUE(w.facade->HideBanner(1));
    // One line for each of the four failing calls: show, the two switches and hide. HideBanner
    // still returned true, so its failure can be seen in the log alone.
    ASSERT_EQ(w.engine.log().lines().size(), 4u);
    for (const auto& l : w.engine.log().lines()) EXPECT_EQ(l.level, LogLevel::Error) << l.text;
    EXPECT_TRUE(w.engine.log().contains("banner view is gone"));
    EXPECT_TRUE(w.engine.log().contains("no rectangle size"));
    EXPECT_TRUE(w.engine.log().contains("no banner size"));
}

TEST(AdManager, RewardWhileAliveStopsWithItsOwner) {
    FacadeWorld w;
    SceneObject& feature = w.engine.create("Feature");
    auto* owner = feature.add<ScriptedMediation>();  // any behaviour will do
    int runs = 0;
    RewardCallback cb = AdManager::rewardWhileAlive(*owner, [&](int) { ++runs; });
    cb(1);
    // Destruction takes effect in the tick that follows, not here. After it the wrapper finds its
    // owner gone and skips the inner callback, so runs stays at 1 from the first call.
    w.engine.destroy(feature);
    w.engine.tick();
    cb(1);
    EXPECT_EQ(runs, 1);
}

TEST(AdManager, TheFirstFacadeLivesForTheRunAndALaterDuplicateDestroysItself) {
    Engine engine;
    // Both scenes build the same facade, as happens when a player returns to a scene that contains
    // one. The second load therefore creates a rival while the first facade is still alive.
    auto facadeScene = [](Engine& e) {
        SceneObject& root = e.create("AdManager");
        root.add<AdManager>();
        SceneObject& child = e.create("Mediation", &root.node());
        child.add<ScriptedMediation>();
    };
    engine.addScene("Splash", facadeScene);
    engine.addScene("Menu", facadeScene);
    engine.loadSceneNow("Splash");
    engine.tick();
    Ref<AdManager> first = AdManager::Instance;
    ASSERT_TRUE(first);

    engine.loadScene("Menu");
    engine.tick();  // the load takes effect at the end of this frame
    engine.tick();  // the duplicate's destruction at the end of the next
    EXPECT_EQ(AdManager::Instance.get(), first.get());
    EXPECT_EQ(engine.findAll<AdManager>().size(), 1u);
    // The duplicate takes its whole object tree with it, so its adapter on the child goes too. A
    // leftover adapter would go on listening to the SDK without a facade.
    EXPECT_EQ(engine.findAll<ScriptedMediation>().size(), 1u);
    EXPECT_TRUE(first->object().survivesSceneLoads());
}

TEST(AdManager, InstanceIsEmptyOnceItsFacadeIsDestroyed) {
    {
        FacadeWorld w;
        EXPECT_EQ(AdManager::Instance.get(), w.facade.get());
        w.engine.destroy(w.facade->object());
        w.engine.tick();
        EXPECT_FALSE(AdManager::Instance);
    }
    {
        FacadeWorld w;  // a new engine gets its own facade
        EXPECT_EQ(AdManager::Instance.get(), w.facade.get());
    }
    // Leaving the block destroys the engine without an explicit destroy call, and Instance still
    // becomes empty. Since Instance is shared by the whole process, this keeps one test's facade
    // from leaking into the next.
    EXPECT_FALSE(AdManager::Instance);
}

}  // namespace
}  // namespace vm
