// The person's input: synthetic key and mouse events, through the window's event queue and the key
// map, move and turn the player and fire; without a script the person plays, with one the keys
// only steer the viewer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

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
void playInWindow(const Scratch& s, double seconds, Probe::Hook before) {
    viewer::ViewOptions vo;
    vo.inspector = false;
    viewer::Viewer v(vo, keymap(), (s.dir / "out").string());
    Probe probe(v, std::move(before), nullptr);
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
        // A click into the world (above the reticle, clear of the widgets) lets the mouse steer the
        // view; a move to the right turns it right.
        if (f == 205) pushMouseButton(SDL_BUTTON_LEFT, true, w / 2, h / 3), pushMouseButton(SDL_BUTTON_LEFT, false, w / 2, h / 3);
        if (f == 210) yawBefore = yawOf(e), pushMouseMotion(0, 0, 100, 0);
        if (f == 220) yawAfter = yawOf(e);
        // The left button fires while the mouse steers.
        if (f == 225) shotsBefore = playerShots(e), pushMouseButton(SDL_BUTTON_LEFT, true, w / 2, h / 3);
        if (f == 232) pushMouseButton(SDL_BUTTON_LEFT, false, w / 2, h / 3);
        if (f == 240) shotsAfter = playerShots(e);
    });
    EXPECT_GT(after.z - before.z, 0.5f) << "W walks forward (+z, the way the player faces at the start)";
    EXPECT_LT(std::fabs(after.x - before.x), 0.2f);
    // 100 pixels at 0.075 a pixel give the look axis 7.5 for one frame: 7.5 * 4 * 30 / 60 = 15 degrees.
    EXPECT_NEAR(yawAfter - yawBefore, 15.f, 1.f);
    EXPECT_GT(shotsAfter, shotsBefore);
}

TEST(ViewerInput, WhileAScriptPlaysTheKeysDoNotReachTheGame) {
    Scratch s("viewer-watch");
    viewer::ViewOptions vo;
    vo.inspector = false;
    viewer::Viewer v(vo, keymap(), (s.dir / "out").string());
    Vec3 before{}, after{};
    Probe probe(
        v,
        [&](Engine& e, viewer::Viewer&) {
            if (e.frameCount() == 200) before = player(e)->node().position(), pushKey(SDLK_s, true);
            if (e.frameCount() == 260) pushKey(SDLK_s, false), after = player(e)->node().position();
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
    EXPECT_LT(distance(before, after), 0.01f);
}

}  // namespace
