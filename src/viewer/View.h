#pragma once
// `vellomark view`: the game in a desktop window, on the same engine and frame loop as `play`,
// paced to the wall clock. With a script the script plays and the person watches; without one the
// person plays with keyboard and mouse. The outputs are the same as `play` writes.
#include <optional>
#include <string>

#include "app/Play.h"

namespace vm::viewer {

struct ViewOptions {
    /// The screenshot to take: a plain file name ending in ".png", written into the output folder.
    std::optional<std::string> screenshot;
    /// Game time (seconds) of the frame the screenshot shows: the first frame at or after it.
    double screenshotAt = 0.0;
    /// When set, the screenshot is of the first frame at or after this real time (seconds, unscaled:
    /// it runs on while the game is paused) instead.
    std::optional<double> screenshotAtReal;
    /// The key map file; default: keymap.json in the content folder.
    std::optional<std::string> keymap;
    int width = 1280, height = 720;
    /// Show the inspector from the start (a developer's tool: a player starts without it).
    bool inspector = false;
    /// The camera at the start: "first" (the scene's main camera), "free" or "top".
    std::string camera = "first";
    /// No sound from the window (the mix writes silence).
    bool mute = false;
    /// In play by hand (no script): how long the simulated videos and other full-screen ads last,
    /// in seconds. A script keeps the simulators' own lengths (and its sdk steps).
    double adSeconds = 5.0;
    /// The object the inspector selects at the start (an object path; selected once it exists).
    std::optional<std::string> select;
    /// Paced to the wall clock (60 frames a second); off, frames run as fast as they are drawn
    /// (for checks of long sessions).
    bool paced = true;
    /// The overlays shown at the start.
    bool triggers = false, navMesh = false;
};

/// Runs `vellomark view`; exit status as `play`, and 2 without a display server.
int view(app::PlayOptions run, const ViewOptions& options);

}  // namespace vm::viewer
