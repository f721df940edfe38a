#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Log.h"

namespace vm {
class Engine;
class OutputFiles;
namespace data {
class ScriptRunner;
}
}  // namespace vm

namespace vm::app {

/// Exit statuses of the command.
constexpr int kExitOk = 0;
constexpr int kExitFailedExpectation = 1;
constexpr int kExitBadInput = 2;
/// The run played, but an output file could not be written (each failure is a line on stderr).
constexpr int kExitOutputFailed = 3;

/// The store a scripted session plays on when no --prefs is given, in its output folder.
inline constexpr const char* kSessionStoreFile = "prefs.sqlite";

struct PlayOptions {
    /// The least important log lines the terminal shows (stderr) as they come; none: no lines.
    /// log.txt has every line whatever this says.
    std::optional<LogLevel> logLevel;
    std::string scene;
    std::optional<std::string> script;
    std::optional<double> seconds;
    uint64_t seed = 1;
    std::string out = "out";
    std::optional<std::string> prefs;
    bool fresh = false;
    std::optional<std::string> content;
    bool realtime = false;
    /// The session map to draw: a plain file name ending in ".png", written into `out`.
    std::optional<std::string> map;
    /// Without --script and --scene, play the default session (scenarios/default.json); the viewer
    /// sets this off, so that a person plays instead.
    bool defaultScript = true;
    /// Without --seconds and without a script, run until the observer ends the run (the viewer's
    /// window is closed) instead of 10 s.
    bool untilStopped = false;
    /// Keep baked navigation meshes under the user's cache folder and load them from there.
    bool navCache = true;
    /// Threads for the work of many agents (the crowd's steps); 0: the machine's cores, at most 8.
    /// The outputs are the same for any number.
    int threads = 0;
    /// Record the gameplay events (events.jsonl, the summary's "factions" and "weapons"); the run's
    /// other outputs are the same bytes without them.
    bool events = true;
    /// The live progress line on stderr even when it is not a terminal (there, one line a second
    /// and a last one at the end instead of a line redrawn in place).
    bool progress = false;
    /// Print no summary on stdout (summary.json is written all the same; errors still go to stderr).
    bool quiet = false;
    /// Print summary.json's content on stdout instead of the summary table.
    bool json = false;
};

/// What watches or steers a run frame by frame, beside the headless loop (the desktop viewer).
/// It is called between frames only, so it sees every frame's end state.
class FrameObserver {
public:
    virtual ~FrameObserver() = default;
    /// Everything was validated and nothing was written yet: false stops the run with exit status 2
    /// and `why` printed as one line.
    virtual bool open(std::string& why) = 0;
    /// The engine is set up and its first scene loaded; `scripted` tells whether a script plays.
    virtual void started(Engine& engine, data::ScriptRunner& runner, bool scripted) = 0;
    /// Before each frame (after the script's due steps): false ends the run there.
    virtual bool beforeFrame(Engine& engine) = 0;
    virtual void afterFrame(Engine& engine) = 0;
    /// The engine keeps its histories of what sources, animators and clip players were asked to
    /// play, for the observer to read (what a script reads of them is the same either way).
    virtual bool readsHistories() const { return false; }
    /// The run's outputs are written: the observer may add files of its own to the output folder
    /// (through `files`, so a failure to write one fails the run as any output does). They are not
    /// the run's outputs: a watched run's outputs are the same bytes as the headless run's, and
    /// these come beside them.
    virtual void writeOwnOutputs(Engine& engine, OutputFiles& files) {
        (void)engine;
        (void)files;
    }
    /// After writeOwnOutputs: the observer's own outputs that could not be written or were asked for
    /// and not made, one line each; any fails the run with exit status 3.
    virtual std::vector<std::string> outputFailures(Engine& engine) {
        (void)engine;
        return {};
    }
    /// The run is over and its outputs written: lines to print under the summary table.
    virtual std::vector<std::string> finished(Engine& engine) = 0;
};

/// `vellomark play`: validates everything, then runs headless and writes the outputs. With an
/// observer the same run is watched (and paced) by it.
int play(const PlayOptions& options, FrameObserver* observer = nullptr);

struct CheckOptions {
    std::optional<std::string> content;
    std::vector<std::string> scripts;  // files or folders; empty: the scenarios folder next to the content
};

/// `vellomark check`: validates the content and the session scripts.
int check(const CheckOptions& options);

}  // namespace vm::app
