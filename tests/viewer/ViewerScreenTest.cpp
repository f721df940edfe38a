// The screen in the window: the gameplay HUD's buttons lie at their anchored rectangles, scaled to
// the window, and show there; a click inside a button's rectangle presses it (as a script's press
// does) and one just outside does not; a held virtual button and a dragged stick feed the input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/core/SceneObject.h"
#include "platform/data/SessionScript.h"
#include "platform/input/Input.h"
#include "platform/input/Joystick.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "frontend/_GunSelection.h"
#include "viewer/Window.h"

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;

/// The shown widget at `path`, or a failure naming what is missing.
const viewer::ShownWidget* shownAt(Engine& e, viewer::Viewer& v, const char* path) {
    SceneObject* o = data::findObjectByPath(e, path);
    if (!o) {
        ADD_FAILURE() << "no active " << path;
        return nullptr;
    }
    const viewer::ShownWidget* w = v.screen().find(*o);
    if (!w) ADD_FAILURE() << path << " is not shown";
    return w;
}

void pushClick(bool down, int x, int y) { pushMouseButton(SDL_BUTTON_LEFT, down, x, y); }

/// Runs `scene` for a new player without a script for `seconds`, `before` called before every frame.
void runScene(const Scratch& s, const char* scene, double seconds, const viewer::ViewOptions& vo, Probe::Hook before,
              Probe::Hook after = nullptr) {
    viewer::Viewer v(vo, keymap(), (s.dir / "out").string());
    Probe probe(v, std::move(before), std::move(after));
    app::PlayOptions run;
    run.scene = scene;
    run.content = kContent;
    run.out = (s.dir / "out").string();
    run.prefs = (s.dir / "prefs.sqlite").string();
    run.fresh = true;
    run.defaultScript = false;
    run.seconds = seconds;
    ASSERT_EQ(app::play(run, &probe), 0);
}

void runGameplay(const Scratch& s, double seconds, const viewer::ViewOptions& vo, Probe::Hook before, Probe::Hook after = nullptr) {
    runScene(s, "GamePlay", seconds, vo, std::move(before), std::move(after));
}

const char* const kHudButtons[] = {"Canvas/PlayerUI/ActionWeaponButton", "Canvas/PlayerUI/LaserWeaponButton",
                                   "Canvas/PlayerUI/SpawnGunButton",     "Canvas/PlayerUI/ReviveGunButton",
                                   "Canvas/PlayerUI/InjectorButton",     "Canvas/PlayerUI/CharacterButton",
                                   "Canvas/PlayerUI/FireButton",         "Canvas/PlayerUI/FlyButton"};

TEST(ViewerScreen, HudButtonsLieAtTheirRectanglesScaledToTheWindow) {
    Scratch s("viewer-hud");
    viewer::ViewOptions vo;
    vo.inspector = false;
    vo.screenshot = "hud.png";
    vo.screenshotAt = 3.0;
    vo.width = 1600, vo.height = 900;  // 900 / 1080 of the reference screen, and wider than it
    int checked = 0;
    std::vector<std::pair<std::string, viewer::ShownWidget>> shown;
    runGameplay(s, 3.2, vo, nullptr, [&](Engine& e, viewer::Viewer& v) {
        if (!shown.empty() || e.gameTime() + 1e-9 < vo.screenshotAt) return;
        const float scale = float(v.window().height()) / ScreenRect::kReferenceHeight;
        const ScreenBox screen{0, 0, float(v.window().width()) / scale, ScreenRect::kReferenceHeight};
        for (const char* path : kHudButtons) {
            SCOPED_TRACE(path);
            SceneObject* o = data::findObjectByPath(e, path);
            ASSERT_TRUE(o);
            auto box = screenBoxOf(*o, screen);
            ASSERT_TRUE(box) << "every HUD button has a rectangle";
            const viewer::ShownWidget* w = v.screen().find(*o);
            ASSERT_TRUE(w);
            EXPECT_NEAR(w->left, box->left * scale, 0.5f);
            EXPECT_NEAR(w->right, box->right * scale, 0.5f);
            EXPECT_NEAR(w->top, float(v.window().height()) - box->top * scale, 0.5f);
            EXPECT_NEAR(w->bottom, float(v.window().height()) - box->bottom * scale, 0.5f);
            EXPECT_TRUE(w->touchable);
            shown.emplace_back(path, *w);
            ++checked;
        }
    });
    EXPECT_EQ(checked, int(std::size(kHudButtons)));
    // In the picture: the action weapon button's green face fills its rectangle (its icon is in the
    // middle and its caption at the bottom, so look near the left edge), and just outside it the
    // world shows.
    const Picture pic = readPng(s.dir / "out" / "hud.png");
    ASSERT_EQ(pic.width, 1600);
    for (const auto& [path, w] : shown) {
        if (path != std::string("Canvas/PlayerUI/ActionWeaponButton")) continue;
        const int x = int(w.left + (w.right - w.left) * 0.1f), y = int(w.top + (w.bottom - w.top) * 0.45f);
        EXPECT_TRUE(sameHue(pic.at(x, y), Color{0, 1, 0, 1}));
        EXPECT_FALSE(sameHue(pic.at(int(w.left) - 6, y), Color{0, 1, 0, 1}));
    }
}

TEST(ViewerScreen, AClickInsideAButtonPressesItAndOneOutsideDoesNot) {
    Scratch s("viewer-click");
    viewer::ViewOptions vo;
    vo.inspector = false;
    bool openedByOutside = true, lookedByOutside = true, openedByInside = false, closedByClose = false;
    viewer::ShownWidget button, close;
    runGameplay(s, 4.0, vo, [&](Engine& e, viewer::Viewer& v) {
        const uint64_t f = e.frameCount();
        SceneObject* window = data::findObjectByPath(e, "Canvas/CharacterWindow", true);
        if (!window) return;
        if (f == 150) {
            const viewer::ShownWidget* b = shownAt(e, v, "Canvas/PlayerUI/CharacterButton");
            if (!b) return;
            button = *b;
            // Just past its right edge: no press.
            pushClick(true, int(button.right) + 3, int((button.top + button.bottom) / 2));
            pushClick(false, int(button.right) + 3, int((button.top + button.bottom) / 2));
        }
        if (f == 155) {
            openedByOutside = window->activeSelf();
            lookedByOutside = v.pointer().looking();  // a click beside a button never steers the view
        }
        if (f == 160) {
            const int x = int((button.left + button.right) / 2), y = int((button.top + button.bottom) / 2);
            pushClick(true, x, y), pushClick(false, x, y);
        }
        if (f == 165) openedByInside = window->activeSelf();
        // The window's close button lies over the HUD now: a click on it closes the window.
        if (f == 170) {
            const viewer::ShownWidget* c = shownAt(e, v, "Canvas/CharacterWindow/Close");
            if (!c) return;
            close = *c;
            const int x = int((close.left + close.right) / 2), y = int((close.top + close.bottom) / 2);
            pushClick(true, x, y), pushClick(false, x, y);
        }
        if (f == 175) closedByClose = !window->activeSelf();
    });
    EXPECT_FALSE(openedByOutside);
    EXPECT_FALSE(lookedByOutside);
    EXPECT_TRUE(openedByInside);
    EXPECT_TRUE(closedByClose);
}

/// Clicks the middle of the shown widget at `path`; false (and a failure) when it is not shown.
bool clickAt(Engine& e, viewer::Viewer& v, const char* path) {
    const viewer::ShownWidget* w = shownAt(e, v, path);
    if (!w) return false;
    const int x = int((w->left + w->right) / 2), y = int((w->top + w->bottom) / 2);
    pushClick(true, x, y), pushClick(false, x, y);
    return true;
}

TEST(ViewerScreen, TheMenuIsPlayedByMouseAtItsRectangles) {
    // A new player in the menu, by mouse only: the shop button opens the shop (the tutorial's hand
    // moves on to the next button), next shows the second gun, a click on the shop's backdrop where
    // the menu's play button lies under it does nothing, and back leaves the shop.
    Scratch s("viewer-menu");
    viewer::ViewOptions vo;
    vo.inspector = false;
    bool shopOpened = false, handMoved = false, nextShown = false, playBlocked = false, backClosed = false;
    int counterAfterNext = -1;
    viewer::ShownWidget play;
    runScene(s, "MainMenu", 2.0, vo, [&](Engine& e, viewer::Viewer& view) {
        const uint64_t f = e.frameCount();
        SceneObject* shop = data::findObjectByPath(e, "Canvas/Shop", true);
        if (f == 60) {
            if (const viewer::ShownWidget* p = shownAt(e, view, "Canvas/PlayButton")) play = *p;
            clickAt(e, view, "Canvas/ShopButton");
        }
        if (f == 70) {
            shopOpened = shop && shop->activeSelf() && data::findObjectByPath(e, "GunStand/gun0");
            SceneObject* hand = data::findObjectByPath(e, "Canvas/Tutorial/Hand1");
            const viewer::ShownWidget* next = shownAt(e, view, "Canvas/Shop/Next");
            const viewer::ShownWidget* shown = hand ? view.screen().find(*hand) : nullptr;
            // The hand lies just under the button it points at.
            handMoved = next && shown && std::abs((shown->left + shown->right) - (next->left + next->right)) < 2.f &&
                        shown->top >= next->bottom - 1.f && shown->top - next->bottom < 40.f;
            clickAt(e, view, "Canvas/Shop/Next");
        }
        if (f == 80) {
            counterAfterNext = data::findObjectByPath(e, "Canvas/Shop")->get<_GunSelection>()->gunCounter;
            nextShown = data::findObjectByPath(e, "GunStand/gun11") && !data::findObjectByPath(e, "GunStand/gun0");
            const int x = int((play.left + play.right) / 2), y = int((play.top + play.bottom) / 2);
            pushClick(true, x, y), pushClick(false, x, y);
        }
        if (f == 90) {
            playBlocked = e.activeScene().name() == "MainMenu" && shop->activeSelf();
            clickAt(e, view, "Canvas/Shop/Back");
        }
        if (f == 110) backClosed = e.activeScene().name() == "MainMenu" && !data::findObjectByPath(e, "Canvas/Shop");
    });
    EXPECT_TRUE(shopOpened);
    EXPECT_TRUE(handMoved);
    EXPECT_EQ(counterAfterNext, 1);
    EXPECT_TRUE(nextShown);
    EXPECT_TRUE(playBlocked);
    EXPECT_TRUE(backClosed);
}

TEST(ViewerScreen, TheMouseHoldsVirtualButtonsAndDragsSticks) {
    Scratch s("viewer-sticks");
    viewer::ViewOptions vo;
    vo.inspector = false;
    bool fireHeld = false, fireLetGo = false;
    float forward = 0.f, after = 1.f;
    runGameplay(s, 3.5, vo, [&](Engine& e, viewer::Viewer& v) {
        const uint64_t f = e.frameCount();
        Input* in = e.service<Input>();
        if (f == 150) {
            const viewer::ShownWidget* w = shownAt(e, v, "Canvas/PlayerUI/FireButton");
            if (!w) return;
            pushClick(true, int((w->left + w->right) / 2), int((w->top + w->bottom) / 2));
        }
        if (f == 153) fireHeld = in->button("Fire");
        if (f == 155) pushClick(false, 0, 0);
        if (f == 158) fireLetGo = !in->button("Fire");
        if (f == 160) {
            // Down in the stick's middle, then up to its top edge: full forward.
            const viewer::ShownWidget* w = shownAt(e, v, "Canvas/PlayerUI/MoveStick");
            if (!w) return;
            const int x = int((w->left + w->right) / 2), y = int((w->top + w->bottom) / 2);
            pushClick(true, x, y);
            pushMouseMotion(x, int(w->top), 0, 0);
        }
        if (f == 163) forward = in->axis("Vertical");
        if (f == 165) pushClick(false, 0, 0);
        if (f == 168) after = in->axis("Vertical");
    });
    EXPECT_TRUE(fireHeld);
    EXPECT_TRUE(fireLetGo);
    EXPECT_NEAR(forward, 1.f, 0.05f);
    EXPECT_EQ(after, 0.f);
}

}  // namespace
