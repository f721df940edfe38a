// The vellomark command: `play` runs the game headless on a simulated clock, driven by a session
// script, and writes what a phone build would send; `check` validates the content and the scripts.
// Exit status: 0 fine, 1 a script expectation failed, 2 bad input (nothing ran, nothing written).
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "app/Play.h"

int main(int argc, char** argv) {
    using namespace vm::app;
    CLI::App app{"Vellomark: the game's logic, headless, on a simulated clock", "vellomark"};
    app.require_subcommand(1);

    PlayOptions play;
    std::string script, prefs, content;
    double seconds = 0;
    CLI::App* playCmd = app.add_subcommand("play", "Play a session and write its outputs");
    playCmd->add_option("--scene", play.scene, "Start in this scene (default: the script's, else the build order's first)");
    auto* scriptOpt = playCmd->add_option("--script", script, "Session script to play (default: scenarios/default.json)");
    auto* secondsOpt = playCmd->add_option("--seconds", seconds, "Simulated seconds to run (default: the script's length)")
                           ->check(CLI::Validator(
                               [](std::string& s) -> std::string {
                                   double d = 0;
                                   try {
                                       d = std::stod(s);
                                   } catch (...) {
                                       return "expected a number of seconds";
                                   }
                                   return std::isfinite(d) && d > 0 ? "" : "expected a number of seconds above 0";
                               },
                               "SECONDS"));
    playCmd->add_option("--seed", play.seed, "Seed of the random generator; the same seed gives the same outputs")
        ->check(CLI::Validator(
            [](std::string& s) -> std::string {
                uint64_t v = 0;
                auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
                bool ok = !s.empty() && s[0] != '-' && ec == std::errc() && end == s.data() + s.size();
                return ok ? "" : "expected a whole number from 0 to 18446744073709551615";
            },
            "N"));
    playCmd->add_option("--out", play.out, "Output folder (default: ./out)");
    auto* prefsOpt = playCmd->add_option("--prefs", prefs, "Preference store file (default: under the user's data folder)");
    playCmd->add_flag("--fresh", play.fresh, "Start with an empty preference store");
    auto* contentOpt = playCmd->add_option("--content", content, "Content folder (default: the repository's content/)");
    playCmd->add_flag("--realtime", play.realtime, "Pace the run to the wall clock");
    std::string map;
    auto* mapOpt = playCmd->add_option("--map", map, "Draw a map of the session into this PNG file in the output folder");

    CheckOptions check;
    std::string checkDir;
    CLI::App* checkCmd = app.add_subcommand("check", "Validate the content and the session scripts");
    auto* dirOpt = checkCmd->add_option("DIR", checkDir, "Content folder (default: the repository's content/)");
    checkCmd->add_option("--scripts", check.scripts, "Scripts or folders of scripts (default: scenarios/ beside the content)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        for (char& c : what)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "vellomark: %s (see vellomark --help)\n", what.c_str());
        return kExitBadInput;
    }

    if (playCmd->parsed()) {
        if (*scriptOpt) play.script = script;
        if (*secondsOpt) play.seconds = seconds;
        if (*prefsOpt) play.prefs = prefs;
        if (*contentOpt) play.content = content;
        if (*mapOpt) play.map = map;
        return vm::app::play(play);
    }
    if (*dirOpt) check.content = checkDir;
    return vm::app::check(check);
}
