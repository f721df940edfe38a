// Ads in the window: while a rewarded video plays its card covers the game and is gone after; a
// person's clicks (a dialogue's button, a shop's buttons, the ad card's close) do exactly what the
// same presses and closeAd steps of a script do: the two runs write the same bytes; and in play by
// hand the videos are short enough to sit through, and deliver their rewards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"
#include "game/Constants.h"
#include "platform/core/SceneObject.h"
#include "platform/data/SessionScript.h"
#include "platform/prefs/PrefStore.h"
#include "platform/sdk/SdkSimulators.h"
#include "viewer/Window.h"

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;

void click(int x, int y) { pushMouseButton(SDL_BUTTON_LEFT, true, x, y), pushMouseButton(SDL_BUTTON_LEFT, false, x, y); }

/// Clicks the middle of the shown widget at `path`; false when it is not shown.
bool clickWidget(Engine& e, viewer::Viewer& v, const std::string& path) {
    SceneObject* o = data::findObjectByPath(e, path);
    const viewer::ShownWidget* w = o ? v.screen().find(*o) : nullptr;
    if (!w) return false;
    click(int((w->left + w->right) / 2), int((w->top + w->bottom) / 2));
    return true;
}

/// Clicks the ad card's close button; false when no card with one is shown.
bool clickClose(viewer::Viewer& v) {
    auto box = v.adCard().closeButton();
    if (!box) return false;
    click(int((box->left + box->right) / 2), int((box->top + box->bottom) / 2));
    return true;
}

Color pixel(viewer::Viewer& v, Engine& e, float fx, float fy) {
    v.render(e);
    const std::vector<unsigned char> px = v.window().readPixels();
    const int w = v.window().width(), h = v.window().height();
    const int x = int(float(w) * fx), y = int(float(h) * fy);
    const unsigned char* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return Color{p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f};
}

/// The violet of the card's picture, where the video plays.
const Color kCardPicture{90 / 255.f, 40 / 255.f, 190 / 255.f, 1.f};

app::PlayOptions runIn(const Scratch& s, const std::string& name) {
    app::PlayOptions run;
    run.content = kContent;
    run.out = (s.dir / name).string();
    run.prefs = (s.dir / (name + ".sqlite")).string();
    run.fresh = true;
    run.defaultScript = false;
    return run;
}

TEST(ViewerAds, TheCardCoversTheScreenWhileARewardedVideoPlaysAndIsGoneAfter) {
    Scratch s("viewer-ad-card");
    const fs::path script = s.write("rv.json", R"({"start": "first-launch", "scene": "AdTest", "seconds": 7, "steps": [
        {"at": 0, "sdk": {"mediation": {"videoSeconds": 2, "loadSeconds": 0.5}}},
        {"at": 1, "consent": "agree", "button": "Canvas/ConsentPopup/Agree"},
        {"at": 2, "press": "Canvas/ShowRewarded"},
        {"at": 4.3, "expect": {"active": "Canvas/RewardSuccess"}}]})");
    struct Seen {
        bool before = true, during = false, after = true;
        Color beforeAt{}, duringAt{}, duringEdge{}, afterAt{};
        std::vector<std::string> lines;
        bool closable = false;
    } seen;
    viewer::Viewer v({}, keymap(), (s.dir / "out").string());
    Probe probe(v, nullptr, [&](Engine& e, viewer::Viewer& view) {
        const uint64_t f = e.frameCount();
        if (f == 100) seen.before = view.adCard().covering(), seen.beforeAt = pixel(view, e, 0.5f, 0.3f);
        if (f == 200) {
            seen.during = view.adCard().covering();
            seen.duringAt = pixel(view, e, 0.5f, 0.3f);
            seen.duringEdge = pixel(view, e, 0.1f, 0.5f);
            seen.lines = view.adCard().lines();
            seen.closable = view.adCard().closeButton().has_value();
        }
        if (f == 330) seen.after = view.adCard().covering(), seen.afterAt = pixel(view, e, 0.5f, 0.3f);
    });
    app::PlayOptions run = runIn(s, "out");
    run.script = script.string();
    ASSERT_EQ(app::play(run, &probe), 0);
    EXPECT_FALSE(seen.before);
    EXPECT_FALSE(sameHue(seen.beforeAt, kCardPicture));
    EXPECT_TRUE(seen.during);
    EXPECT_TRUE(sameHue(seen.duringAt, kCardPicture)) << "the video's picture covers the middle of the screen";
    EXPECT_LT(std::max({seen.duringEdge.r, seen.duringEdge.g, seen.duringEdge.b}), 0.15f) << "the card's dark backdrop covers the rest";
    EXPECT_THAT(seen.lines, ::testing::ElementsAre("Rewarded video", "Placement: Click Show Rewarded", "1 s left",
                                                   "The reward comes at the end of the video", "Closing it now gives no reward"));
    EXPECT_TRUE(seen.closable);
    EXPECT_FALSE(seen.after);
    EXPECT_FALSE(sameHue(seen.afterAt, kCardPicture));
}

/// One thing a person does at a frame: click a widget, or the ad card's close.
struct Act {
    uint64_t frame;
    std::string press;  // a widget's path; empty: the ad card's close
    std::string closeAd = {};
};

/// Plays `scene` by hand with `acts` clicked at their frames, then headless with a script that
/// presses and closes at the same moments (and gives the ads the lengths play by hand gives them);
/// every output but the summary's script section is the same byte for byte.
void clicksMatchTheScript(const Scratch& s, const std::string& scene, double seconds, const std::vector<Act>& acts,
                          const std::function<void(Engine&)>& check) {
    int missed = 0;
    // The in-process run starts as a launch does, whatever the tests before it left in the game's
    // shared state (the scripted run below is a process of its own).
    Constants::resetRunState();
    viewer::Viewer v({}, keymap(), (s.dir / "clicked").string());
    Probe probe(
        v,
        [&](Engine& e, viewer::Viewer& view) {
            for (const Act& a : acts)
                if (a.frame == e.frameCount()) missed += a.press.empty() ? !clickClose(view) : !clickWidget(e, view, a.press);
        },
        [&](Engine& e, viewer::Viewer&) {
            if (e.realTime() + 1e-9 >= seconds - 1.0 / 60 && check) check(e);
        });
    app::PlayOptions byHand = runIn(s, "clicked");
    byHand.scene = scene;
    byHand.seconds = seconds;
    ASSERT_EQ(app::play(byHand, &probe), 0);
    EXPECT_EQ(missed, 0) << "every click found its widget or the card's close";

    nlohmann::json steps = nlohmann::json::array();
    steps.push_back({{"at", 0},
                     {"sdk", {{"mediation", {{"videoSeconds", 5.0}, {"interstitialSeconds", 5.0}}},
                              {"appOpen", {{"adSeconds", 5.0}}},
                              {"audioAds", {{"adSeconds", 5.0}}}}}});
    for (const Act& a : acts) {
        nlohmann::json step = {{"at", double(a.frame) / 60.0}};
        if (a.press.empty()) step["closeAd"] = a.closeAd;
        else step["press"] = a.press;
        steps.push_back(step);
    }
    const nlohmann::json script = {{"start", "first-launch"}, {"scene", scene}, {"seconds", seconds}, {"steps", steps}};
    const fs::path file = s.write("same.json", script.dump(2));
    const apptest::Result played = apptest::run("play --content " + kContent + " --script " + file.string() + " --fresh --prefs " +
                                                    (s.dir / "scripted.sqlite").string() + " --out " + (s.dir / "scripted").string(),
                                                s.dir);
    ASSERT_EQ(played.status, 0) << played.err;
    for (const char* f : {"log.txt", "analytics.jsonl", "attribution.jsonl", "sdk.jsonl", "events.jsonl"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(apptest::slurp(s.dir / "clicked" / f), apptest::slurp(s.dir / "scripted" / f));
    }
    auto summary = [&](const char* dir) {
        auto j = nlohmann::json::parse(apptest::slurp(s.dir / dir / "summary.json"));
        j.erase("script");
        return j;
    };
    EXPECT_EQ(summary("clicked"), summary("scripted"));
}

TEST(ViewerAds, ClicksOnADialogueAButtonAndTheAdCloseDoWhatTheScriptDoes) {
    // The consent popup's Agree (a dialogue's button), the rewarded video's button, the card's
    // close before the end (no reward), and a second video watched to its end (the reward label).
    Scratch s("viewer-ad-clicks");
    bool rewardShown = false;
    clicksMatchTheScript(s, "AdTest", 12.0,
                         {{60, "Canvas/ConsentPopup/Agree"}, {120, "Canvas/ShowRewarded"}, {180, "", "rewardedVideo"},
                          {300, "Canvas/ShowRewarded"}},
                         [&](Engine& e) { rewardShown = rewardShown || e.log().contains("Reward Success"); });
    EXPECT_TRUE(rewardShown);
    const std::string log = apptest::slurp(s.dir / "clicked" / "log.txt");
    EXPECT_THAT(log, ::testing::HasSubstr("player closes the rewarded video of 'Click Show Rewarded'"));
    const auto summary = nlohmann::json::parse(apptest::slurp(s.dir / "clicked" / "summary.json"));
    EXPECT_EQ(summary["ads"]["placements"]["Click Show Rewarded"]["closedEarly"], 1);
    EXPECT_EQ(summary["ads"]["placements"]["Click Show Rewarded"]["rewarded"], 1);
}

TEST(ViewerAds, TheShopsButtonsByMouseBuyAGunOnVideoAsTheScriptDoes) {
    // Shop, next, next (the third gun of the stand, gun1), its video button; the video plays its 5 s and the gun is the
    // player's.
    Scratch s("viewer-shop-clicks");
    int gun1 = -1;
    clicksMatchTheScript(s, "MainMenu", 9.0,
                         {{60, "Canvas/ShopButton"}, {80, "Canvas/Shop/Next"}, {100, "Canvas/Shop/Next"}, {120, "Canvas/Shop/Buy/Video"}},
                         [&](Engine& e) { gun1 = e.prefs()->getInt("gun1"); });
    EXPECT_EQ(gun1, 1);
}

TEST(ViewerAds, TheForestAndALockedCharacterAreUnlockedByMouseAsByTheScript) {
    // The menu's locked forest: its video icon, the video sat through, the forest the player's.
    {
        Scratch s("viewer-forest-clicks");
        int forest = -1;
        clicksMatchTheScript(s, "MainMenu", 7.5, {{100, "Canvas/Environments/VideoIcon"}},
                             [&](Engine& e) { forest = e.prefs()->getInt("Forest"); });
        EXPECT_EQ(forest, 1);
    }
    // In the game: the character window, the commando's video icon; the commando unlocked and chosen.
    {
        Scratch s("viewer-character-clicks");
        int commando = -1;
        clicksMatchTheScript(s, "GamePlay", 9.0,
                             {{150, "Canvas/PlayerUI/CharacterButton"}, {170, "Canvas/CharacterWindow/Commando/VideoIcon"}},
                             [&](Engine& e) { commando = e.prefs()->getInt("Commando"); });
        EXPECT_EQ(commando, 1);
    }
}

}  // namespace

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;

TEST(ViewerAim, TheHitMarkerFlashesWhenThePlayersShotStrikesACharacterAndFades) {
    // A raider put down in front of the player, then shot with the action gun: the marker's strokes
    // show red round the centre in the frame of the hit, and are gone a quarter of a second later.
    // The HUD draws its own reticle, so the viewer draws none.
    Scratch s("viewer-hit");
    const fs::path script = s.write("hit.json", R"({"start": "first-launch", "scene": "MainMenu", "seconds": 6.5, "steps": [
        {"at": 0.5, "press": "Canvas/Environments/City"},
        {"press": "Canvas/PlayButton"},
        {"at": 3.0, "press": "Canvas/PlayerUI/CharacterButton"},
        {"press": "Canvas/CharacterWindow/Raider"},
        {"press": "Canvas/PlayerUI/SpawnGunButton"},
        {"at": 3.5, "aim": [0, 0, -27], "fire": true},
        {"at": 4.0, "press": "Canvas/PlayerUI/ActionWeaponButton"},
        {"at": 5.0, "aim": [0, 1.0, -27], "fire": true}]})");
    double hitAt = -1.0;
    float markerAtHit = 0.f, markerLater = 1.f;
    bool hudReticle = false, redAtHit = false, redLater = true;
    viewer::Viewer v({}, keymap(), (s.dir / "out").string());
    auto strokeIsRed = [](viewer::Viewer& view, Engine& e) {
        view.render(e);
        const std::vector<unsigned char> px = view.window().readPixels();
        const int w = view.window().width(), h = view.window().height();
        const float d = 22.f * float(h) / 1080.f * 0.7071f;  // halfway along the lower right stroke
        const int x = int(float(w) / 2 + d), y = int(float(h) / 2 + d);
        const unsigned char* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return sameHue(Color{p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f}, Color{1, 0, 0, 1});
    };
    Probe probe(v, nullptr, [&](Engine& e, viewer::Viewer& view) {
        const viewer::Crosshair& c = view.crosshair();
        if (hitAt < 0 && c.lastHit() > 0) {
            hitAt = c.lastHit();
            markerAtHit = c.marker();
            hudReticle = c.hudReticle();
            redAtHit = strokeIsRed(view, e);
        } else if (hitAt > 0 && e.gameTime() > hitAt + viewer::Crosshair::kMarkerSeconds + 0.05 && markerLater == 1.f) {
            markerLater = c.marker();
            redLater = strokeIsRed(view, e);
        }
    });
    app::PlayOptions run;
    run.script = script.string();
    run.content = kContent;
    run.out = (s.dir / "out").string();
    run.prefs = (s.dir / "p.sqlite").string();
    run.fresh = true;
    run.defaultScript = false;
    ASSERT_EQ(app::play(run, &probe), 0);
    ASSERT_GT(hitAt, 5.0) << "the action gun's shot struck the raider";
    EXPECT_GT(markerAtHit, 0.8f);
    EXPECT_TRUE(redAtHit);
    EXPECT_TRUE(hudReticle);
    EXPECT_EQ(markerLater, 0.f);
    EXPECT_FALSE(redLater);
}

}  // namespace
