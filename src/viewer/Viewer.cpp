/*
 * Drives a window alongside the engine: it feeds events to the game, draws each frame, paces the
 * run and keeps its timings. open() has to come first, as started() relies on the inspector and
 * sound stage it makes; each frame then passes through beforeFrame(), which handles input and
 * pauses, and afterFrame(), which draws, takes the due screenshot and waits for the wall clock.
 * Input goes either to the game's Input or, for the free camera, to a scratch one. The camera,
 * pointer mode and laid-out screen are shared between drawing and event handling, so a click is
 * tested against the layout last drawn.
 */
#include "viewer/Viewer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include <SDL.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include "app/AppPaths.h"
#include "app/OutputPath.h"
#include "platform/core/Camera.h"
#include "platform/core/SceneObject.h"
#include "platform/data/DataError.h"
#include "platform/data/OutputFiles.h"
#include "platform/data/SoundData.h"
#include "platform/data/SessionScript.h"
#include "platform/input/Input.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/PlayerController.h"
#include "viewer/Inspector.h"
#include "viewer/Renderer.h"
#include "viewer/StaticScene.h"
#include "viewer/Window.h"

namespace vm::viewer {

namespace {

constexpr size_t kLogTail = 200;
// At 60 frames a second this is the last four seconds.
constexpr size_t kRecentFrames = 240;
constexpr float kFreeSpeed = 15.f;  // metres per second
constexpr double kMaxLagSeconds = 0.25;  // further behind the wall clock than this, pacing starts afresh

// Rounds to the nearest step, so 0.5 becomes 128. The extra alpha multiplies the colour's own
// before clamping.
ImU32 rgba(Color c, float alpha = 1.f) {
    auto b = [](float v) { return int(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a * alpha));
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

Viewer::Viewer(ViewOptions options, KeyMap keys, std::string outDir)
    : options_(std::move(options)), keys_(std::move(keys)), keyInput_(keys_), outDir_(std::move(outDir)) {}

// Taken down by hand in the reverse of the order open() made them, so that the order does not hang
// on how the members are declared. The window goes last, after all that draws into it.
Viewer::~Viewer() {
    sound_.reset();  // the audio device stops first
    icons_.clear();
    inspector_.reset();
    renderer_.reset();
    window_.reset();
}

// Has to be called before open() to count: open() loads the sounds from this folder, and falls
// back to the repository's content when no folder has been set.
void Viewer::setContentFolder(const std::string& folder) {
    icons_.setFolder((std::filesystem::path(folder) / "icons").string());
    contentFolder_ = folder;
}

bool Viewer::open(std::string& why) {
    // The picture is an output like any other: never written through a link planted at its name.
    std::error_code ec;
    // A name that does not exist yet is no link and passes.
    if (options_.screenshot && std::filesystem::is_symlink(std::filesystem::path(outDir_) / *options_.screenshot, ec)) {
        why = fmt::format("vellomark view: --screenshot {}: is a symbolic link in {}; output files are never written "
                          "through one",
                          *options_.screenshot, outDir_);
        return false;
    }
    if (icons_.folder().empty())
        if (auto root = app::findRepoRoot()) setContentFolder((*root / "content").string());
    window_ = Window::open("Vellomark", options_.width, options_.height, why);
    if (!window_) return false;
    renderer_ = std::make_unique<Renderer>();
    inspector_ = std::make_unique<Inspector>(*this);
    inspector_->setShown(options_.inspector);
    paced_ = options_.paced;
    // Without a content folder the list stays empty and the sound stage is still made, so later
    // code can use it without a check.
    std::vector<synth::SoundDesc> sounds;
    try {
        if (!contentFolder_.empty()) sounds = data::loadSounds(contentFolder_);  // checked with the content already
    } catch (const data::DataError& e) {
        why = e.what();
        return false;
    }
    sound_ = std::make_unique<SoundStage>(std::move(sounds), options_.mute);
    // Unlike a window that will not open, a missing sound device does not end the run; it is only
    // reported.
    if (std::string noSound; !sound_->openDevice(noSound)) std::fprintf(stderr, "vellomark view: %s; the game runs on, silent\n", noSound.c_str());
    // Any name other than "top" and "free" means first person.
    mode_ = options_.camera == "top" ? CameraMode::TopDown : options_.camera == "free" ? CameraMode::Free : CameraMode::FirstPerson;
    return true;
}

void Viewer::started(Engine& engine, data::ScriptRunner& runner, bool scripted) {
    engine_ = &engine;
    scripted_ = scripted;
    if (!scripted) shortenAdsForPlay(engine, options_.adSeconds);
    runner_ = &runner;
    // The callback holds this viewer and the engine by reference, so both must outlive the
    // runner's use of it.
    runner.setScreenshotTaker([this, &engine](const data::ScriptStep& step) { takeScriptScreenshot(engine, step); });
    overlays_.triggers = options_.triggers;
    overlays_.navMesh = options_.navMesh;
    applyStartSelection(engine);
    KitJournal::install(engine);  // for the shots' lines; it only records
    // The engine keeps writing into phases_ from here on, until finished() takes the pointer back.
    engine.measurePhases(&phases_);
    // The log's tail: what was logged while the first scene loaded, then every line as it comes.
    const auto& earlier = engine.log().lines();
    for (size_t i = earlier.size() > kLogTail ? earlier.size() - kLogTail : 0; i < earlier.size(); ++i)
        logTail_.push_back(Log::format(earlier[i]));
    engine.log().addSink([this](const LogLine& line) {
        logTail_.push_back(Log::format(line));
        if (logTail_.size() > kLogTail) logTail_.pop_front();
    });
    sound_->started(engine);
    // The clock starts after the setup above, so time spent loading does not count as lag in the
    // first frame.
    wallStart_ = std::chrono::steady_clock::now();
    pacedSeconds_ = 0.0;
}

// Gives the pointer back when something needs clicking: the game pausing, a new scene, or an ad
// covering the screen. It acts on the change and not on the state, so the person can turn the look
// on again while the pause lasts.
void Viewer::endLookOnPause(Engine& engine) {
    const float scale = engine.timeScale();
    // The game time at which the current scene loaded: at 42 s, with 12 s since the load, it is
    // 30. A value different from the last frame's is taken as a new scene.
    const double sceneLoad = engine.gameTime() - engine.timeSinceSceneLoad();
    const bool paused = scale == 0.f && lastTimeScale_ != 0.f;
    const bool newScene = lastSceneLoad_ >= 0.0 && sceneLoad != lastSceneLoad_;
    const bool adCovers = adCard_.covering() && !lastCovered_;
    lastCovered_ = adCard_.covering();
    // Only the toggled look ends here; a look held with the right button ends when the button is
    // let go. The keys are released with it, so none stays down in the game.
    if (pointer_.mode() == MouseMode::LookToggled && (paused || newScene || adCovers)) {
        pointer_.point();
        if (Input* in = engine.service<Input>()) keyInput_.releaseAll(*in);
    }
    // Recorded even when nothing was done, or an old change would be acted on in a later frame.
    lastTimeScale_ = scale;
    lastSceneLoad_ = sceneLoad;
}

void Viewer::viewerAction(ViewerAction a, Engine& engine) {
    switch (a) {
        case ViewerAction::Inspector: inspector_->setShown(!inspector_->shown()); break;
        case ViewerAction::Camera:
            setCameraMode(mode_ == CameraMode::FirstPerson ? CameraMode::Free
                          : mode_ == CameraMode::Free      ? CameraMode::TopDown
                                                           : CameraMode::FirstPerson);
            break;
        case ViewerAction::Triggers: overlays_.triggers = !overlays_.triggers; break;
        case ViewerAction::NavMesh: overlays_.navMesh = !overlays_.navMesh; break;
        case ViewerAction::Pause: paused_ = !paused_; break;
        // Stepping also pauses: the wait in beforeFrame() lets one frame through, clears the
        // request and holds again before the next.
        case ViewerAction::Step: paused_ = true, stepRequested_ = true; break;
        case ViewerAction::Look:
            if (pointer_.looking()) {
                pointer_.point();
                if (Input* in = engine.service<Input>()) keyInput_.releaseAll(*in);
            } else if (canLook()) {
                // `false` asks for the toggled look, which stays on without a button held;
                // handle() passes true for the right button.
                pointer_.look(false);
            }
            break;
        case ViewerAction::ReleaseMouse:
            pointer_.point();
            if (Input* in = engine.service<Input>()) keyInput_.releaseAll(*in);
            break;
        case ViewerAction::Quit: quit_ = true; break;
    }
}

void Viewer::setCameraMode(CameraMode mode) {
    if (mode == CameraMode::Free && mode_ != CameraMode::Free) {
        // The free camera starts where the view is.
        freePosition_ = camera_.position;
        const Vec3 f = camera_.forward();
        // Yaw is measured from +z towards +x, so facing (1, 0, 0) gives 90 degrees. Pitch is
        // positive downwards: a forward y of 0.5 gives -30. The clamp keeps a value rounded just
        // past 1 from making asin return no number.
        freeYaw_ = std::atan2(f.x, f.z) * 57.29578f;
        freePitch_ = -std::asin(std::clamp(f.y, -1.f, 1.f)) * 57.29578f;
    }
    mode_ = mode;
}

// Following moves the free camera, so first person gives way to it; the view from above stays and
// centres on the NPC instead. The mode is set directly because cameraFor() works out the position
// itself each frame. Null ends the following and leaves the mode alone.
void Viewer::follow(Behaviour* npc) {
    followed_ = npc;
    if (npc && mode_ == CameraMode::FirstPerson) mode_ = CameraMode::Free;
}

void Viewer::handle(const SDL_Event& e, Engine& engine) {
    // ImGui gets every event first, whatever is done with it below, so that its own record of keys
    // and buttons stays whole.
    ImGui_ImplSDL2_ProcessEvent(&e);
    const ImGuiIO& io = ImGui::GetIO();
    Input* input = engine.service<Input>();
    switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
            // Key releases made while another window has the focus do not arrive here, so held
            // keys are let go at once.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && input) keyInput_.releaseAll(*input);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // The system's key repeat is dropped, so a key held down is one press.
            if (e.key.repeat) break;
            const bool down = e.type == SDL_KEYDOWN;
            // A key bound to the viewer is taken here both down and up, so the game sees neither
            // half of it.
            if (auto a = keys_.viewer.find(e.key.keysym.sym); a != keys_.viewer.end()) {
                if (down) viewerAction(a->second, engine);
                break;
            }
            // Only presses are held back while the inspector takes the keyboard. A release still
            // goes through, so a key pressed before typing began does not stay down.
            if (down && io.WantCaptureKeyboard && !pointer_.looking()) break;
            if (playing() && input && mode_ != CameraMode::Free) keyInput_.key(e.key.keysym.sym, down, *input);
            else keyInput_.key(e.key.keysym.sym, down, scratchInput_);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            const float x = float(e.button.x), y = float(e.button.y);
            const bool toGame = playing() && input && mode_ != CameraMode::Free;
            // The right button held steers the view; let go, the pointer is back.
            if (e.button.button == SDL_BUTTON_RIGHT && pointer_.mode() != MouseMode::LookToggled) {
                if (down && !pointer_.looking() && !io.WantCaptureMouse && canLook()) pointer_.look(true);
                else if (!down && pointer_.mode() == MouseMode::LookHeld) {
                    pointer_.point();
                    if (input) keyInput_.releaseAll(*input);
                }
                break;
            }
            if (pointer_.looking()) {
                // The other buttons are the game's while the mouse steers the view (left fires).
                if (toGame) keyInput_.mouseButton(e.button.button, down, *input);
                break;
            }
            // Pointing: a click reaches the widget under the cursor (an ad's card covers the game's), or
            // the inspector, and nothing else.
            if (e.button.button != SDL_BUTTON_LEFT || !playing()) break;
            if (down) {
                // The ad's card is asked first; the game's screen hears of a press only if the
                // card did not take it.
                if (!io.WantCaptureMouse && !adCard_.press(x, y)) screen_.press(x, y);
            } else {
                const bool cardTook = adCard_.release(engine, x, y);
                // Under a card the screen only lets go (a held virtual button, a stick); it clicks nothing.
                if (cardTook) screen_.release(-1.f, -1.f);
                else screen_.release(x, y);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (pointer_.looking()) {
                if (mode_ == CameraMode::Free) {
                    freeYaw_ += float(e.motion.xrel) * 0.2f;
                    // A fifth of a degree for each pixel, so 100 pixels turn 20 degrees. The limit
                    // stops just short of straight up and down, so the view cannot tip over.
                    freePitch_ = std::clamp(freePitch_ + float(e.motion.yrel) * 0.2f, -89.f, 89.f);
                } else if (playing()) {
                    keyInput_.look(float(e.motion.xrel), float(e.motion.yrel));
                }
            } else if (playing() && screen_.holding()) {
                screen_.drag(float(e.motion.x), float(e.motion.y));
            }
            break;
        case SDL_MOUSEWHEEL:
            if (!io.WantCaptureMouse && playing() && input) keyInput_.wheel(e.wheel.y, *input);
            break;
        default: break;
    }
}

// Returns false to end the run. Events come first, so that a quit, a pause or a change of camera
// takes effect before this frame and not after it.
bool Viewer::beforeFrame(Engine& engine) {
    const auto frameStart = std::chrono::steady_clock::now();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e, engine);
    // Held while paused: the window stays live, the game does not move.
    while (paused_ && !stepRequested_ && !quit_) {
        sound_->update(engine, true);  // held while the game does not move
        render(engine);
        window_->present();
        // Without this sleep the loop would spin a processor core while held; 16 ms still redraws
        // about 60 times a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        while (SDL_PollEvent(&e)) handle(e, engine);
        wallStart_ = std::chrono::steady_clock::now(), pacedSeconds_ = 0.0;  // pacing resumes afresh
    }
    // Cleared only after the wait, so one request passes one frame.
    stepRequested_ = false;
    if (quit_) return false;
    endLookOnPause(engine);
    applyStartSelection(engine);
    // While the free camera is steered, the game's input is not advanced here; moveFreeCamera()
    // advances the scratch input in its place.
    if (playing() && mode_ != CameraMode::Free)
        if (Input* input = engine.service<Input>()) keyInput_.beforeFrame(*input);
    if (mode_ == CameraMode::Free) moveFreeCamera(float(engine.frameDelta()));
    frameWallStart_ = frameStart;
    return true;
}

void Viewer::moveFreeCamera(float dt) {
    keyInput_.beforeFrame(scratchInput_);
    const Quat r = Quat::euler(freePitch_, freeYaw_, 0.f);
    // The move turns with the pitch as well as the yaw, so going forward while looking down also
    // descends.
    const Vec3 move = r * Vec3{scratchInput_.axis("Horizontal"), 0.f, scratchInput_.axis("Vertical")};
    freePosition_ = freePosition_ + move * (kFreeSpeed * dt);
}

// Picks the camera for the next drawing from the mode, the scene's main camera and the NPC
// followed. It also moves the free camera's stored place while following, so the view stays where
// it was when the following ends.
ViewCamera Viewer::cameraFor() {
    ViewCamera c;
    c.width = window_->width();
    c.height = window_->height();
    const Camera* main = world_.mainCamera();
    // Without a main camera or an NPC to follow, the view from above centres on the world's
    // origin.
    Vec3 focus = main ? main->object().node().position() : Vec3{};
    if (Behaviour* npc = followed_.get()) {
        // Following an NPC: the free camera trails it.
        const Placement& n = npc->object().node();
        focus = n.position();
        // Six metres behind and 3.5 up, aimed 1.2 above the NPC's position. For an NPC at the
        // origin facing +z the camera stands at (0, 3.5, -6) and looks down by about 21 degrees.
        // Worked out anew each frame, this replaces any turn made with the mouse.
        freePosition_ = focus - n.forward() * 6.f + Vec3{0, 3.5f, 0};
        const Vec3 f = (focus + Vec3{0, 1.2f, 0} - freePosition_).normalized();
        freeYaw_ = std::atan2(f.x, f.z) * 57.29578f;
        freePitch_ = -std::asin(std::clamp(f.y, -1.f, 1.f)) * 57.29578f;
    }
    if (mode_ == CameraMode::FirstPerson && main) {
        const Placement& n = main->object().node();
        c.position = n.position();
        c.rotation = n.rotation();
        c.fieldOfView = main->fieldOfView;
        // Keeps the planes apart, as a projection with equal planes would divide by zero: near
        // 0.01 and far 0.5 become 0.05 and 1.05.
        c.nearClip = std::max(0.05f, main->nearClip);
        c.farClip = std::max(c.nearClip + 1.f, main->farClip);
    } else if (mode_ == CameraMode::Free || (mode_ == CameraMode::FirstPerson && !main && followed_)) {
        c.position = freePosition_;
        c.rotation = Quat::euler(freePitch_, freeYaw_, 0.f);
    } else {
        // From above, north (+z) up on the screen: 75 m over the streets where the player is (an
        // observer's deck higher up stays out of the picture).
        c.position = {focus.x, 75.f, focus.z};
        // Looking straight down, the usual up direction would be parallel to the view and fix no
        // turn, so +z is given as up.
        c.rotation = Quat::lookRotation(Vec3::down(), Vec3::forward());
        c.farClip = 400.f;
    }
    return c;
}

// Draws one picture without presenting it, so a caller can still read its pixels. The world is
// gathered before cameraFor(), which asks it for the main camera, and the screen and the ad's card
// are laid out before the hover test and the crosshair, which read those layouts.
void Viewer::render(Engine& engine) {
    overlays_.player = mode_ != CameraMode::FirstPerson;
    world_.gather(engine, overlays_, &camera_);  // the camera of the frame before: close enough for detail
    camera_ = cameraFor();
    renderer_->draw(camera_, world_.solids(), world_.lines(), &world_.fixedSolids());
    window_->beginUi();
    screen_.layout(engine, camera_.width, camera_.height);
    adCard_.layout(engine, camera_.width, camera_.height);
    crosshair_.update(engine, screen_);
    if (!pointer_.looking()) {
        // The cursor: a hand over what a click would reach on the screen, an arrow elsewhere.
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        const float x = float(mx), y = float(my);
        const auto close = adCard_.closeButton();
        // While a card covers the screen only its close button shows the hand, and only once there
        // is one; the widgets underneath do not count.
        pointer_.hover(playing() && !ImGui::GetIO().WantCaptureMouse &&
                       (adCard_.covering() ? close && close->contains(x, y) : screen_.touchableAt(x, y) != nullptr));
    }
    // Drawn before the screen into the same background list, so the game's own widgets lie over
    // the bars. The background list is itself behind ImGui's windows, and so behind the inspector.
    drawMarks();
    icons_.beginFrame();
    screen_.draw(*ImGui::GetBackgroundDrawList(), window_->type(), icons_);
    adCard_.draw(*ImGui::GetBackgroundDrawList(), window_->type());
    pointer_.drawHint(*ImGui::GetForegroundDrawList(), window_->type(), float(camera_.width), float(camera_.height));
    inspector_->draw(engine);
    window_->endUi();
}

void Viewer::drawMarks() {
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    // Hit-point bars over the NPCs, a metre wide in the world (at most 40 pixels); none where
    // that is too small to read.
    for (const NpcMark& m : world_.npcs()) {
        const Vec3 top = m.head + Vec3{0, 0.35f, 0};
        auto p = camera_.project(top);
        // A second point one metre to the camera's right measures how many pixels a metre takes at
        // that distance. If either point is behind the camera, the NPC gets no bar.
        auto q = camera_.project(top + camera_.right());
        if (!p || !q) continue;
        // A metre that spans 70 pixels gives a bar 40 wide and 5.7 high; one of 14 pixels gives 14
        // by 3, as the height has a floor of 3.
        const float w = std::min(40.f, std::fabs(q->x - p->x)), h = std::max(3.f, w / 7.f);
        if (w < 12.f) continue;
        list.AddRectFilled(ImVec2(p->x - w / 2 - 1, p->y - 1), ImVec2(p->x + w / 2 + 1, p->y + h + 1), IM_COL32(0, 0, 0, 190));
        // Health is used as a fraction of the width: 0.25 on a 40-pixel bar fills 10 pixels from
        // the left.
        list.AddRectFilled(ImVec2(p->x - w / 2, p->y), ImVec2(p->x - w / 2 + w * m.health, p->y + h), rgba(factionColour(m.faction)));
    }
    // The building under the mouse (or under the reticle while the mouse steers), named: a
    // developer's aid, with the inspector only, as a player's screen shows no object's name.
    Vec2 at{float(camera_.width) * 0.5f, float(camera_.height) * 0.5f};
    if (!pointer_.looking()) {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        at = {float(mx), float(my)};
    }
    // While the mouse steers, the cursor's place means nothing, so the inspector's claim on the
    // mouse is ignored and the centre of the window is tested.
    if (inspector_->shown() && (!ImGui::GetIO().WantCaptureMouse || pointer_.looking())) {
        Vec3 o, d;
        camera_.ray(at, o, d);
        if (const BuildingBox* b = world_.buildingHit(o, d)) {
            const ImVec2 size = ImGui::CalcTextSize(b->name.c_str());
            const ImVec2 tl(at.x + 14, at.y + 10);
            list.AddRectFilled(tl, ImVec2(tl.x + size.x + 10, tl.y + size.y + 6), IM_COL32(20, 20, 25, 210), 4.f);
            list.AddText(ImVec2(tl.x + 5, tl.y + 3), IM_COL32(255, 255, 255, 255), b->name.c_str());
        }
    }
    // The aim of the first-person view: a reticle where the HUD shows none, and the hit marker.
    if (mode_ == CameraMode::FirstPerson && world_.mainCamera())
        crosshair_.draw(list, float(camera_.width) * 0.5f, float(camera_.height) * 0.5f,
                        float(camera_.height) / ScreenRect::kReferenceHeight);
}

// Order matters here: the screenshot is read after drawing and before present(), since a presented
// image need not remain in the buffer. The timings are added up next, and the wait for the wall
// clock comes last so that it does not count as work.
void Viewer::afterFrame(Engine& engine) {
    const auto drawStart = std::chrono::steady_clock::now();
    render(engine);
    // The small allowance covers rounding: sixty steps of 1/60 s may add up to a hair under 1.0,
    // and the shot would then slip by a frame.
    const bool shotDue = options_.screenshotAtReal ? engine.realTime() + 1e-9 >= *options_.screenshotAtReal
                                                   : engine.gameTime() + 1e-9 >= options_.screenshotAt;
    if (options_.screenshot && !shotTaken_ && shotDue) {
        // Set before the write, so a failed write is reported once and not tried again every
        // frame.
        shotTaken_ = true;
        writeScreenshot(engine, *options_.screenshot, "--screenshot " + *options_.screenshot, true);
    }
    window_->present();
    const auto drawEnd = std::chrono::steady_clock::now();
    sound_->update(engine, false);

    FrameSample sample{phases_, seconds(drawEnd - drawStart)};
    recent_.push_back(sample);
    if (recent_.size() > kRecentFrames) recent_.pop_front();
    ++totals_.frames;
    totals_.engine.behaviours += phases_.behaviours;
    totals_.engine.routines += phases_.routines;
    totals_.engine.physics += phases_.physics;
    totals_.engine.navigation += phases_.navigation;
    totals_.engine.other += phases_.other;
    totals_.drawing += sample.drawing;
    // Both parts are in seconds: 0.004 of engine work and 0.006 of drawing are stored as 10 ms.
    // One value is kept for each frame of the run, as timingRecord() needs them all for the
    // median.
    frameWorkMs_.push_back(float((phases_.total() + sample.drawing) * 1e3));

    if (paced_) {
        pacedSeconds_ += engine.frameDelta();
        // The due time is counted from a fixed start and not from the last frame, so small errors
        // in sleeping do not add up. After 60 frames of 1/60 s it is one second past the start. At
        // 1.1 s the sleep returns at once and the next frames catch up; at 1.3 s the lag is over
        // the limit and pacing starts afresh.
        const auto due = wallStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(pacedSeconds_));
        const auto now = std::chrono::steady_clock::now();
        if (now > due + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kMaxLagSeconds)))
            wallStart_ = now, pacedSeconds_ = 0.0;  // too slow to keep up: no burst of frames to catch up
        else
            std::this_thread::sleep_until(due);
    }
    // Measured after the wait, so the frame rate worked out from it is the one the person saw.
    totals_.wall += seconds(std::chrono::steady_clock::now() - frameWallStart_);
}

bool Viewer::writeScreenshot(Engine& engine, const std::string& name, const std::string& what, bool drawn) {
    // A script's shot can come at a moment when the current state has not been drawn, so it is
    // drawn here first; afterFrame() has just done so and passes true.
    if (!drawn) render(engine);
    const std::string path = (std::filesystem::path(outDir_) / name).string();
    std::string why;
    // The picture is written only if its folders could be made, so `why` tells of the first step
    // that failed.
    if (app::makeFoldersFor(outDir_, name, why) && writePng(path, window_->readPixels(), window_->width(), window_->height(), why))
        return true;
    // Kept for outputFailures(), which reports it at the end of the run; the run itself goes on.
    screenshotErrors_.push_back(fmt::format("vellomark view: {}: cannot write {} ({})", what, path, why));
    return false;
}

void Viewer::takeScriptScreenshot(Engine& engine, const data::ScriptStep& step) {
    // The frame as it stands at the step's moment (a paused screen too), with the steps before it
    // that act at once (a press opens a panel) already applied.
    if (writeScreenshot(engine, step.text, fmt::format("{}: {} {}", runner_ ? runner_->script().file : "", step.label(), step.text), false))
        scriptShots_.push_back(step.text);
}

// Tried when the run starts and again before each frame until the object exists. Once it is found
// the search stops, so a later choice made in the inspector is not overridden.
void Viewer::applyStartSelection(Engine& engine) {
    if (selectionDone_ || !options_.select) return;
    if (SceneObject* o = data::findObjectByPath(engine, *options_.select, true)) {
        inspector_->select(o);
        selectionDone_ = true;
    }
}

// Gathers what went wrong with the pictures: writes that failed, and shots whose time never came.
// A shot that was tried is not reported a second time as missed.
std::vector<std::string> Viewer::outputFailures(Engine& engine) {
    std::vector<std::string> out = screenshotErrors_;
    if (options_.screenshot && !shotTaken_)
        out.push_back(options_.screenshotAtReal
                          ? fmt::format("vellomark view: --screenshot {}: the run ended at real time {:.3f} s, before {:.3f} s; no screenshot",
                                        *options_.screenshot, engine.realTime(), *options_.screenshotAtReal)
                          : fmt::format("vellomark view: --screenshot {}: the run ended at game time {:.3f} s, before {:.3f} s; no screenshot",
                                        *options_.screenshot, engine.gameTime(), options_.screenshotAt));
    if (runner_)
        for (const data::ScriptStep& step : runner_->script().steps) {
            if (step.kind != data::ScriptStep::Kind::Screenshot) continue;
            // A step counts as done by its file name, recorded when the picture was written.
            if (std::find(scriptShots_.begin(), scriptShots_.end(), step.text) != scriptShots_.end()) continue;
            bool failedToWrite = false;
            for (const std::string& e : screenshotErrors_) failedToWrite = failedToWrite || e.find(step.label()) != std::string::npos;
            if (!failedToWrite)
                out.push_back(fmt::format("vellomark view: {}: {} {}: the run ended at {:.3f} s, before the step's {:.3f} s; no screenshot",
                                          runner_->script().file, step.label(), step.text, engine.realTime(), step.at));
        }
    return out;
}

std::string Viewer::timingRecord() const {
    const Totals& t = totals_;
    // At least 1, so a run without frames gives zeros and not a division by zero.
    const double n = double(std::max<uint64_t>(t.frames, 1));
    // From seconds to milliseconds with three decimals: 0.0123456 becomes 12.346.
    auto ms = [](double seconds) { return std::round(seconds * 1e6) / 1e3; };  // to the microsecond
    // Work is the engine's phases and the drawing, without the wait for the clock, so its share
    // and averages do not depend on pacing.
    const double work = t.engine.total() + t.drawing;
    nlohmann::ordered_json j;
    j["frames"] = t.frames;
    j["wallSeconds"] = std::round(t.wall * 1e3) / 1e3;
    j["framesPerSecond"] = t.wall > 0 ? std::round(double(t.frames) / t.wall * 100.0) / 100.0 : 0.0;
    j["window"] = {{"width", window_ ? window_->width() : 0}, {"height", window_ ? window_->height() : 0}};
    j["renderer"] = window_ ? window_->rendererName() : std::string();
    j["msPerFrame"] = {{"work", ms(work / n)},
                       {"drawing", ms(t.drawing / n)},
                       {"behaviours", ms(t.engine.behaviours / n)},
                       {"routines", ms(t.engine.routines / n)},
                       {"physics", ms(t.engine.physics / n)},
                       {"navigation", ms(t.engine.navigation / n)},
                       {"other", ms(t.engine.other / n)}};
    j["drawingShare"] = work > 0 ? std::round(t.drawing / work * 1e3) / 1e3 : 0.0;
    // The spread of one frame's work: what decides whether every frame fits in 16.7 ms.
    std::vector<float> sorted = frameWorkMs_;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) {
        // Takes the value at that share of the sorted list, with nothing blended between
        // neighbours: for 200 frames the 0.95 mark is index 190. The upper limit keeps a mark of 1
        // inside the list.
        return sorted.empty() ? 0.0 : std::round(double(sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))]) * 1e3) / 1e3;
    };
    j["workMs"] = {{"median", at(0.5)}, {"p95", at(0.95)}, {"max", sorted.empty() ? 0.0 : std::round(double(sorted.back()) * 1e3) / 1e3}};
    if (sound_) j["sound"] = sound_->timing(t.frames);
    return j.dump(2) + "\n";
}

void Viewer::writeOwnOutputs(Engine&, OutputFiles& files) {
    // A run that drew no frame leaves no timing file.
    if (totals_.frames > 0) files.writeFile(kTimingFile, timingRecord());
}

std::vector<std::string> Viewer::finished(Engine& engine) {
    // phases_ belongs to this viewer, so the engine must stop writing to it before the viewer
    // goes.
    engine.measurePhases(nullptr);
    std::vector<std::string> lines;
    // Only a note: a selection that never came up does not count among the failures of
    // outputFailures().
    if (options_.select && !selectionDone_)
        std::fprintf(stderr, "vellomark view: --select %s: no object at that path came up in this run\n", options_.select->c_str());
    const Totals& t = totals_;
    // Returning here keeps the averages below from dividing by zero.
    if (t.frames == 0) return lines;
    const double n = double(t.frames);
    const double engineMs = t.engine.total() / n * 1e3, drawMs = t.drawing / n * 1e3;
    const double frameMs = engineMs + drawMs;
    lines.push_back(fmt::format("view         {} frames in {:.1f} s of wall time ({:.1f} frames a second)", t.frames, t.wall,
                                t.wall > 0 ? n / t.wall : 0.0));
    lines.push_back(fmt::format("frame        {:.2f} ms of work a frame: drawing {:.2f} ms ({:.0f} %), behaviours {:.2f}, "
                                "routines {:.2f}, physics {:.2f}, navigation {:.2f}, other {:.2f}",
                                frameMs, drawMs, frameMs > 0 ? 100.0 * drawMs / frameMs : 0.0, t.engine.behaviours / n * 1e3,
                                t.engine.routines / n * 1e3, t.engine.physics / n * 1e3, t.engine.navigation / n * 1e3,
                                t.engine.other / n * 1e3));
    lines.push_back(sound_->summaryLine(t.frames));
    return lines;
}

}  // namespace vm::viewer
