// The viewer: a scripted city session's screenshot shows the buildings and the NPCs as figures in
// their faction colours (head, body and legs where their positions and heights project to); watching a script in the window writes the same
// bytes as playing it headless; a machine without a display server gets one line and exit 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/kit/npc/NpcAgent.h"

using ::testing::HasSubstr;

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;

struct Seen {
    viewer::ViewCamera camera;
    std::vector<viewer::NpcMark> npcs;
    std::vector<viewer::BuildingBox> buildings;
    /// The figure drawn for each NPC (same order as `npcs`), when one was.
    std::vector<std::optional<viewer::CharacterSeen>> figures;
};

/// Whether `seen` is a lit skin tone: red leading green leading blue.
bool skinTone(Color c) { return c.r > c.g && c.g > c.b && c.r - c.b > 0.15f; }

/// Whether `seen` is `wanted`'s hue, in the light or in the shade: the same channel leads, by half
/// again over the others (the ground and the sky are greys with a tint and never lead so far).
bool factionHue(Color seen, Color wanted) {
    auto lead = [](Color c) { return c.r >= c.g && c.r >= c.b ? 0 : c.g >= c.b ? 1 : 2; };
    const float s[3] = {seen.r, seen.g, seen.b};
    const int l = lead(wanted);
    return lead(seen) == l && s[l] > 0.08f && s[l] >= 1.5f * std::max(s[(l + 1) % 3], s[(l + 2) % 3]);
}

TEST(Viewer, ScreenshotShowsBuildingsAndFactionFiguresWhereTheyProject) {
    Scratch s("viewer-shot");
    viewer::ViewOptions vo;
    vo.screenshot = "city.png";
    vo.screenshotAt = 6.5;
    vo.inspector = false;
    viewer::Viewer v(vo, keymap(), (s.dir / "out").string());
    std::optional<Seen> seen;
    Probe probe(v, nullptr, [&](Engine& e, viewer::Viewer& viewer) {
        if (!seen && e.gameTime() + 1e-9 >= vo.screenshotAt) {
            seen = Seen{viewer.camera(), viewer.world().npcs(), viewer.world().buildings(), {}};
            for (const viewer::NpcMark& m : seen->npcs) {
                const auto& all = viewer.world().characters().seen();
                auto f = std::find_if(all.begin(), all.end(), [&](const viewer::CharacterSeen& c) { return c.object.get() == &m.agent->object(); });
                seen->figures.push_back(f == all.end() ? std::nullopt : std::optional(*f));
            }
        }
    });
    app::PlayOptions run;
    run.script = kScenarios + "/viewer.json";
    run.content = kContent;
    run.out = (s.dir / "out").string();
    run.prefs = (s.dir / "prefs.sqlite").string();
    run.fresh = true;
    run.defaultScript = false;
    ASSERT_EQ(app::play(run, &probe), 0);
    ASSERT_TRUE(seen);
    const Picture pic = readPng(s.dir / "out" / "city.png");
    ASSERT_EQ(pic.width, seen->camera.width);
    ASSERT_EQ(pic.height, seen->camera.height);

    // Every NPC of the three factions in view, not hidden by a building or a nearer NPC, is drawn as
    // a figure standing where it is: the body in its faction's colour at chest height, the legs (a
    // darker shade of it) below the middle of its height, and a head at the top, a soldier's face in a
    // skin tone (or a raider's dark mask), a mutant's in its side's colour.
    int checked[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < seen->npcs.size(); ++i) {
        const viewer::NpcMark& npc = seen->npcs[i];
        const auto& fig = seen->figures[i];
        ASSERT_TRUE(fig) << npc.name << " is not drawn";
        const float height = npc.head.y - npc.feet.y;
        // The figure's own points lie where the NPC stands, at the heights of a person.
        const viewer::CharacterPoints& pts = fig->points;
        EXPECT_LT(distance(pts.feet, npc.feet), 0.01f) << npc.name;
        EXPECT_NEAR(pts.chest.y - npc.feet.y, 0.68f * height, 0.12f * height) << npc.name;
        EXPECT_GT(pts.head.y - npc.feet.y, 0.75f * height) << npc.name;  // a mutant stoops
        EXPECT_LT(pts.head.y - npc.feet.y, height) << npc.name;
        for (const Vec3& leg : pts.legs) EXPECT_LT(leg.y - npc.feet.y, 0.5f * height) << npc.name;
        auto p = seen->camera.project(pts.chest);
        if (!p || p->x < 4 || p->y < 4 || p->x >= float(pic.width - 4) || p->y >= float(pic.height - 4)) continue;
        Vec3 o, d;
        seen->camera.ray(*p, o, d);
        const float dist = distance(o, pts.chest);
        bool hidden = false;
        for (const auto& other : seen->npcs)
            if (&other != &npc && distance(o, other.feet) < dist) {
                auto q = seen->camera.project(other.feet + (other.head - other.feet) * 0.5f);
                if (q && std::fabs(q->x - p->x) < 40 && std::fabs(q->y - p->y) < 80) hidden = true;
            }
        if (hidden || dist > 40.f) continue;
        SCOPED_TRACE(npc.name + " at pixel " + std::to_string(int(p->x)) + "," + std::to_string(int(p->y)));
        const Color faction = viewer::factionColour(npc.faction);
        EXPECT_TRUE(factionHue(pic.at(int(p->x), int(p->y)), faction)) << "body";
        for (const Vec3& leg : pts.legs) {
            auto q = seen->camera.project(leg);
            ASSERT_TRUE(q);
            EXPECT_TRUE(factionHue(pic.at(int(q->x), int(q->y)), faction)) << "leg";
        }
        auto h = seen->camera.project(pts.head);
        ASSERT_TRUE(h);
        const Color head = pic.at(int(h->x), int(h->y));
        if (fig->look.build == viewer::CharacterLook::Build::Mutant) EXPECT_TRUE(factionHue(head, faction)) << "head";
        else EXPECT_TRUE(skinTone(head) || std::max({head.r, head.g, head.b}) < 0.3f) << "head: a face or a raider's mask";
        // Between the legs, a little above the ground, the ground shows through: two legs, not a block.
        auto gap = seen->camera.project((pts.legs[0] + pts.legs[1]) * 0.5f - Vec3{0, 0.12f * height, 0});
        ASSERT_TRUE(gap);
        EXPECT_FALSE(factionHue(pic.at(int(gap->x), int(gap->y)), faction)) << "between the legs";
        if (npc.faction >= 1 && npc.faction <= 3) ++checked[npc.faction];
    }
    EXPECT_GE(checked[1], 1);
    EXPECT_GE(checked[2], 1);
    EXPECT_GE(checked[3], 1);

    // The tower and the offices stand behind them where their fronts project to: a wall or a window,
    // not the sky.
    int buildings = 0;
    for (const auto& b : seen->buildings) {
        if (b.name != "Tower" && b.name != "Offices") continue;
        const Vec3 front = b.center - Vec3{0, b.center.y - 15.f, b.halfSize.z};  // 15 m up the face towards the player
        auto p = seen->camera.project(front);
        ASSERT_TRUE(p) << b.name;
        ASSERT_TRUE(p->x >= 0 && p->y >= 0 && p->x < float(pic.width) && p->y < float(pic.height)) << b.name;
        EXPECT_FALSE(skyLike(pic.at(int(p->x), int(p->y)))) << b.name;
        ++buildings;
    }
    EXPECT_EQ(buildings, 2);
    // And the sky is the sky: the top centre of the picture.
    EXPECT_TRUE(skyLike(pic.at(pic.width / 2, 2)));
}

TEST(Viewer, WatchingAScriptWritesTheSameBytesAsPlayingItHeadless) {
    Scratch s("viewer-same");
    auto args = [&](const std::string& name) {
        return " --content " + kContent + " --script " + kScenarios + "/viewer.json --fresh --prefs " +
               (s.dir / (name + ".sqlite")).string() + " --out " + (s.dir / name).string();
    };
    const apptest::Result played = apptest::run("play" + args("played"), s.dir);
    ASSERT_EQ(played.status, 0) << played.err;
    const apptest::Result viewed = apptest::run("view --inspector --screenshot end.png --screenshot-at 7" + args("viewed"), s.dir);
    ASSERT_EQ(viewed.status, 0) << viewed.err;
    // Every output of the headless run, byte for byte; beside them only the screenshot and the
    // viewer's timing record.
    std::set<std::string> playedFiles, viewedFiles;
    for (const auto& f : fs::directory_iterator(s.dir / "played")) playedFiles.insert(f.path().filename().string());
    for (const auto& f : fs::directory_iterator(s.dir / "viewed")) viewedFiles.insert(f.path().filename().string());
    EXPECT_TRUE(playedFiles.count("summary.json") && playedFiles.count("log.txt"));
    for (const std::string& f : playedFiles) {
        SCOPED_TRACE(f);
        EXPECT_EQ(apptest::slurp(s.dir / "played" / f), apptest::slurp(s.dir / "viewed" / f));
    }
    std::set<std::string> extra;
    std::set_difference(viewedFiles.begin(), viewedFiles.end(), playedFiles.begin(), playedFiles.end(), std::inserter(extra, extra.end()));
    EXPECT_EQ(extra, (std::set<std::string>{"end.png", viewer::Viewer::kTimingFile}));

    // The timing record: every frame of the run, the drawing's share of a frame's work.
    const auto summary = nlohmann::json::parse(apptest::slurp(s.dir / "played" / "summary.json"));
    const auto timing = nlohmann::json::parse(apptest::slurp(s.dir / "viewed" / viewer::Viewer::kTimingFile));
    EXPECT_EQ(timing["frames"], summary["frames"]);
    EXPECT_GT(timing["framesPerSecond"].get<double>(), 0.0);
    EXPECT_EQ(timing["window"]["width"], 1280);
    EXPECT_FALSE(timing["renderer"].get<std::string>().empty());
    const auto& ms = timing["msPerFrame"];
    const double phases = ms["drawing"].get<double>() + ms["behaviours"].get<double>() + ms["routines"].get<double>() +
                          ms["physics"].get<double>() + ms["navigation"].get<double>() + ms["other"].get<double>();
    EXPECT_GT(ms["drawing"].get<double>(), 0.0);
    EXPECT_NEAR(ms["work"].get<double>(), phases, 0.01);
    const double share = timing["drawingShare"].get<double>();
    EXPECT_GT(share, 0.0);
    EXPECT_LE(share, 1.0);
    EXPECT_NEAR(share, ms["drawing"].get<double>() / ms["work"].get<double>(), 0.01);
    const auto& spread = timing["workMs"];
    EXPECT_LE(spread["median"].get<double>(), spread["p95"].get<double>());
    EXPECT_LE(spread["p95"].get<double>(), spread["max"].get<double>());
    // And the same figures under the printed summary.
    EXPECT_THAT(viewed.out, HasSubstr("drawing"));
    EXPECT_THAT(viewed.out, ::testing::ContainsRegex("view +[0-9]+ frames"));
}

TEST(Viewer, WithoutADisplayServerOneLineAndExitTwo) {
    Scratch s("viewer-nodisplay");
    struct Case {
        const char* env;
        const char* says;
    };
    for (const Case& c : {Case{"-u DISPLAY -u WAYLAND_DISPLAY", "no display server"},
                          // a display named where no server listens: no window that nobody sees
                          Case{"-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:4242", "cannot open the display"},
                          Case{"-u DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER WAYLAND_DISPLAY=wayland-7", "no display server"}}) {
        SCOPED_TRACE(c.env);
        const std::string out = (s.dir / "out").string();
        const std::string cmd = std::string("env ") + c.env + " " + VM_VELLOMARK_BIN + " view --content " + kContent + " --script " +
                                kScenarios + "/viewer.json --fresh --prefs " + (s.dir / "p.sqlite").string() + " --out " + out +
                                " >" + (s.dir / "o.txt").string() + " 2>" + (s.dir / "e.txt").string();
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 2);
        const std::string err = apptest::slurp(s.dir / "e.txt");
        EXPECT_THAT(err, HasSubstr(c.says));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(out)) << "nothing is written";
    }
}

TEST(Viewer, BadScreenshotNamesAndKeyMapsAreRefusedBeforeAnythingRuns) {
    Scratch s("viewer-bad");
    struct Case {
        std::string args, says;
    };
    const std::string badMap = s.write("bad.json", R"({"keys": [{"key": "NoSuchKey", "button": "Fire"}]})").string();
    const std::string axisAndButton = s.write("both.json", R"({"keys": [{"key": "W", "axis": "Vertical", "value": 1, "button": "Fire"}]})").string();
    const std::string farAxis = s.write("far.json", R"({"keys": [{"key": "W", "axis": "Vertical", "value": 3}]})").string();
    const std::string action = s.write("action.json", R"({"viewer": {"F1": "fly away"}})").string();
    for (const Case& c : std::vector<Case>{
             {"--screenshot ../up.png", "--screenshot ../up.png: leaves the --out folder"},
             {"--screenshot shot.jpg", "--screenshot shot.jpg: expected a path ending in .png inside the --out folder"},
             {"--keymap " + badMap, "keys[0]: key: no key named 'NoSuchKey'"},
             {"--keymap " + axisAndButton, "keys[0]: give either \"axis\""},
             {"--keymap " + farAxis, "keys[0]: value: expected a number from -1 to 1"},
             {"--keymap " + action, "viewer: F1: expected one of"},
             {"--keymap " + (s.dir / "missing.json").string(), "missing.json"},
         }) {
        SCOPED_TRACE(c.args);
        const std::string out = (s.dir / "out").string();
        const apptest::Result r = apptest::run("view --content " + kContent + " --fresh --prefs " + (s.dir / "p.sqlite").string() +
                                                   " --out " + out + " " + c.args,
                                               s.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(Viewer, AScreenshotIsWrittenAsEveryOutputIsOrTheRunFails) {
    Scratch s("viewer-shot-fails");
    const fs::path out = s.dir / "out";
    auto view = [&](const std::string& args) {
        return apptest::run("view --content " + kContent + " --scene MainMenu --seconds 1 --fresh --prefs " +
                                (s.dir / "p.sqlite").string() + " --out " + out.string() + " " + args,
                            s.dir);
    };
    // A link planted at its name: refused before anything runs, and what it points at is untouched.
    fs::create_directories(out);
    const fs::path precious = s.write("precious.png", "keep me");
    fs::create_symlink(precious, out / "shot.png");
    apptest::Result linked = view("--screenshot shot.png");
    EXPECT_EQ(linked.status, 2) << linked.err;
    EXPECT_THAT(linked.err, HasSubstr("--screenshot shot.png: is a symbolic link"));
    EXPECT_EQ(apptest::slurp(precious), "keep me");
    fs::remove(out / "shot.png");
    // A picture that cannot be written, or that the run ends before: exit 3, after the outputs.
    fs::create_directories(out / "taken.png");  // a folder where the file would go
    apptest::Result unwritable = view("--screenshot taken.png --screenshot-at 0.5");
    EXPECT_EQ(unwritable.status, 3) << unwritable.err;
    EXPECT_THAT(unwritable.err, HasSubstr("--screenshot taken.png: cannot write"));
    EXPECT_TRUE(fs::exists(out / "summary.json"));
    apptest::Result late = view("--screenshot late.png --screenshot-at 5");
    EXPECT_EQ(late.status, 3) << late.err;
    EXPECT_THAT(late.err, HasSubstr("--screenshot late.png: the run ended at game time"));
    EXPECT_FALSE(fs::exists(out / "late.png"));
    // A relative path inside the folder: its subfolders are made.
    apptest::Result nested = view("--screenshot shots/menu.v1.png --screenshot-at 0.5");
    EXPECT_EQ(nested.status, 0) << nested.err;
    EXPECT_EQ(apptest::slurp(out / "shots" / "menu.v1.png").substr(0, 4), "\x89PNG");
}

TEST(Viewer, AScreenshotStepTakesThePictureAtItsMomentAndAMissingOneFailsTheRun) {
    // The shop opened, then play paused: game time stands still, the script's time goes on, so the
    // step's picture is taken while --screenshot-at's game time is never reached. A step past the
    // end of the run is not taken either: both fail the run with status 3, each with its line. A
    // headless run of the same script writes no picture and passes.
    Scratch s("viewer-shot-step");
    const fs::path script = s.write("shots.json", R"({"start": "first-launch", "scene": "MainMenu", "steps": [
        {"at": 1, "press": "Canvas/ShopButton"},
        {"timeScale": 0},
        {"at": 1.5, "screenshot": "paused.png"},
        {"at": 30, "screenshot": "late.png"}]})");
    auto args = [&](const std::string& name) {
        return " --content " + kContent + " --script " + script.string() + " --seconds 2 --fresh --prefs " +
               (s.dir / (name + ".sqlite")).string() + " --out " + (s.dir / name).string();
    };
    const apptest::Result played = apptest::run("play" + args("played"), s.dir);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_FALSE(fs::exists(s.dir / "played" / "paused.png"));
    const apptest::Result viewed =
        apptest::run("view --unpaced --mute --screenshot never.png --screenshot-at 1.5" + args("viewed"), s.dir);
    EXPECT_EQ(viewed.status, 3) << viewed.err;
    EXPECT_THAT(viewed.err, HasSubstr("step 4 (screenshot) late.png: the run ended at 2.000 s, before the step's 30.000 s; no screenshot"));
    EXPECT_THAT(viewed.err, HasSubstr("--screenshot never.png: the run ended at game time 1.0"));
    const Picture pic = readPng(s.dir / "viewed" / "paused.png");
    EXPECT_EQ(pic.width, 1280);
    EXPECT_EQ(pic.height, 720);
    EXPECT_FALSE(fs::exists(s.dir / "viewed" / "late.png"));
    EXPECT_FALSE(fs::exists(s.dir / "viewed" / "never.png"));
    // The run's own outputs are still the headless run's.
    for (const char* f : {"log.txt", "summary.json", "sdk.jsonl", "events.jsonl"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(apptest::slurp(s.dir / "played" / f), apptest::slurp(s.dir / "viewed" / f));
    }
}

}  // namespace

namespace vm {
namespace {

TEST(Viewer, AScreenshotAtARealTimeIsTakenWhileTheGameIsPaused) {
    Scratch s("viewer-shot-real");
    const fs::path out = s.dir / "out";
    const std::string paused = s.write("paused.json", R"({"seconds": 2, "steps": [{"at": 0.5, "timeScale": 0}]})").string();
    auto view = [&](const std::string& args) {
        return apptest::run("view --content " + kContent + " --scene MainMenu --script " + paused + " --out " + out.string() +
                                " --screenshot shot.png " + args,
                            s.dir);
    };
    // Game time stands at 0.5 s from then on: a picture at game time 1 s never comes.
    const apptest::Result byGame = view("--screenshot-at 1");
    EXPECT_EQ(byGame.status, 3) << byGame.err;
    EXPECT_THAT(byGame.err, HasSubstr("--screenshot shot.png: the run ended at game time 0.500 s, before 1.000 s"));
    // Real time runs on.
    const apptest::Result byReal = view("--screenshot-at-real 1");
    EXPECT_EQ(byReal.status, 0) << byReal.err;
    EXPECT_EQ(apptest::slurp(out / "shot.png").substr(0, 4), "\x89PNG");
    const apptest::Result late = view("--screenshot-at-real 3");
    EXPECT_EQ(late.status, 3) << late.err;
    EXPECT_THAT(late.err, HasSubstr("the run ended at real time 2.000 s, before 3.000 s"));
}

}  // namespace
}  // namespace vm
