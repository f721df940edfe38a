// The person's input: synthetic key and mouse events, through the window's event queue and the key
// map, move and turn the player and fire; without a script the person plays, with one the keys
// only steer the viewer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/core/SceneObject.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/LookController.h"
#include "viewer/Window.h"

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;

void pushKey(SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
}

/// Runs the gameplay scene for `seconds` without a script (the person plays), with `before` called
/// before every frame.
void playInWindow(const Scratch& s, double seconds, Probe::Hook before, Probe::Hook after = nullptr) {
    viewer::ViewOptions vo;
    vo.inspector = false;
    viewer::Viewer v(vo, keymap(), (s.dir / "out").string());
    Probe probe(v, std::move(before), std::move(after));
    app::PlayOptions run;
    run.scene = "GamePlay";
    run.content = kContent;
    run.out = (s.dir / "out").string();
    run.prefs = (s.dir / "prefs.sqlite").string();
    run.fresh = true;
    run.defaultScript = false;
    run.seconds = seconds;
    ASSERT_EQ(app::play(run, &probe), 0);
}

SceneObject* player(Engine& e) { return e.find("Player"); }

float yawOf(Engine& e) {
    SceneObject* cam = e.find("MainCamera");
    LookController* look = cam ? cam->get<LookController>() : nullptr;
    return look ? look->yaw : -1.f;
}

size_t playerShots(Engine& e) {
    const KitJournal* j = KitJournal::of(e);
    size_t n = 0;
    if (j)
        for (const auto& shot : j->shots()) n += shot.faction == KitJournal::kPlayer;
    return n;
}

TEST(ViewerInput, KeysAndTheMouseMoveTurnAndFireThroughTheKeyMap) {
    Scratch s("viewer-input");
    Vec3 before{}, after{};
    float yawBefore = 0, yawAfter = 0;
    size_t shotsBefore = 0, shotsAfter = 0;
    playInWindow(s, 4.5, [&](Engine& e, viewer::Viewer& v) {
        const uint64_t f = e.frameCount();
        const int w = v.window().width(), h = v.window().height();
        if (f == 150) before = player(e)->node().position(), pushKey(SDLK_w, true);  // walk forward for half a second
        if (f == 180) pushKey(SDLK_w, false);
        if (f == 200) after = player(e)->node().position();
        // The right button held lets the mouse steer the view; a move to the right turns it right.
        if (f == 205) pushMouseButton(SDL_BUTTON_RIGHT, true, w / 2, h / 3);
        if (f == 210) yawBefore = yawOf(e), pushMouseMotion(0, 0, 100, 0);
        if (f == 220) yawAfter = yawOf(e);
        // The left button fires while the mouse steers.
        if (f == 225) shotsBefore = playerShots(e), pushMouseButton(SDL_BUTTON_LEFT, true, w / 2, h / 3);
        if (f == 232) pushMouseButton(SDL_BUTTON_LEFT, false, w / 2, h / 3);
        if (f == 236) pushMouseButton(SDL_BUTTON_RIGHT, false, w / 2, h / 3);
        if (f == 240) shotsAfter = playerShots(e);
    });
    EXPECT_GT(after.z - before.z, 0.5f) << "W walks forward (+z, the way the player faces at the start)";
    EXPECT_LT(std::fabs(after.x - before.x), 0.2f);
    // 100 pixels at 0.075 a pixel give the look axis 7.5 for one frame: 7.5 * 4 * 30 / 60 = 15 degrees.
    EXPECT_NEAR(yawAfter - yawBefore, 15.f, 1.f);
    EXPECT_GT(shotsAfter, shotsBefore);
}

TEST(ViewerInput, TheMouseSteersTheViewOnlyOnPurposeAndSaysSo) {
    // A click into the world does nothing (no look, no shot); the right button held looks and the
    // hint says so at the top of the screen; the look key toggles it; a dialogue that pauses play
    // gives the pointer back.
    Scratch s("viewer-mouse-modes");
    struct Seen {
        bool lookAfterClick = true, heldLooks = false, backAfterRelease = false, toggled = false, untoggled = false;
        bool pausedGivesPointer = false;
        size_t shotsBeforeClick = 0, shotsAfterClick = 1;
        std::string heldHint, toggledHint;
        bool hintDark = false, noHintLight = false;
    } seen;
    auto hintPixel = [](viewer::Viewer& v, Engine& e) {
        v.render(e);
        const std::vector<unsigned char> px = v.window().readPixels();
        const int w = v.window().width(), h = v.window().height();
        const int x = w / 2, y = int(float(h) / 36.f * 0.5f);  // inside the hint's strip, above its words
        const unsigned char* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return Color{p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, 1.f};
    };
    playInWindow(
        s, 3.9,
        [&](Engine& e, viewer::Viewer& v) {
            const uint64_t f = e.frameCount();
            const int w = v.window().width(), h = v.window().height();
            if (f == 150) {
                seen.shotsBeforeClick = playerShots(e);
                pushMouseButton(SDL_BUTTON_LEFT, true, w / 2, h / 3), pushMouseButton(SDL_BUTTON_LEFT, false, w / 2, h / 3);
            }
            if (f == 160) pushMouseButton(SDL_BUTTON_RIGHT, true, w / 2, h / 3);
            if (f == 170) pushMouseButton(SDL_BUTTON_RIGHT, false, w / 2, h / 3);
            if (f == 180) pushKey(SDLK_l, true), pushKey(SDLK_l, false);
            if (f == 190) pushKey(SDLK_l, true), pushKey(SDLK_l, false);
            if (f == 200) pushKey(SDLK_l, true), pushKey(SDLK_l, false);
            if (f == 210) e.setTimeScale(0.f);  // as a dialogue does
        },
        [&](Engine& e, viewer::Viewer& v) {
            const uint64_t f = e.frameCount();
            if (f == 155) {
                seen.lookAfterClick = v.pointer().looking();
                seen.shotsAfterClick = playerShots(e);
                {
                    const Color c = hintPixel(v, e);
                    seen.noHintLight = std::max({c.r, c.g, c.b}) > 0.4f;
                }
            }
            if (f == 165) {
                seen.heldLooks = v.pointer().mode() == viewer::MouseMode::LookHeld;
                seen.heldHint = v.pointer().hint();
                const Color c = hintPixel(v, e);
                seen.hintDark = std::max({c.r, c.g, c.b}) < 0.2f;
            }
            if (f == 175) seen.backAfterRelease = !v.pointer().looking();
            if (f == 185) seen.toggled = v.pointer().mode() == viewer::MouseMode::LookToggled, seen.toggledHint = v.pointer().hint();
            if (f == 195) seen.untoggled = !v.pointer().looking();
            if (f == 215) seen.pausedGivesPointer = !v.pointer().looking();
        });
    EXPECT_FALSE(seen.lookAfterClick);
    EXPECT_EQ(seen.shotsAfterClick, seen.shotsBeforeClick);
    EXPECT_TRUE(seen.noHintLight) << "no hint strip while pointing";
    EXPECT_TRUE(seen.heldLooks);
    EXPECT_THAT(seen.heldHint, ::testing::HasSubstr("right button"));
    EXPECT_TRUE(seen.hintDark) << "the hint's strip at the top of the screen";
    EXPECT_TRUE(seen.backAfterRelease);
    EXPECT_TRUE(seen.toggled);
    EXPECT_THAT(seen.toggledHint, ::testing::HasSubstr("Escape"));
    EXPECT_TRUE(seen.untoggled);
    EXPECT_TRUE(seen.pausedGivesPointer);
}

TEST(ViewerInput, WhileAScriptPlaysTheKeysDoNotReachTheGame) {
    Scratch s("viewer-watch");
    viewer::ViewOptions vo;
    vo.inspector = false;
    viewer::Viewer v(vo, keymap(), (s.dir / "out").string());
    Vec3 before{}, after{};
    bool pressed = false, released = false;  // the key went down and up while the script played
    Probe probe(
        v,
        [&](Engine& e, viewer::Viewer&) {
            if (e.frameCount() == 200) before = player(e)->node().position(), pushKey(SDLK_s, true), pressed = true;
            if (e.frameCount() == 260) pushKey(SDLK_s, false), after = player(e)->node().position(), released = true;
        },
        nullptr);
    app::PlayOptions run;
    run.script = kScenarios + "/viewer.json";
    run.content = kContent;
    run.out = (s.dir / "out").string();
    run.prefs = (s.dir / "prefs.sqlite").string();
    run.fresh = true;
    run.defaultScript = false;
    ASSERT_EQ(app::play(run, &probe), 0);
    ASSERT_TRUE(pressed && released) << "the key was never held: the check below would hold whatever the keys do";
    EXPECT_LT(distance(before, after), 0.01f);
}

}  // namespace
