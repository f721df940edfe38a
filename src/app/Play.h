#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vm::app {

/// Exit statuses of the command.
constexpr int kExitOk = 0;
constexpr int kExitFailedExpectation = 1;
constexpr int kExitBadInput = 2;

struct PlayOptions {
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
};

/// `vellomark play`: validates everything, then runs headless and writes the outputs.
int play(const PlayOptions& options);

struct CheckOptions {
    std::optional<std::string> content;
    std::vector<std::string> scripts;  // files or folders; empty: the scenarios folder next to the content
};

/// `vellomark check`: validates the content and the session scripts.
int check(const CheckOptions& options);

}  // namespace vm::app
