// The screens read as a person reads them: pictures of the shipped scenes at 1920 x 1080, read by
// Tesseract (the `tesseract` command, on a grey copy of the picture), show the words a player needs
// where they belong (the menu's play caption and coin balance, the shop's gun name, price and
// rating labels, the HUD's ammunition, the boss dialogue's question, the failure panel's title and
// reason) and never an object's name; an icon is drawn where its widget lies; the failure panel
// opened while the loading image still shows lies on top of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/core/SceneObject.h"
#include "platform/data/SessionScript.h"
#include "viewer/Window.h"

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;
using ::testing::HasSubstr;

/// A part of a picture (window pixels), written as a grey PNG with a light margin: Tesseract reads
/// grey words on plain ground far better than coloured ones over pictures. White words (over the
/// world, on a coloured face) are read as black ink on white instead.
void writeGrey(const Picture& pic, const fs::path& file, int left, int top, int right, int bottom, bool whiteWords = false) {
    const int margin = 12;
    left = std::max(0, left), top = std::max(0, top), right = std::min(pic.width, right), bottom = std::min(pic.height, bottom);
    const int w = right - left + 2 * margin, h = bottom - top + 2 * margin;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int px = left + x - margin, py = top + y - margin;
            uint32_t l = 255;
            if (px >= left && px < right && py >= top && py < bottom) {
                const Color c = pic.at(px, py);
                const float lum = std::clamp(0.299f * c.r + 0.587f * c.g + 0.114f * c.b, 0.f, 1.f);
                l = whiteWords ? (lum > 0.9f ? 0 : 255) : uint32_t(lum * 255.f);
            }
            *reinterpret_cast<uint32_t*>(data + y * stride + x * 4) = l << 16 | l << 8 | l;
        }
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, file.c_str());
    cairo_surface_destroy(s);
}

/// What Tesseract reads in a PNG, in the page layout `psm` ("6": one block of text, "11": words
/// scattered over the picture).
std::string tesseract(const fs::path& png, const char* psm) {
    const std::string command = "OMP_THREAD_LIMIT=1 tesseract '" + png.string() + "' stdout --psm " + psm + " 2>/dev/null";
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
        if (pclose(p) != 0) ADD_FAILURE() << "tesseract failed on " << png << " (scripts/deps installs tesseract-ocr)";
    }
    return text;
}

std::string withoutSpaces(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
}

/// A picture of the screen with the rectangles of the widgets asked for.
struct Screen {
    Picture picture;
    std::map<std::string, viewer::ShownWidget> widgets;
    fs::path dir;

    /// What a person reads inside the widget at `path` (its frame left out), in dark or white words.
    std::string read(const std::string& path, bool whiteWords = false) const {
        auto it = widgets.find(path);
        if (it == widgets.end()) {
            ADD_FAILURE() << path << " was not on the screen";
            return {};
        }
        const viewer::ShownWidget& w = it->second;
        const fs::path file = dir / (withoutSpaces(path).substr(path.rfind('/') + 1) + ".png");
        const int inset = int(std::min(w.right - w.left, w.bottom - w.top) * 0.08f) + 2;
        writeGrey(picture, file, int(w.left) + inset, int(w.top) + inset, int(w.right) - inset, int(w.bottom) - inset, whiteWords);
        return tesseract(file, "6");
    }
    /// Every word on the whole screen.
    std::string readAll() const {
        const fs::path file = dir / "whole.png";
        writeGrey(picture, file, 0, 0, picture.width, picture.height);
        return tesseract(file, "11");
    }
};

/// Views `scene` for a new player with `steps` as its script and takes the picture of the first
/// frame after which `ready` holds (by default: game time `at`), with the rectangles of `paths`.
Screen shoot(const Scratch& s, const char* name, const char* scene, const std::string& steps, double seconds,
             std::vector<std::string> paths, std::function<bool(Engine&)> ready) {
    Screen shot;
    shot.dir = s.dir / name;
    fs::create_directories(shot.dir);
    const fs::path script = s.dir / (std::string(name) + ".json");
    std::ofstream(script) << R"({"description": "screen", "start": "first-launch", "scene": ")" << scene
                          << R"(", "seconds": )" << seconds << R"(, "steps": [)" << steps << "]}";
    viewer::ViewOptions vo;
    vo.inspector = false;
    vo.width = 1920, vo.height = 1080;
    viewer::Viewer v(vo, keymap(), (s.dir / name / "out").string());
    bool taken = false;
    Probe probe(v, nullptr, [&](Engine& e, viewer::Viewer& view) {
        if (taken || !ready(e)) return;
        taken = true;
        for (const std::string& path : paths)
            if (SceneObject* o = data::findObjectByPath(e, path.c_str()))
                if (const viewer::ShownWidget* w = view.screen().find(*o)) shot.widgets[path] = *w;
        view.render(e);  // the frame as shown, drawn again into the back buffer to be read
        std::string why;
        const fs::path file = shot.dir / "screen.png";
        EXPECT_TRUE(viewer::writePng(file.string(), view.window().readPixels(), view.window().width(), view.window().height(), why))
            << why;
        shot.picture = readPng(file);
    });
    app::PlayOptions run;
    run.content = kContent;
    run.script = script.string();
    run.out = (s.dir / name / "out").string();
    run.prefs = (s.dir / (std::string(name) + ".sqlite")).string();
    run.fresh = true;
    EXPECT_EQ(app::play(run, &probe), 0);
    EXPECT_TRUE(taken) << name << ": the moment never came";
    return shot;
}

std::function<bool(Engine&)> at(double seconds) {
    return [seconds](Engine& e) { return e.gameTime() + 1e-9 >= seconds; };
}

const char* const kObjectNames[] = {"PlayButton", "ActionWeaponButton", "Crosshair", "ShopButton", "FireButton",
                                    "FailedPanel", "BossChallengeDialogue"};

void expectNoObjectNames(const Screen& screen) {
    const std::string all = screen.readAll();
    EXPECT_GT(withoutSpaces(all).size(), 10u) << "the screen's words are read at all";
    for (const char* name : kObjectNames) EXPECT_THAT(all, ::testing::Not(HasSubstr(name)));
}

TEST(ViewerRead, TheMenuAndTheShopSayWhatAPlayerNeeds) {
    Scratch s("viewer-read-menu");
    const Screen menu = shoot(s, "menu", "MainMenu", "", 2.0, {"Canvas/PlayButton", "Canvas/CoinBalance", "Canvas/ShopButton"}, at(1.5));
    EXPECT_THAT(menu.read("Canvas/PlayButton", true), HasSubstr("Play"));
    EXPECT_THAT(menu.read("Canvas/CoinBalance"), HasSubstr("500")) << "a new player's coins";
    EXPECT_THAT(menu.read("Canvas/ShopButton"), HasSubstr("Gun shop"));
    expectNoObjectNames(menu);
    // The shop on its second gun: the revolver, for 300 of the 500 coins.
    const Screen shop = shoot(s, "shop", "MainMenu", R"({"at": 1.0, "press": "Canvas/ShopButton"}, {"at": 1.5, "press": "Canvas/Shop/Next"})",
                              2.5, {"Canvas/Shop/GunName", "Canvas/Shop/Buy/Coins", "Canvas/Shop/Bars", "Canvas/Shop/CoinBalance"}, at(2.2));
    EXPECT_THAT(shop.read("Canvas/Shop/GunName"), HasSubstr("Revolver"));
    EXPECT_THAT(shop.read("Canvas/Shop/Buy/Coins"), HasSubstr("300"));
    const std::string bars = shop.read("Canvas/Shop/Bars");
    for (const char* label : {"Damage", "Fire rate", "Accuracy"}) EXPECT_THAT(bars, HasSubstr(label));
    EXPECT_THAT(shop.read("Canvas/Shop/CoinBalance"), HasSubstr("500"));
    expectNoObjectNames(shop);
}

TEST(ViewerRead, TheHudShowsTheAmmunitionInHandAndTheIconsOfItsControls) {
    Scratch s("viewer-read-hud");
    const Screen hud = shoot(s, "hud", "GamePlay", "", 3.3, {"Canvas/PlayerUI/Ammo", "Canvas/PlayerUI/FireButton"}, at(3.0));
    EXPECT_THAT(withoutSpaces(hud.read("Canvas/PlayerUI/Ammo", true)), HasSubstr("12/24")) << "the pistol's clip and reserve";
    expectNoObjectNames(hud);
    // The fire button shows its icon: orange a fifth of the way up from its middle, where the
    // burst's top point is, and the light disc near its edge.
    ASSERT_TRUE(hud.widgets.count("Canvas/PlayerUI/FireButton"));
    const viewer::ShownWidget fire = hud.widgets.at("Canvas/PlayerUI/FireButton");
    const int cx = int((fire.left + fire.right) / 2), cy = int((fire.top + fire.bottom) / 2), size = int(fire.right - fire.left);
    const Color orange{1, 0.4f, 0.15f, 1};
    EXPECT_TRUE(sameHue(hud.picture.at(cx, cy - size / 5), orange));
    EXPECT_FALSE(sameHue(hud.picture.at(cx - size * 2 / 5, cy), orange));
}

TEST(ViewerRead, TheFailurePanelOpenedUnderTheLoadingImageLiesOnTopAndSaysWhy) {
    // Failed at 1 s, while the loading image of the scene's first 2 s still covers the HUD.
    Scratch s("viewer-read-failed");
    const Screen failed = shoot(s, "failed", "GamePlay",
                                R"({"at": 1.0, "call": {"object": "Canvas", "component": "GameUIController", "method": "GameFailed"}})", 1.5,
                                {"Canvas/FailedPanel", "Canvas/FailedPanel/Restart", "Canvas/FailedPanel/MainMenu"}, [](Engine& e) {
                                    return data::findObjectByPath(e, "Canvas/FailedPanel") && data::findObjectByPath(e, "Canvas/Loading");
                                });
    ASSERT_TRUE(failed.widgets.count("Canvas/FailedPanel"));
    const viewer::ShownWidget panel = failed.widgets.at("Canvas/FailedPanel");
    const Color plate = failed.picture.at(int(panel.left + 30), int((panel.top + panel.bottom) / 2));
    EXPECT_GT(plate.r + plate.g + plate.b, 2.4f) << "the light panel, not the dark loading image";
    const Color outside = failed.picture.at(int(panel.left) - 30, int((panel.top + panel.bottom) / 2));
    EXPECT_LT(outside.r + outside.g + outside.b, 0.6f) << "the loading image around it";
    const std::string words = failed.read("Canvas/FailedPanel");
    EXPECT_THAT(words, HasSubstr("Game over"));
    EXPECT_THAT(words, HasSubstr("You fell")) << "no hit points lost, no boss timer: a fall";
    EXPECT_THAT(failed.read("Canvas/FailedPanel/Restart"), HasSubstr("Try again"));
    EXPECT_THAT(failed.read("Canvas/FailedPanel/MainMenu"), HasSubstr("Main menu"));
}

TEST(ViewerRead, TheBossDialogueAsksItsQuestion) {
    // As in the boss session: a character in the city at 0.5 s, the challenge offered at 23 s.
    Scratch s("viewer-read-boss");
    const Screen boss = shoot(s, "boss", "GamePlay",
                              R"({"at": 0.2, "sdk": {"mediation": {"videoSeconds": 2, "loadSeconds": 0.5}}},
                                 {"at": 0.5, "call": {"object": "GameController", "component": "GameController", "method": "InstantiaeObject", "argument": [2, 0, -30]}})",
                              40, {"Canvas/BossChallengeDialogue"},
                              [](Engine& e) { return data::findObjectByPath(e, "Canvas/BossChallengeDialogue") != nullptr; });
    const std::string words = boss.read("Canvas/BossChallengeDialogue");
    EXPECT_THAT(words, HasSubstr("boss"));
    EXPECT_THAT(words, HasSubstr("time runs out"));
    EXPECT_THAT(words, HasSubstr("Fight"));
}

}  // namespace
