// The viewer's drawing: 1,000 NPC capsules (instanced: one draw call for all of them) with a city of
// 100 buildings and the ground, drawn into a 1280 x 720 window by Mesa's software renderer; 252 and
// 1,000 animated character figures built and drawn the same way; a world gathered from an engine's
// scene objects each frame as the viewer does; and the shipped places (the arena in the middle of
// its fight, the city, the landscape and the forest of the gameplay scene) drawn from their main
// camera with and without shadows. Each iteration is one whole frame of drawing, waited for to the
// end (glFinish), in wall time. Goal: at most 16.7 ms, one frame at 60 Hz. Needs a display: run it
// under xvfb-run. And the sound mix's audio callback.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/data/Content.h"
#include "platform/data/EngineSetup.h"
#include "platform/input/Input.h"
#include "platform/prefs/PrefStore.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/Collider.h"
#include "platform/data/SoundData.h"
#include "viewer/AudioMix.h"
#include "viewer/Gl.h"
#include "viewer/CharacterModel.h"
#include "viewer/Characters.h"
#include "viewer/Renderer.h"
#include "viewer/Window.h"
#include "viewer/WorldScene.h"
#include "viewer/Icons.h"
#include "viewer/ScreenView.h"
#include "platform/data/Content.h"
#include "platform/data/EngineSetup.h"
#include "platform/prefs/PrefStore.h"
#include <imgui.h>

namespace {

using namespace vm;
using namespace vm::viewer;

constexpr int kWidth = 1280, kHeight = 720;

/// One window and renderer for every benchmark.
struct Gl {
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
    std::string why;
    Gl() {
        window = Window::open("bench", kWidth, kHeight, why);
        if (window) renderer = std::make_unique<Renderer>();
    }
    ~Gl() {
        renderer.reset();
        window.reset();
    }
};

Gl& gl() {
    static Gl g;
    return g;
}

/// Where NPC `i` stands: rows of 40, 3 m apart, in the streets before the buildings.
Vec3 npcAt(int i) {
    const int perRow = 40;
    return {float(i % perRow) * 3.f - 60.f, 0.f, float(i / perRow) * 3.f - 40.f};
}

std::vector<Solid> city(int npcs) {
    std::vector<Solid> out;
    Solid ground;
    ground.model = Mat4::trs({0, -0.5f, 0}, Quat{}, {200, 1, 200});
    ground.color = kGroundColour;
    out.push_back(ground);
    for (int i = 0; i < 100; ++i) {
        Solid b;
        const float h = 6.f + float((i * 37) % 30);
        b.model = Mat4::trs({float(i % 10) * 20.f - 90.f, h * 0.5f, float(i / 10) * 20.f - 90.f + 100.f}, Quat{}, {10, h, 10});
        b.color = kBuildingColour;
        out.push_back(b);
    }
    for (int i = 0; i < npcs; ++i) {
        Solid c;
        c.mesh = Solid::Mesh::Capsule;
        c.radius = 0.45f;
        c.halfLength = 0.5f;
        c.model = Mat4::trs(npcAt(i) + Vec3{0, 0.95f, 0}, Quat::euler(0, float(i * 17 % 360), 0), Vec3::one());
        c.color = factionColour(1 + i % 3);
        out.push_back(c);
    }
    return out;
}

ViewCamera aboveTheCrowd() {
    ViewCamera c;
    c.width = kWidth, c.height = kHeight;
    c.position = {0, 45, -95};
    c.rotation = Quat::euler(35, 0, 0);  // looking down over the crowd and the city behind it
    return c;
}

void BM_Draw1000NpcCapsules(benchmark::State& state) {
    Gl& g = gl();
    if (!g.window) {
        state.SkipWithError(g.why.c_str());
        return;
    }
    const std::vector<Solid> solids = city(int(state.range(0)));
    const std::vector<Line> lines;
    const ViewCamera cam = aboveTheCrowd();
    for (auto _ : state) {
        g.renderer->draw(cam, solids, lines);
        glFinish();
    }
    state.counters["draw_calls"] = g.renderer->drawCalls();
}
BENCHMARK(BM_Draw1000NpcCapsules)->Arg(0)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

/// Animated characters as the viewer draws them now, beside the capsules above: every frame each
/// figure is built afresh from its look and pose (a third of them mutants, the rest soldiers with
/// rifles; walking with the stride moving on, a quarter aiming, some firing with a muzzle flash),
/// those small on the screen in the coarse figure, then drawn with the city, each frame waited for
/// to its end. The figures' building is part of the time.
void BM_DrawAnimatedFigures(benchmark::State& state) {
    Gl& g = gl();
    if (!g.window) {
        state.SkipWithError(g.why.c_str());
        return;
    }
    const int n = int(state.range(0));
    const std::vector<Solid> places = city(0);
    const std::vector<Line> lines;
    const ViewCamera cam = aboveTheCrowd();
    std::vector<CharacterLook> looks(3);
    for (int f = 0; f < 3; ++f) {
        looks[size_t(f)].uniform = factionColour(f + 1);
        looks[size_t(f)].height = f == 2 ? 2.4f : 1.85f;
        if (f == 2) looks[size_t(f)].build = CharacterLook::Build::Mutant, looks[size_t(f)].bulk = 1.2f;
        else looks[size_t(f)].gun = {GunShape::Kind::Rifle, 0.7f, {}}, looks[size_t(f)].headgear = CharacterLook::Headgear::Helmet;
    }
    std::vector<Solid> solids;
    double t = 0.0;
    size_t parts = 0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        solids = places;
        for (int i = 0; i < n; ++i) {
            const CharacterLook& look = looks[size_t(i % 3)];
            CharacterPose pose;
            pose.time = float(t) + float(i);
            pose.gait = (i % 5 == 0) ? 0.f : 1.f;
            pose.run = (i % 2) ? 1.f : 0.f;
            pose.stride = float(t) * 6.f + float(i);
            pose.aiming = i % 4 == 0;
            pose.sinceShot = std::fmod(float(t) + float(i) * 0.37f, 0.5f);
            const float tall = Characters::pixelsTall(cam, npcAt(i), look.height);
            pose.coarse = tall < Characters::kCoarsePixels, pose.tiny = tall < Characters::kTinyPixels;
            addCharacter(look, pose, Mat4::trs(npcAt(i), Quat::euler(0, float(i * 17 % 360), 0), Vec3::one()), solids);
        }
        parts = solids.size() - places.size();
        g.renderer->draw(cam, solids, lines);
        glFinish();
    }
    state.counters["parts"] = double(parts);
    state.counters["draw_calls"] = g.renderer->drawCalls();
}
BENCHMARK(BM_DrawAnimatedFigures)->Arg(252)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

/// The viewer's whole drawing of a frame: gathered from 1,000 capsule colliders tagged as flesh
/// (drawn as the forest's animals) and the city's buildings on an engine, then drawn and shown in the
/// window.
void BM_GatherDrawAndShow1000Npcs(benchmark::State& state) {
    Gl& g = gl();
    if (!g.window) {
        state.SkipWithError(g.why.c_str());
        return;
    }
    Engine engine;
    SceneObject& ground = engine.create("Ground");
    ground.setTag("Ground");
    ground.node().setPosition({0, -0.5f, 0});
    ground.add<BoxCollider>()->size = {200, 1, 200};
    for (int i = 0; i < 100; ++i) {
        SceneObject& b = engine.create("Building");
        b.setTag("building");
        const float h = 6.f + float((i * 37) % 30);
        b.node().setPosition({float(i % 10) * 20.f - 90.f, h * 0.5f, float(i / 10) * 20.f - 90.f + 100.f});
        b.add<BoxCollider>()->size = {10, h, 10};
    }
    const int n = int(state.range(0));
    for (int i = 0; i < n; ++i) {
        SceneObject& npc = engine.create("Npc");
        npc.setTag("Flesh");
        npc.node().setPosition(npcAt(i));
        CapsuleCollider* c = npc.add<CapsuleCollider>();
        c->radius = 0.45f, c->height = 1.9f, c->center = {0, 0.95f, 0};
    }
    WorldScene world;
    const ViewCamera cam = aboveTheCrowd();
    for (auto _ : state) {
        world.gather(engine, Overlays{}, &cam);
        g.renderer->draw(cam, world.solids(), world.lines());
        g.window->present();
        glFinish();
    }
    state.counters["solids"] = double(world.solids().size());
}
BENCHMARK(BM_GatherDrawAndShow1000Npcs)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

/// The player's screen of the shipped gameplay scene (the whole HUD: its words in the TTF type, its
/// icons rasterised from SVG, its sticks and bars) over a plain clear, at 1920 x 1080: laid out from
/// the scene's objects, drawn through the toolkit and rendered, each iteration one frame waited for
/// to the end. The world is left out so that the figure is the screen's own; argument 0 draws
/// nothing over the clear, the floor of a frame at that size.
void BM_GameplayScreen1080(benchmark::State& state) {
    static std::unique_ptr<Window> window;
    std::string why;
    if (!window) window = Window::open("bench-screen", 1920, 1080, why);
    if (!window) {
        state.SkipWithError(why.c_str());
        return;
    }
    Engine engine;
    engine.setPrefs(PrefStore::inMemory());
    runEngineSetups(engine);
    data::installContent(engine, data::loadContent(std::string(VM_SOURCE_DIR) + "/content"));
    engine.loadSceneNow("GamePlay");
    for (int i = 0; i < 180; ++i) engine.tick();  // past the loading image's 2 s
    ScreenView screen;
    Icons icons;
    icons.setFolder(std::string(VM_SOURCE_DIR) + "/content/icons");
    for (auto _ : state) {
        glViewport(0, 0, window->width(), window->height());
        glClearColor(0.5f, 0.6f, 0.7f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        window->beginUi();
        if (state.range(0)) {
            screen.layout(engine, window->width(), window->height());
            icons.beginFrame();
            screen.draw(*ImGui::GetBackgroundDrawList(), window->type(), icons);
        }
        window->endUi();
        window->present();
        glFinish();
    }
    state.counters["widgets"] = double(screen.widgets().size());
    state.counters["icons"] = double(icons.textureCount());
    icons.clear();
}
BENCHMARK(BM_GameplayScreen1080)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

/// The sound mix: one audio callback (1,024 stereo frames, 21.3 ms of sound at 48 kHz) with
/// `range(0)` voices of the shipped sounds at different pitches and levels, as the audio thread
/// runs it. Needs no display.
void BM_MixOneCallback(benchmark::State& state) {
    static const std::vector<synth::SoundBuffer> sounds = [] {
        std::vector<synth::SoundBuffer> out;
        for (const synth::SoundDesc& d : data::loadSounds(std::string(VM_SOURCE_DIR) + "/content"))
            if (d.clip == "GunShot" || d.clip == "CarEngine" || d.clip == "MenuMusic" || d.clip == "Step" || d.clip == "RangerJoke")
                out.push_back(synth::render(d, 4.0));
        return out;
    }();
    Mixer mixer;
    const int voices = int(state.range(0));
    for (int i = 0; i < voices; ++i) {
        Mixer::Start s;
        s.id = uint32_t(i + 1);
        s.sound = &sounds[size_t(i) % sounds.size()];
        s.loops = true;  // none ends while it is measured
        s.clipFrames = 4.0 * synth::kSampleRate;
        s.rate = 0.8f + 0.05f * float(i % 9);
        s.gain = {0.02f * float(i % 7), 0.015f * float(i % 5)};
        mixer.start(s);
    }
    mixer.submit();
    std::vector<float> out(1024 * 2);
    uint32_t frame = 0;
    for (auto _ : state) {
        // Each callback after a frame's updates, as the viewer sends them: every voice's levels.
        for (int i = 0; i < voices; ++i) mixer.update(uint32_t(i + 1), 0.8f + 0.05f * float((i + frame) % 9), {0.01f, 0.02f});
        mixer.submit();
        mixer.mix(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
        ++frame;
    }
    state.counters["voices"] = double(mixer.stats().peakVoices);
}
BENCHMARK(BM_MixOneCallback)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

/// A shipped scene played headless for `seconds` of game time: the arena (its 252 characters out
/// and fighting from about 5 s) or the gameplay scene in environment 0, 1 or 2.
std::unique_ptr<Engine> playedScene(const std::string& scene, int environment, double seconds) {
    static const auto content = data::loadContent(std::string(VM_SOURCE_DIR) + "/content");
    Constants::resetRunState();
    EventManager::clearAllHandlers();
    Constants::envSelected = environment;
    auto engine = std::make_unique<Engine>(EngineOptions{.seed = 1, .keepHistories = false});
    runEngineSetups(*engine);
    if (!engine->service<Input>()) engine->addService(std::make_unique<Input>());
    engine->setPrefs(PrefStore::inMemory());
    engine->log().setKeepLines(false);
    data::installContent(*engine, content);
    engine->loadSceneNow(scene);
    while (engine->gameTime() < seconds) engine->tick();
    return engine;
}

/// The viewer's drawing of a shipped place from its main camera: gathered (the places built once),
/// drawn and shown. Arguments: the place (0 arena, 1 landscape, 2 city, 3 forest) and shadows (1 on).
void BM_DrawShippedPlace(benchmark::State& state) {
    Gl& g = gl();
    if (!g.window) {
        state.SkipWithError(g.why.c_str());
        return;
    }
    const int which = int(state.range(0));
    const std::unique_ptr<Engine> engine = which == 0 ? playedScene("Arena", 1, 12.0) : playedScene("GamePlay", which - 1, 2.0);
    const Camera* main = vm::mainCamera(*engine);
    if (!main) {
        state.SkipWithError("no main camera");
        return;
    }
    ViewCamera cam;
    cam.width = kWidth, cam.height = kHeight;
    cam.position = main->object().node().position();
    cam.rotation = main->object().node().rotation();
    cam.fieldOfView = main->fieldOfView;
    cam.nearClip = std::max(0.05f, main->nearClip);
    cam.farClip = std::max(cam.nearClip + 1.f, main->farClip);
    g.renderer->setShadows(state.range(1) != 0);
    WorldScene world;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        world.gather(*engine, Overlays{});
        g.renderer->draw(cam, world.solids(), world.lines(), &world.fixedSolids());
        g.window->present();
        glFinish();
    }
    // The processor time of every thread (the renderer's included) per frame: on a busy machine a
    // steadier figure than the wall time.
    state.counters["cpu_ms_all_threads"] = (processCpuSeconds() - cpuBefore) * 1e3 / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    g.renderer->setShadows(true);
    state.counters["solids"] = double(world.solids().size());
    state.counters["place_solids"] = double(world.fixedSolids().solids.size());
    state.counters["draw_calls"] = g.renderer->drawCalls();
}
BENCHMARK(BM_DrawShippedPlace)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"place", "shadows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
