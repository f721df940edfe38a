// The launch flow's splash and the main menu: the bar that fills over its time and hands over to the
// next scene of the build order with the ad facade initialised, the menu's first frame, play, the
// outside pages, the exit dialogue and the environment selection's interstitial.
#include <gtest/gtest.h>

#include "frontend/FrontEndWorld.h"
#include "frontend/MenuUIManager.h"
#include "frontend/SplashScene.h"
#include "platform/ui/Image.h"

namespace vm {
namespace {

using testing::FrontEndWorld;

// The constructor registers both scenes and loads the splash, so a test starts with the scene
// built but no frame run. The bar and splash pointers belong to that scene, and the tests read the
// bar only while it is active.
struct SplashWorld : FrontEndWorld {
    Image* bar = nullptr;
    SplashScene* splash = nullptr;
    explicit SplashWorld(float timeLoading) {
        // The builder runs when the scene is loaded and fills the fixture's pointers then. The
        // duration is captured by value and set before the first tick.
        engine.addScene("SplashScene", [this, timeLoading](Engine& e) {
            addAdFacade();
            SceneObject& canvas = e.create("Canvas");
            bar = e.create("Bar", &canvas.node()).add<Image>();
            bar->setFillAmount(0.f);
            splash = canvas.add<SplashScene>();
            splash->imgLoading = bar;
            splash->timeLoading = timeLoading;
        });
        engine.addScene("Loading", [](Engine& e) { e.create("LoadingScreen"); });
        engine.setBuildOrder({"SplashScene", "Loading"});
        engine.loadSceneNow("SplashScene");
    }
};

TEST(SplashScene, FillsTheBarOverItsTimeThenLoadsTheNextSceneOfTheBuildOrder) {
    // Two durations show that the pace comes from timeLoading and not from a fixed time.
    for (float seconds : {5.f, 2.f}) {
        SCOPED_TRACE(seconds);
        SplashWorld w(seconds);
        w.runGameSeconds(seconds / 2);
        EXPECT_NEAR(w.bar->fillAmount(), 0.5f, 0.02f);
        // With 5 s the checks fall at 2.5 s (half full), 4.95 s (still the splash) and 5.10 s
        // (next scene), so the switch must come within about 0.15 s around the set time.
        w.runGameSeconds(seconds / 2 - 0.05);
        EXPECT_EQ(w.engine.activeScene().name(), "SplashScene");
        w.runGameSeconds(0.15);
        EXPECT_EQ(w.engine.activeScene().name(), "Loading");
    }
}

TEST(SplashScene, InitialisesTheAdFacadeOnItsFirstFrame) {
    SplashWorld w(5.f);
    // An assertion that stops the test, because the next lines dereference the instance.
    ASSERT_TRUE(AdManager::Instance);
    EXPECT_FALSE(AdManager::Instance->mediation);
    w.engine.tick();
    EXPECT_TRUE(AdManager::Instance->mediation);
    // One second is well inside the 5 s splash, so the ads load before the scene changes.
    w.engine.runFor(1.0);
    EXPECT_TRUE(AdManager::Instance->IsLoadedRV());  // ads loaded while the bar fills
}

struct MenuWorld : FrontEndWorld {
    MenuUIManager* menu = nullptr;
    SceneObject* loading = nullptr;
    MenuWorld() {
        engine.addScene("GamePlay", [](Engine& e) { e.create("GameController"); });
        addSoundManager();
        SceneObject& canvas = engine.create("Canvas");
        menu = canvas.add<MenuUIManager>();
        loading = &engine.create("Loading", &canvas.node());
        // Hidden from the start, so that its being active later can only come from the play
        // button.
        loading->setActive(false);
        menu->loading = loading;
        menu->privacyPolicyLink = "https://example.test/privacy";
        menu->moreAppsLink = "https://example.test/apps";
        menu->rateUsLink = "https://example.test/rate";
    }
};

TEST(MenuUIManager, ItsFirstFrameMarksTheMenuAsReached) {
    MenuWorld w;
    // The flag is static and outlives a world, so this also checks that it starts out false here.
    EXPECT_FALSE(Constants::showAd);
    w.engine.tick();
    EXPECT_TRUE(Constants::showAd);
}

TEST(MenuUIManager, PlayShowsTheOverlayAndLoadsTheGameplaySceneAFrameLater) {
    MenuWorld w;
    w.engine.tick();
    w.menu->PlayPressed();
    EXPECT_TRUE(w.loading->activeSelf());
    EXPECT_EQ(w.clicks(), 1);
    // The overlay was checked before any tick and the scene is checked after two, so the overlay
    // is up before the switch.
    w.engine.tick();
    w.engine.tick();
    EXPECT_EQ(w.engine.activeScene().name(), "GamePlay");
}

TEST(MenuUIManager, PagesOpenInTheBrowserAndAreLogged) {
    MenuWorld w;
    w.engine.tick();
    w.menu->MoreApps();
    w.menu->RateUs();
    w.menu->PrivacyPolicy();
    // The comparison is ordered: links must appear in the order of the three calls, which also
    // tells swapped addresses apart.
    EXPECT_EQ(w.engine.openedLinks(), (std::vector<std::string>{"https://example.test/apps", "https://example.test/rate",
                                                                "https://example.test/privacy"}));
    EXPECT_EQ(w.linesWith("browser opens https://example.test/rate"), 1);
    EXPECT_EQ(w.clicks(), 3);
    // A page without an address opens nothing and says so.
    w.menu->rateUsLink.clear();
    w.menu->RateUs();
    // Still the three links from before, so the fourth press added none.
    EXPECT_EQ(w.engine.openedLinks().size(), 3u);
    EXPECT_EQ(w.linesWith("has no address"), 1);
}

TEST(MenuUIManager, YesOnTheExitDialogueQuits) {
    MenuWorld w;
    w.engine.tick();
    EXPECT_FALSE(w.engine.quitRequested());
    w.menu->YesExitPressed();
    EXPECT_TRUE(w.engine.quitRequested());
    EXPECT_EQ(w.clicks(), 1);
}

TEST(MenuUIManager, TheEnvironmentSelectionInterstitialUsesItsPlacement) {
    MenuWorld w;
    w.menu->showInterstitial();  // no facade yet: nothing happens
    w.startAds();
    w.menu->showInterstitial();
    w.engine.tick();
    // Exactly 1 shows that the call made before the facade existed was dropped, not kept and
    // replayed once ads started.
    EXPECT_EQ(w.sdk.mediation->placementStats().at("env_selection").requested, 1);
}

}  // namespace
}  // namespace vm
