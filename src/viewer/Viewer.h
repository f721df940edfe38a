#pragma once
// The viewer: watches a run frame by frame in a window. Before each frame it takes the window's
// events (the key map's keys and the mouse into the input service when the person plays; the
// viewer's own keys always), holds the frame while paused, and after each frame draws the world,
// the screen's widgets and the inspector, takes the screenshot when it is due, and waits for the
// wall clock. It only reads the engine, except for what the person does (input, edits in the
// inspector, time scale), so a watched script writes the same outputs as played headless.
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Play.h"
#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "viewer/Icons.h"
#include "viewer/AdCard.h"
#include "viewer/Crosshair.h"
#include "viewer/KeyMap.h"
#include "viewer/MousePointer.h"
#include "viewer/ScreenView.h"
#include "viewer/SoundStage.h"
#include "viewer/View.h"
#include "viewer/ViewMath.h"
#include "viewer/WorldScene.h"

union SDL_Event;

namespace vm::data {
struct ScriptStep;
}

namespace vm::viewer {

class Inspector;
class Renderer;
class Window;

enum class CameraMode { FirstPerson, Free, TopDown };

class Viewer : public app::FrameObserver {
public:
    /// `outDir` is where the screenshot goes.
    Viewer(ViewOptions options, KeyMap keys, std::string outDir);
    /// The content folder whose icons/ the screen draws and whose sounds.json the window plays
    /// (default: the repository's content/).
    void setContentFolder(const std::string& folder);
    ~Viewer() override;

    // ---- the run (app::FrameObserver) ----
    bool open(std::string& why) override;
    void started(Engine& engine, data::ScriptRunner& runner, bool scripted) override;
    bool beforeFrame(Engine& engine) override;
    void afterFrame(Engine& engine) override;
    /// The sources' records of what they started are what the viewer plays.
    bool readsHistories() const override { return !options_.mute; }
    /// The viewer's timing record, view-timing.json (see docs/viewer.md).
    void writeOwnOutputs(Engine& engine, OutputFiles& files) override;
    /// A screenshot asked for (--screenshot, or a script's screenshot step) and not taken or written.
    std::vector<std::string> outputFailures(Engine& engine) override;
    std::vector<std::string> finished(Engine& engine) override;

    /// The name of the viewer's timing record in the output folder.
    static constexpr const char* kTimingFile = "view-timing.json";
    /// The timing record's text.
    std::string timingRecord() const;

    /// The sound played from the game's sources (after open()).
    const SoundStage& sound() const { return *sound_; }

    // ---- for tests and the inspector ----
    /// Draws the current state into the back buffer (world, screen, inspector) without showing it.
    void render(Engine& engine);
    /// The camera the last frame was drawn with.
    const ViewCamera& camera() const { return camera_; }
    const ScreenView& screen() const { return screen_; }
    /// The ad the SDKs show over the game, as last drawn.
    const AdCard& adCard() const { return adCard_; }
    /// The first-person view's reticle and hit marker, as last drawn.
    const Crosshair& crosshair() const { return crosshair_; }
    const WorldScene& world() const { return world_; }
    Window& window() { return *window_; }
    Renderer& renderer() { return *renderer_; }
    /// What the mouse does now: points at the screen's widgets or steers the view.
    const MousePointer& pointer() const { return pointer_; }
    CameraMode cameraMode() const { return mode_; }
    void setCameraMode(CameraMode mode);
    /// Wall-clock pacing (on by default); tests run frames as fast as they can.
    void setPaced(bool paced) { paced_ = paced; }
    bool paused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    /// Runs one frame while paused.
    void step() { stepRequested_ = true; }
    /// Overlays: trigger volumes and the navigation mesh.
    Overlays& overlays() { return overlays_; }
    /// The NPC the camera follows (the inspector's selection), or none.
    void follow(Behaviour* npc);
    const std::deque<std::string>& logTail() const { return logTail_; }

    /// Frame figures so far: engine phases and drawing, in seconds summed over frames.
    struct Totals {
        uint64_t frames = 0;
        FramePhaseTimes engine;
        double drawing = 0.0;
        double wall = 0.0;
    };
    const Totals& totals() const { return totals_; }
    /// The last frames' phase times (the inspector's graph), oldest first.
    struct FrameSample {
        FramePhaseTimes engine;
        double drawing = 0.0;
    };
    const std::deque<FrameSample>& recentFrames() const { return recent_; }

private:
    void handle(const SDL_Event& e, Engine& engine);
    /// Draws the state as it stands and writes it into the output folder as `name`; false with a
    /// line in screenshotErrors_ when it cannot.
    bool writeScreenshot(Engine& engine, const std::string& name, const std::string& what, bool drawn);
    void takeScriptScreenshot(Engine& engine, const data::ScriptStep& step);
    /// The command line's selection and overlays, once what they name exists.
    void applyStartSelection(Engine& engine);
    void viewerAction(ViewerAction a, Engine& engine);
    ViewCamera cameraFor();
    void moveFreeCamera(float seconds);
    void drawMarks();
    /// Whether the mouse may steer a view now: the player's while the person plays, else the free camera's.
    bool canLook() const { return playing() || mode_ == CameraMode::Free; }
    /// Back to pointing when something other than the person ends the look: a dialogue that pauses
    /// play, an ad over the game, a new scene.
    void endLookOnPause(Engine& engine);
    bool playing() const { return !scripted_; }

    ViewOptions options_;
    KeyMap keys_;
    KeyInput keyInput_;
    Input scratchInput_;  // the keys while they steer the free camera instead of the game
    std::string outDir_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<Inspector> inspector_;
    std::string contentFolder_;  // its sounds.json says what each clip sounds like
    std::unique_ptr<SoundStage> sound_;
    WorldScene world_;
    ScreenView screen_;
    AdCard adCard_;
    Crosshair crosshair_;
    Icons icons_;  // before the window goes: its textures belong to the window's context
    ViewCamera camera_;
    Overlays overlays_;
    CameraMode mode_ = CameraMode::FirstPerson;
    Vec3 freePosition_{};
    float freeYaw_ = 0.f, freePitch_ = 20.f;
    Ref<Behaviour> followed_;
    bool scripted_ = false, paced_ = true, paused_ = false, stepRequested_ = false;
    bool quit_ = false, shotTaken_ = false;
    MousePointer pointer_;
    float lastTimeScale_ = 1.f;
    bool lastCovered_ = false;
    bool selectionDone_ = false;
    double lastSceneLoad_ = -1.0;
    std::vector<std::string> screenshotErrors_;
    std::vector<std::string> scriptShots_;  // the screenshot steps' pictures taken
    const data::ScriptRunner* runner_ = nullptr;
    Engine* engine_ = nullptr;
    FramePhaseTimes phases_;
    Totals totals_;
    std::deque<FrameSample> recent_;
    std::vector<float> frameWorkMs_;  // every frame's engine phases and drawing, for the spread
    std::deque<std::string> logTail_;
    std::chrono::steady_clock::time_point wallStart_, frameWallStart_;
    double pacedSeconds_ = 0.0;  // simulated seconds the wall clock is paced to since wallStart_
};

}  // namespace vm::viewer
