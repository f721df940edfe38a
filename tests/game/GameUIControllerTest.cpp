// The gameplay screen: its first frame, the event subscriptions, the weapon buttons, the stamina
// display with its video offer and availability poll, the in-game ad timer and countdown, failure,
// restart and the return to the menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameSceneTestWorld.h"
#include "ads/AdManager.h"
#include "ads/IMediationManager.h"
#include "game/GameUIController.h"
#include "game/LoadingAd.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "tools/WeaponPickup.h"

namespace vm {
namespace {

/// An ad adapter whose availability the test sets and which records what it is asked to show.
class GameScreenAds : public IMediationManager {
    VM_BEHAVIOUR(GameScreenAds, IMediationManager)

public:
    // Both flags start false, so nothing is available until a test says so. A test may change them
    // at any moment, because the queries below read them afresh on each call.
    bool interstitialLoaded = false;
    bool rewardedAvailable = false;
    std::vector<std::string> shown;

    void Init() override {}
    bool IsLoadInterstitialAd() override { return interstitialLoaded; }
    void LoadInterstitialAd() override {}
    // Kept as the kind of ad, a space and the placement name, such as "interstitial in_game_ad",
    // so a single comparison checks the kind, the placement and the number of requests.
    void ShowInterstitialAd(const std::string& p) override { shown.push_back("interstitial " + p); }
    bool IsLoadRewardedAd() override { return rewardedAvailable; }
    // Showing only records the request. The reward comes separately through grantReward(), which
    // lets a test look at the screen between asking for the video and being rewarded.
    void ShowRewardedAd(const std::string& p) override { shown.push_back("rewarded " + p); }
    void HideBanner() override {}
    bool ShowBanner() override { return false; }
    void SwitchMREC() override {}
    void SwitchBANNER() override {}
    /// What the adapter does when the SDK reports the reward.
    void grantReward() {
        // Does nothing when no facade exists or no reward callback has been set, so a test that
        // expects a reward must first have asked for a video.
        if (AdManager::Instance && AdManager::Instance->onGetReward) AdManager::Instance->onGetReward(1);
    }
};

VM_REGISTER(GameScreenAds)
void GameScreenAds::describe(TypeBuilder<GameScreenAds>&) {}

/// The gameplay screen with every panel the operations touch, the ad facade and the event hub.
struct Screen {
    GameUIController* ui = nullptr;
    GameScreenAds* ads = nullptr;
    SceneObject* hourGlass = nullptr;
    SceneObject* premiumPanel = nullptr;
    SceneObject* failedPanel = nullptr;
    SceneObject* gunDialogue = nullptr;
    SceneObject* loading = nullptr;
    SceneObject* adAlert = nullptr;
    LoadingAd* countdown = nullptr;
    Text* counter = nullptr;
    Image* actionButton = nullptr;
    Image* laserButton = nullptr;
    SceneObject* joystick = nullptr;
    Image* flyButton = nullptr;
    SceneObject* videoIcon = nullptr;

    // Creates the facade, the hub and the panels before the controller. The struct only holds
    // pointers to objects that the engine owns, which is why the scene loaders below can build one
    // as a local variable and let it go.
    explicit Screen(Engine& e) {
        SceneObject& facade = e.create("AdManager");
        facade.add<AdManager>();
        // The adapter has to be a child of the facade before Init() runs on the next line, since
        // that is where the facade looks for it.
        ads = e.create("Mediation", &facade.node()).add<GameScreenAds>();
        facade.get<AdManager>()->Init();
        e.create("EventManager").add<EventManager>();

        SceneObject& canvas = e.create("Canvas");
        auto panel = [&](const char* name, bool active) {
            SceneObject& o = e.create(name, &canvas.node());
            o.setActive(active);
            return &o;
        };
        hourGlass = panel("HourGlass", true);
        premiumPanel = panel("PremiumGunPanel", false);
        failedPanel = panel("FailedPanel", false);
        gunDialogue = panel("GunPermissionDialogue", false);
        loading = panel("Loading", false);
        // Inactive before LoadingAd is added, so the countdown does not begin until the alert is
        // switched on.
        adAlert = panel("LoadingAdAlert", false);
        countdown = adAlert->add<LoadingAd>();
        counter = e.create("Counter", &adAlert->node()).add<Text>();
        countdown->counter = counter;
        actionButton = panel("ActionWeaponButton", true)->add<Image>();
        laserButton = panel("LaserAlliesWeaponButton", true)->add<Image>();
        joystick = panel("SpiderJoystick", false);
        SceneObject* fly = panel("FlyButton", true);
        flyButton = fly->add<Image>();
        // Starts false so that the stamina test can tell that the exhausted display turned it on.
        flyButton->raycastTarget = false;
        videoIcon = &e.create("VideoIcon", &fly->node());
        videoIcon->setActive(false);

        // The canvas is active, so adding the component enables it at once, before the references
        // below are filled in. Work done on enabling, such as writing a missing flyAmount, cannot
        // use the panels; what needs them has to wait for the first tick.
        ui = canvas.add<GameUIController>();
        ui->hourGlassUI = hourGlass;
        ui->premiumGunPanel = premiumPanel;
        ui->failedPanel = failedPanel;
        ui->videoPermissionDialogue = gunDialogue;
        ui->loading = loading;
        ui->loadingAdAlert = adAlert;
        ui->actionWeaponButton = actionButton;
        ui->laserAlliesWeaponButton = laserButton;
        ui->spiderJpyStick = joystick;
        ui->flyButton = flyButton;
    }
};

struct GameUIControllerTest : testing::GameSceneTest {
    PrefStore& prefs() { return *engine.prefs(); }
    /// Ticks until `seconds` of real time have passed, whatever the time scale.
    void runRealSeconds(double seconds) { engine.runFor(seconds); }
};

TEST_F(GameUIControllerTest, FirstStartFillsTheStaminaShowsTheOverlayAndHidesTheHourglass) {
    Screen s(engine);
    EXPECT_FLOAT_EQ(prefs().getFloat("flyAmount"), 1.f);  // written when enabled, key was absent
    // Shows that the first frame itself puts the time scale back to 1; without that, a scene
    // entered from a paused one would stay frozen.
    engine.setTimeScale(0.f);                             // left paused by the scene before
    engine.tick();
    EXPECT_EQ(GameUIController::instance.get(), s.ui);
    EXPECT_EQ(engine.timeScale(), 1.f);
    EXPECT_FLOAT_EQ(s.flyButton->fillAmount(), 1.f);
    EXPECT_FALSE(s.videoIcon->activeSelf());
    EXPECT_FALSE(s.hourGlass->activeSelf());
    EXPECT_TRUE(s.loading->activeSelf());
    // The overlay stays for two seconds: it is still up at 1.9 s and gone at about 2.1 s.
    runGameSeconds(1.9);
    EXPECT_TRUE(s.loading->activeSelf());
    runGameSeconds(0.2);
    EXPECT_FALSE(s.loading->activeSelf());
}

TEST_F(GameUIControllerTest, EnabledScreenHearsTheHubAndADisabledOneDoesNot) {
    Screen s(engine);
    engine.tick();
    // The first frame hid the hourglass, so seeing it active now is the work of this event.
    EventManager::ActiveAi.raise();
    EXPECT_TRUE(s.hourGlass->activeSelf());

    // Green marks the selected button and white the other. 15 selects the laser button and brings
    // up the joystick; 3 selects the action button and puts the joystick away again.
    EventManager::WeaponChange.raise(15);
    EXPECT_EQ(s.actionButton->color, Color::white());
    EXPECT_EQ(s.laserButton->color, Color::green());
    EXPECT_TRUE(s.joystick->activeSelf());
    EventManager::WeaponChange.raise(3);
    EXPECT_EQ(s.actionButton->color, Color::green());
    EXPECT_EQ(s.laserButton->color, Color::white());
    EXPECT_FALSE(s.joystick->activeSelf());

    EventManager::fly.raise(0.25f);
    // One event has two effects: the fill changes and the new amount is stored, so the stamina
    // survives a scene reload.
    EXPECT_FLOAT_EQ(s.flyButton->fillAmount(), 0.25f);
    EXPECT_FLOAT_EQ(prefs().getFloat("flyAmount"), 0.25f);

    s.ui->setEnabled(false);
    // Off, on and off again: had one of the switches subscribed twice or failed to unsubscribe, at
    // least one of the four counts below would not be zero.
    s.ui->setEnabled(true);
    s.ui->setEnabled(false);
    for (size_t n : {EventManager::ActiveAi.handlerCount(), EventManager::WeaponChange.handlerCount(),
                     EventManager::fly.handlerCount(), EventManager::ShowAdsInGamePlay.handlerCount()})
        EXPECT_EQ(n, 0u);
    EventManager::fly.raise(0.75f);
    // Still the 0.25 from before, as the 0.75 was raised while nobody was subscribed.
    EXPECT_FLOAT_EQ(s.flyButton->fillAmount(), 0.25f);
    s.ui->setEnabled(true);
    EXPECT_EQ(EventManager::fly.handlerCount(), 1u);
}

TEST_F(GameUIControllerTest, StaminaDisplayStates) {
    // The stored amount and videoLoaded are the inputs; the last three fields are the expected
    // display. The icon and the poll exclude each other: with no stamina left, a loaded video
    // brings the icon, and a missing one starts the poll.
    struct Case {
        const char* name;
        float stored;
        bool videoLoaded;
        float shownFill;
        bool iconShown;
        bool pollStarted;
    };
    const Case cases[] = {
        {"full", 1.f, true, 1.f, false, false},
        {"partly used", 0.4f, false, 0.4f, false, false},
        {"exhausted, video loaded", 0.f, true, 0.f, true, false},
        {"exhausted, no video", 0.f, false, 0.f, false, true},
        {"last flight frame went below zero", -0.02f, false, 0.f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::GameSceneWorld w;
        // Stored before the screen is built, because enabling it writes 1 when the key is absent.
        w.engine.prefs()->setFloat("flyAmount", c.stored);
        Screen s(w.engine);
        s.ads->rewardedAvailable = c.videoLoaded;
        s.videoIcon->setActive(!c.iconShown);  // the opposite of what the display must end with
        w.engine.tick();
        EXPECT_FLOAT_EQ(s.flyButton->fillAmount(), c.shownFill);
        // The display clamps but the store does not: -0.02 is shown as an empty button while the
        // preference keeps -0.02.
        EXPECT_FLOAT_EQ(w.engine.prefs()->getFloat("flyAmount"), c.stored);
        EXPECT_EQ(s.videoIcon->activeSelf(), c.iconShown);
        // Checked only for the exhausted case with a video, where the button has to accept touches
        // so that the player can ask for it.
        if (c.iconShown) {
            EXPECT_TRUE(s.flyButton->raycastTarget);
        }
        EXPECT_EQ(s.ui->isCallPending("CheckRewardedAvailbale"), c.pollStarted);
    }
}

TEST_F(GameUIControllerTest, ExhaustedStaminaIsRefilledOnceAVideoBecomesAvailable) {
    prefs().setFloat("flyAmount", 0.f);
    Screen s(engine);
    engine.tick();
    EventManager::fly.raise(0.f);  // more frames of flight at zero: still one poll
    // By 4.5 s the poll has run at about 2, 3 and 4 s. Stopping between two polls means that the
    // next second contains exactly one, at about 5 s, and that one finds the video.
    runGameSeconds(4.5);           // polled after 2 s, then every second: nothing available
    EXPECT_FLOAT_EQ(s.flyButton->fillAmount(), 0.f);
    EXPECT_FALSE(s.ui->CheckRewardedAvailbale());

    s.ads->rewardedAvailable = true;
    runGameSeconds(1.0);
    EXPECT_FLOAT_EQ(s.flyButton->fillAmount(), 1.f);
    EXPECT_FLOAT_EQ(prefs().getFloat("flyAmount"), 1.f);
    EXPECT_FALSE(s.videoIcon->activeSelf());
    // Success ends the poll; left running, it would go on calling with nothing more to refill.
    EXPECT_FALSE(s.ui->isCallPending("CheckRewardedAvailbale"));
    EXPECT_TRUE(s.ads->shown.empty());  // refilled without watching
}

TEST_F(GameUIControllerTest, StaminaVideoRefillsOnReward) {
    Screen s(engine);
    engine.tick();
    s.ui->StaminaAmountFillOnRV();  // nothing available: nothing asked
    EXPECT_TRUE(s.ads->shown.empty());

    EventManager::fly.raise(0.f);
    s.ads->rewardedAvailable = true;
    // Set false so that the true seen after the reward can only have been set by the reward.
    Constants::flying = false;
    s.ui->StaminaAmountFillOnRV();
    EXPECT_EQ(s.ads->shown, std::vector<std::string>{"rewarded stamina_fill_video"});
    // Asking alone refills nothing. No tick has run since the stamina reached zero, so the
    // availability poll cannot have interfered either.
    EXPECT_FLOAT_EQ(s.flyButton->fillAmount(), 0.f);
    s.ads->grantReward();
    EXPECT_TRUE(Constants::flying);
    EXPECT_FLOAT_EQ(s.flyButton->fillAmount(), 1.f);
    EXPECT_FLOAT_EQ(prefs().getFloat("flyAmount"), 1.f);
}

TEST_F(GameUIControllerTest, InGameAdTimerFiresAfterFiftySecondsOfPlayOnly) {
    Screen s(engine);
    s.ads->interstitialLoaded = true;
    engine.tick();
    engine.setTimeScale(0.f);  // a dialogue waits
    // Real time passes while game time stands still. 80 s is well over the 50 s delay, so a timer
    // running on real time would have shown the alert by now.
    runRealSeconds(80.0);
    EXPECT_FALSE(s.adAlert->activeSelf());
    engine.setTimeScale(1.f);
    // 49.8 s without the alert and 0.3 s more with it put the timer at 50 s of play, none of which
    // was used up during the pause.
    runGameSeconds(49.8);
    EXPECT_FALSE(s.adAlert->activeSelf());
    runGameSeconds(0.3);
    EXPECT_TRUE(s.adAlert->activeSelf());
}

TEST_F(GameUIControllerTest, InGameAdTimerWithoutInterstitialWaitsForTheNextEvent) {
    Screen s(engine);
    engine.tick();
    runGameSeconds(50.2);
    EXPECT_FALSE(s.adAlert->activeSelf());
    // With no interstitial loaded, the timer gives up and does not schedule itself again; only a
    // new event starts it.
    EXPECT_FALSE(s.ui->isCallPending("showAdsInGamePlay"));  // idle

    s.ads->interstitialLoaded = true;
    // After the event the delay is 45 s and not the first 50: nothing at 44.8 s, the alert at
    // about 45.1 s. Other tests raise the event with false and get the same delay.
    EventManager::ShowAdsInGamePlay.raise(true);
    runGameSeconds(44.8);
    EXPECT_FALSE(s.adAlert->activeSelf());
    runGameSeconds(0.3);
    EXPECT_TRUE(s.adAlert->activeSelf());
}

TEST_F(GameUIControllerTest, ShowAdsEventRestartsTheTimerButStopsItDuringABoss) {
    Screen s(engine);
    s.ads->interstitialLoaded = true;
    engine.tick();
    runGameSeconds(30.0);
    EventManager::ShowAdsInGamePlay.raise(false);  // a rewarded video was asked for
    // This reaches about 74.8 s of play. The first timer would have fired at 50 s, so the missing
    // alert proves that the event replaced it and did not add a second one.
    runGameSeconds(44.8);                          // past the first 50 s, not 45 s after the event
    EXPECT_FALSE(s.adAlert->activeSelf());
    runGameSeconds(0.3);
    EXPECT_TRUE(s.adAlert->activeSelf());

    // Building this world clears the static hub and resets the run state while the first screen
    // still exists, so the event raised below reaches only the boss screen.
    testing::GameSceneWorld w;
    Screen boss(w.engine);
    boss.ads->interstitialLoaded = true;
    w.engine.tick();
    // Set after the first tick, when the 50 s timer is already running, so the event has to cancel
    // a pending call and not merely avoid starting one.
    Constants::isBossActive = true;
    EventManager::ShowAdsInGamePlay.raise(false);
    EXPECT_FALSE(boss.ui->isCallPending("showAdsInGamePlay"));
    // Longer than both the 50 s and the 45 s delays, so neither can still be waiting to fire.
    w.runGameSeconds(120.0);
    EXPECT_FALSE(boss.adAlert->activeSelf());
}

TEST_F(GameUIControllerTest, CountdownOpensThePremiumPanelOnTheFourthTick) {
    Screen s(engine);
    engine.tick();
    // Shown twice, to prove that the count goes back to 3 each time and that nothing is left over
    // from the first showing.
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        s.adAlert->setActive(true);
        EXPECT_EQ(s.counter->text, "3");
        const char* counts[] = {"2", "1", "0"};
        // Half a second of offset places each check midway between two ticks of the countdown: at
        // 1.5, 2.5 and 3.5 s the counter reads 2, 1 and 0.
        runGameSeconds(0.5);
        for (const char* c : counts) {
            runGameSeconds(1.0);
            EXPECT_EQ(s.counter->text, c);
            EXPECT_FALSE(s.premiumPanel->activeSelf());
            EXPECT_EQ(engine.timeScale(), 1.f);
        }
        runGameSeconds(1.0);  // the fourth tick, 4 s after the alert appeared
        EXPECT_TRUE(s.premiumPanel->activeSelf());
        EXPECT_EQ(engine.timeScale(), 0.f);
        EXPECT_FALSE(s.adAlert->activeSelf());
        // A call left pending would be added to those of the next showing and make it count too
        // fast.
        EXPECT_FALSE(s.countdown->isAnyCallPending());

        // Also sets the time scale back to 1, which the second round needs because runGameSeconds
        // returns at once while play is paused.
        s.ui->ClosePremiumGunPanelWithoutAd();
        EXPECT_EQ(engine.timeScale(), 1.f);
        EXPECT_FALSE(s.premiumPanel->activeSelf());
    }
}

TEST_F(GameUIControllerTest, ClosingThePremiumPanelResumesPlayAndSchedulesTheNextAd) {
    Screen s(engine);
    s.ads->interstitialLoaded = true;
    engine.tick();
    runGameSeconds(50.1);
    ASSERT_TRUE(s.adAlert->activeSelf());
    // The four one-second ticks of the countdown, with a small margin; the fourth opens the panel
    // and pauses play.
    runGameSeconds(4.1);
    ASSERT_TRUE(s.premiumPanel->activeSelf());
    runRealSeconds(10.0);  // the player reads the offer; play is paused

    // The button bound to the close with an ad, as the scene binds it.
    Button* close = engine.create("CloseWithAd").add<Button>();
    // The action names its method as text, so the test also fails if ClosePremiumGunPanelWithAds
    // is no longer registered under exactly that name.
    close->onClick.push_back({Ref<Behaviour>(s.ui), "ClosePremiumGunPanelWithAds", Value(), {}});
    close->click();
    EXPECT_EQ(engine.timeScale(), 1.f);
    EXPECT_FALSE(s.premiumPanel->activeSelf());
    EXPECT_EQ(s.ads->shown, std::vector<std::string>{"interstitial in_game_ad"});
    // The 45 s count from the close, in game time: nothing at 44.8 s, and the alert at about 45.1
    // s.
    runGameSeconds(44.8);
    EXPECT_FALSE(s.adAlert->activeSelf());
    runGameSeconds(0.3);
    EXPECT_TRUE(s.adAlert->activeSelf());
}

TEST_F(GameUIControllerTest, GunVideoClosesTheDialogueResumesAndRestartsTheTimer) {
    Screen s(engine);
    s.ads->interstitialLoaded = true;
    engine.tick();
    // 40 of the first 50 seconds are used up, so a timer that was not restarted would show the
    // alert some ten seconds after the reward.
    runGameSeconds(40.0);
    s.gunDialogue->setActive(true);
    engine.setTimeScale(0.f);
    s.ui->ShowAdOnGunPermissionDialogue();  // the facade finds no video: nothing asked, nothing granted
    EXPECT_TRUE(s.ads->shown.empty());
    s.ads->rewardedAvailable = true;
    s.ui->ShowAdOnGunPermissionDialogue();
    EXPECT_EQ(s.ads->shown, std::vector<std::string>{"rewarded on_gun_pick"});
    EXPECT_TRUE(s.gunDialogue->activeSelf());  // until the reward comes
    s.ads->grantReward();
    // The reward has to resume play as well as close the dialogue; otherwise game time, and with
    // it the ad timer, would stand still.
    EXPECT_EQ(engine.timeScale(), 1.f);
    EXPECT_FALSE(s.gunDialogue->activeSelf());
    runGameSeconds(44.8);  // the reward raised ShowAdsInGamePlay: 45 s from here
    EXPECT_FALSE(s.adAlert->activeSelf());
    runGameSeconds(0.3);
    EXPECT_TRUE(s.adAlert->activeSelf());
}

TEST_F(GameUIControllerTest, GunVideoRewardGivesTheTriggeredPickupsGun) {
    Screen s(engine);
    SceneObject& gun = engine.create("LaserPickup");
    // 15 is the weapon number that shows the joystick, which makes the weapon change visible on
    // the screen.
    gun.add<WeaponPickup>()->weaponNumber = 15;
    engine.tick();
    s.ui->triggeredGun = &gun;  // as the pickup does when it opens the dialogue
    s.ads->rewardedAvailable = true;
    s.ui->ShowAdOnGunPermissionDialogue();
    s.ads->grantReward();
    EXPECT_TRUE(s.joystick->activeSelf());  // the pickup raised WeaponChange(15)
    EXPECT_EQ(s.laserButton->color, Color::green());

    s.gunDialogue->setActive(true);
    s.ui->triggeredGun = &engine.create("Crate");  // carries no pickup: no weapon change
    // Calls the reward handler directly, without a video. The dialogue still closes, and the
    // joystick stays because no other weapon number was raised.
    s.ui->GunOnRewardedVideo(1);
    EXPECT_FALSE(s.gunDialogue->activeSelf());
    EXPECT_TRUE(s.joystick->activeSelf());
}

TEST_F(GameUIControllerTest, FailurePausesAndReportsTheEnvironment) {
    struct Case {
        int env;
        const char* mode;
    };
    for (Case c : {Case{0, "landscape"}, Case{1, "city"}, Case{2, "forest"}}) {
        SCOPED_TRACE(c.mode);
        testing::GameSceneWorld w;
        w.addAnalyticsFacade();
        Screen s(w.engine);
        // Set after the world is built, because its constructor puts the environment back to the
        // default.
        Constants::envSelected = c.env;
        w.engine.tick();
        s.ui->GameFailed();
        EXPECT_TRUE(s.failedPanel->activeSelf());
        EXPECT_EQ(w.engine.timeScale(), 0.f);
        EXPECT_EQ(w.modeEvents(), (std::vector<std::pair<std::string, std::string>>{{"level_end", c.mode}}));
    }
    // Uses the fixture's own engine, where addAnalyticsFacade() was not called. The pause must not
    // depend on the report, and the simulator must have received nothing.
    Screen s(engine);  // no analytics facade: still paused
    engine.tick();
    s.ui->GameFailed();
    EXPECT_EQ(engine.timeScale(), 0.f);
    EXPECT_TRUE(analytics->events().empty());
}

TEST_F(GameUIControllerTest, RestartReloadsTheSceneAndPlayResumes) {
    engine.addScene("GamePlay", [](Engine& e) { Screen s(e); });
    engine.loadSceneNow("GamePlay");
    engine.tick();
    // Both loads have the same scene name, so the handle is what tells the reloaded scene from the
    // first one.
    const int firstLoad = engine.activeScene().handle();
    GameUIController* first = GameUIController::instance.get();
    ASSERT_NE(first, nullptr);

    first->GameFailed();
    ASSERT_EQ(engine.timeScale(), 0.f);
    first->Restart();
    EXPECT_TRUE(engine.find("Loading"));
    // Ticks directly because play is paused: runGameSeconds would return at once, and the
    // requested load would not be carried out.
    for (int i = 0; i < 3; ++i) engine.tick();
    EXPECT_NE(engine.activeScene().handle(), firstLoad);
    EXPECT_EQ(engine.activeScene().name(), "GamePlay");
    GameUIController* second = GameUIController::instance.get();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(engine.timeScale(), 1.f);
    runGameSeconds(1.0);  // play goes on
    // One handler means that the old screen unsubscribed when it was destroyed and that the new
    // one subscribed once.
    EXPECT_EQ(EventManager::ShowAdsInGamePlay.handlerCount(), 1u);
}

TEST_F(GameUIControllerTest, MainMenuLeavesWithPlayResumed) {
    engine.addScene("GamePlay", [](Engine& e) { Screen s(e); });
    // This menu has nothing that touches the time scale, so the 1 checked below has to come from
    // MainMenu() itself.
    engine.addScene("MainMenu", [](Engine& e) { e.create("Menu"); });
    engine.loadSceneNow("GamePlay");
    engine.tick();
    GameUIController::instance->GameFailed();
    GameUIController::instance->MainMenu();
    engine.tick();
    EXPECT_EQ(engine.activeScene().name(), "MainMenu");
    EXPECT_EQ(engine.timeScale(), 1.f);
    // Leaving the scene destroys the screen, which must clear the instance and its subscriptions,
    // or the static hub would call a destroyed object.
    EXPECT_FALSE(GameUIController::instance);
    EXPECT_EQ(EventManager::fly.handlerCount(), 0u);
}

TEST_F(GameUIControllerTest, SmallOperationsOfTheScreen) {
    Screen s(engine);
    engine.tick();
    s.ads->interstitialLoaded = true;
    // The name given here is passed through to the adapter unchanged as the placement.
    s.ui->AdOnDialogue("env_selection");
    EXPECT_EQ(s.ads->shown, std::vector<std::string>{"interstitial env_selection"});
    // Set as if a video had just unlocked a character, so that the false below proves the window's
    // opening clears it.
    Constants::isCharacterUnlockOnVideo = true;
    s.ui->OpenAliaWindow();
    EXPECT_FALSE(Constants::isCharacterUnlockOnVideo);
    // The argument is the new time scale itself: 0 pauses play and 1 resumes it.
    s.ui->TimeScaleReset(0.f);
    EXPECT_EQ(engine.timeScale(), 0.f);
    s.ui->TimeScaleReset(1.f);
    EXPECT_EQ(engine.timeScale(), 1.f);
}

}  // namespace
}  // namespace vm
