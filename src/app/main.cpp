// The vellomark command: `play` runs the game headless on a simulated clock, driven by a session
// script, and writes what a phone build would send; `view` runs the same session in a window, paced
// to the wall clock, for a person to watch or play; `check` validates the content and the scripts.
// Exit status: 0 fine, 1 a script expectation failed, 2 bad input (nothing ran, nothing written),
// 3 an output file could not be written, 130 / 143 a run stopped by SIGINT / SIGTERM.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "app/Batch.h"
#include "app/Play.h"
#include "app/Report.h"
#include "app/Suggest.h"
#include "platform/core/OutOfMemory.h"
#include "platform/physics/PhysicsMemory.h"
#include "platform/data/SessionScript.h"
#include "viewer/View.h"

#include "Revision.h"

namespace {

/// The options `play` and `view` share: what to run, with which seed and store, and where the
/// outputs go. Parsed values land here and are copied into the run's options.
struct RunArgs {
    // The options write straight into this where they can. The values below are held apart because
    // parsed() must first know whether their option was given, or must invert or translate them.
    vm::app::PlayOptions play;
    std::string script, prefs, content, map, logLevel = "off";
    double seconds = 0;
    bool noNavCache = false, noEvents = false;
    CLI::Option *scriptOpt = nullptr, *secondsOpt = nullptr, *prefsOpt = nullptr, *contentOpt = nullptr,
                *mapOpt = nullptr;

    // Binds the options to members of this object by reference, so the RunArgs must stay in place
    // until parsing is over. It also sets the Option pointers that parsed() dereferences, so it
    // has to run first.
    void addTo(CLI::App* cmd) {
        cmd->add_option("--scene", play.scene, "Start in this scene (default: the script's, else the build order's first)");
        scriptOpt = cmd->add_option("--script", script, "Session script to play (default: scenarios/default.json, none with --scene)");
        secondsOpt = cmd->add_option("--seconds", seconds, "Simulated seconds to run (default: the script's length)")
                         ->check(CLI::Validator(
                             [](std::string& s) -> std::string {
                                 double d = 0;
                                 try {
                                     // std::stod throws when the text does not start with a number
                                     // or is out of range. It accepts "inf" and "nan", which is
                                     // why the return below tests isfinite as well. A validator
                                     // accepts by returning an empty string.
                                     d = std::stod(s);
                                 } catch (...) {
                                     return "expected a number of seconds";
                                 }
                                 return std::isfinite(d) && d > 0 && d <= vm::data::kMaxRunSeconds
                                            ? ""
                                            : "expected a number of seconds above 0 and at most 86400 (24 hours)";
                             },
                             "SECONDS"));
        cmd->add_option("--seed", play.seed, "Seed of the random generator (default: 1); the same seed gives the same outputs")
            ->check(CLI::Validator(
                [](std::string& s) -> std::string {
                    uint64_t v = 0;
                    // The whole text must be one decimal number that fits 64 bits: 12x stops
                    // from_chars before the end of the text, and 18446744073709551616 sets ec.
                    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
                    bool ok = !s.empty() && s[0] != '-' && ec == std::errc() && end == s.data() + s.size();
                    return ok ? "" : "expected a whole number from 0 to 18446744073709551615";
                },
                "N"));
        cmd->add_option("--out", play.out, "Output folder (default: ./out)");
        prefsOpt = cmd->add_option("--prefs", prefs, "Preference store file (default: a script's own in the output folder, else the player's under the user's data folder)");
        cmd->add_flag("--fresh", play.fresh, "Start with an empty preference store");
        contentOpt = cmd->add_option("--content", content, "Content folder (default: the repository's content/)");
        mapOpt = cmd->add_option("--map", map, "Draw a map of the session into this PNG file in the output folder");
        cmd->add_option("--threads", play.threads,
                        "Threads for the crowd's work (default: the machine's cores, at most 8); the outputs are the "
                        "same for any number")
            ->check(CLI::Range(1, 64));
        cmd->add_flag("--no-events", noEvents,
                      "Write no events.jsonl (and no per-faction and per-weapon counts in the summary)");
        cmd->add_option("--log-level", logLevel,
                        "Log lines the terminal shows as they come: debug (all), info, error or off (default); "
                        "log.txt has every line")
            ->check(CLI::IsMember({"debug", "info", "error", "off"}));
        cmd->add_flag("--progress", play.progress,
                      "Show the progress line (game time, real time, speed, time left) even when stderr is not a "
                      "terminal, one line a second");
        cmd->add_flag("--quiet", play.quiet, "Print no summary (summary.json is written all the same)");
        cmd->add_flag("--json", play.json, "Print summary.json's content instead of the summary table");
        cmd->add_flag("--no-nav-cache", noNavCache,
                      "Bake every navigation mesh anew instead of using the cache under the user's cache folder");
    }
    /// The run's options as parsed.
    vm::app::PlayOptions parsed() const {
        // Call this after the parse. An Option converts to true when the command line gave it, so
        // an option left out keeps whatever PlayOptions starts with, and play can tell "not given"
        // from a value. An unset seconds, for one, is 0 here, which the validator would refuse as
        // input.
        vm::app::PlayOptions o = play;
        if (*scriptOpt) o.script = script;
        if (*secondsOpt) o.seconds = seconds;
        if (*prefsOpt) o.prefs = prefs;
        if (*contentOpt) o.content = content;
        if (*mapOpt) o.map = map;
        o.navCache = !noNavCache;
        o.events = !noEvents;
        // "off" matches no branch and leaves the log level PlayOptions starts with, so that
        // default has to go on meaning off.
        if (logLevel == "debug") o.logLevel = vm::LogLevel::Debug;
        else if (logLevel == "info") o.logLevel = vm::LogLevel::Info;
        else if (logLevel == "error") o.logLevel = vm::LogLevel::Error;
        return o;
    }
};

/// Option values shown in help as what they are (SECONDS, N, FILE, ...), without the parser's type
/// words, and flags without their default value.
void tidyHelp(CLI::App& cmd) {
    // Rewrites the help text of options that already exist, so it must run after the last
    // add_option and before the parse, which is when help is printed. For each option it takes the
    // plain type name, lets the validators' descriptions replace it, then maps what is left of the
    // parser's own words.
    static const std::string kCount = "N", kNumber = "NUMBER";
    for (CLI::Option* o : cmd.get_options()) {
        if (o->get_type_size() == 0) {  // a flag
            o->type_name("");
            o->default_str("");
            continue;
        }
        // The checks' own words ("SECONDS", "INT in [1 - 64]", "{a,b,c}") stand for the value.
        std::string t = o->get_type_name();
        for (int i = 0;; ++i) {
            CLI::Validator* v = nullptr;
            try {
                // get_validator throws OptionNotFound for an index past the last validator, and
                // that ends the loop. With several validators, the last description that fits a
                // case below decides the word.
                v = o->get_validator(i);
            } catch (const CLI::OptionNotFound&) {
                break;
            }
            const std::string said = v->get_description();
            if (said.size() > 2 && said.front() == '{') {  // a choice: {a,b} reads a|b
                t.assign(said.begin() + 1, said.end() - 1);
                std::replace(t.begin(), t.end(), ',', '|');
            } else if (!said.empty() && said.find(' ') == std::string::npos) {
                t = said;
            } else if (said.find(" in [") != std::string::npos) {
                t = kCount;
            }
            // CLI11 appends validator descriptions to the type name it prints. Left in place, this
            // one would show up again behind the word chosen here. The check itself still works
            // without it.
            v->description("");
        }
        if (t == "FLOAT") t = kNumber;
        if (t == "INT" || t == "UINT") t = kCount;
        if (t == "TEXT") {  // what the text names
            static const std::pair<const char*, const char*> kinds[] = {
                {"--script", "FILE"}, {"--prefs", "FILE"}, {"--map", "FILE"}, {"--keymap", "FILE"},
                {"--screenshot", "FILE"}, {"--out", "DIR"}, {"--content", "DIR"}, {"--compare", "DIR"},
                {"DIR", "DIR"}, {"--scripts", "FILE|DIR"}, {"--scene", "NAME"}, {"--partition", "NAME"},
                {"--select", "PATH"}, {"--seeds", "SEEDS"}};
            // VALUE stays for a text option that the table does not list, so a new one needs a row
            // above to show something better. "DIR" without dashes matches the positional argument
            // of check and report.
            t = "VALUE";
            for (const auto& [name, kind] : kinds)
                if (o->check_name(name)) t = kind;
        }
        o->type_name(t);
    }
    // An empty filter returns every subcommand. Without an argument, get_subcommands would return
    // just those parsed, and nothing has been parsed yet.
    for (CLI::App* sub : cmd.get_subcommands({})) tidyHelp(*sub);
}

/// Every name an option of `cmd` answers to ("--seed", "-V", ...).
std::vector<std::string> optionNames(const CLI::App& cmd) {
    // CLI11 keeps names without their dashes. They are put back so that the list can be compared
    // with words from argv and shown in a suggestion. Positional arguments have neither kind of
    // name and are left out.
    std::vector<std::string> names;
    for (const CLI::Option* o : cmd.get_options()) {
        for (const std::string& l : o->get_lnames()) names.push_back(std::string("--").append(l));
        for (const std::string& sname : o->get_snames()) names.push_back(std::string("-").append(sname));
    }
    return names;
}

constexpr const char* kExitStatuses =
    "Exit status: 0 everything ran and every expectation held; 1 a script expectation failed; 2 bad input "
    "(nothing ran, nothing was written); 3 an output could not be written (or memory ran out during the run); "
    "130 / 143 play or view stopped by SIGINT / SIGTERM (its outputs written).";

}  // namespace

// Declares the five commands and their options, then checks the command word, parses, and hands
// over to the one function that does the work, whose result becomes the exit status. The option
// objects are locals of main because CLI11 writes into them during the parse, so they have to be
// declared before it and live past it.
int main(int argc, char** argv) {
    using namespace vm::app;
    // A write beyond the file-size limit fails like any other write (reported, exit 3) instead of
    // killing the process by signal with nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
    // Memory that runs out ends the command with one line (exit 2, or 3 once a run writes its outputs).
    vm::installOutOfMemoryHandling();
    vm::routePhysicsAllocations();
    CLI::App app{"Vellomark: the game's logic, headless on a simulated clock or in a window", "vellomark"};
    // Exactly one command has to be given. The last lines of main rely on this: once the other
    // four are ruled out, it is check.
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", std::string("vellomark ") + VM_VERSION + " (source revision " + VM_SOURCE_REVISION + ")",
                         "Print the version and the source revision it was built from, and exit");
    app.footer(kExitStatuses);

    RunArgs playArgs;
    CLI::App* playCmd = app.add_subcommand("play", "Play a session and write its outputs");
    playArgs.addTo(playCmd);
    playCmd->add_flag("--realtime", playArgs.play.realtime, "Pace the run to the wall clock");

    // A second RunArgs, so that view's options have their own storage and Option pointers and do
    // not overwrite those of play.
    RunArgs viewArgs;
    vm::viewer::ViewOptions view;
    CLI::App* viewCmd = app.add_subcommand(
        "view", "Run the game in a window, paced to the wall clock: watch a script play, or play it yourself");
    viewArgs.addTo(viewCmd);
    // addTo describes the defaults as they are for play; these two differ for view. get_option
    // throws if the name is unknown, so renaming either option in addTo means renaming it here
    // too.
    viewCmd->get_option("--script")->description("Session script to watch (default: none, you play)");
    viewCmd->get_option("--seconds")->description("Seconds to run (default: the script's length, else until the window closes)");
    viewCmd->add_option("--screenshot", view.screenshot, "Write the frame shown at --screenshot-at into this PNG file in the output folder");
    const CLI::Validator shotTime(
        [](std::string& s) -> std::string {
            // d starts at -1 so that text std::stod cannot read fails the same test as a negative
            // number and gets the same message. Unlike --seconds, 0 is accepted, since it means
            // the first frame.
            double d = -1;
            try {
                d = std::stod(s);
            } catch (...) {
            }
            return std::isfinite(d) && d >= 0 ? "" : "expected a number of seconds of 0 or more";
        },
        "SECONDS");
    // The Option pointers are kept because the values cannot show whether an option was given:
    // --screenshot-at 0 is valid and is also the default. The test for giving both needs to know.
    CLI::Option* shotAt =
        viewCmd->add_option("--screenshot-at", view.screenshotAt, "Game time of the screenshot in seconds (default: 0, the first frame)")
            ->check(shotTime);
    CLI::Option* shotAtReal =
        viewCmd->add_option("--screenshot-at-real", view.screenshotAtReal,
                            "Real time of the screenshot in seconds, as script times count (it runs on while the game is paused)")
            ->check(shotTime);
    viewCmd->add_option("--keymap", view.keymap, "Key map file (default: keymap.json in the content folder)");
    viewCmd->add_option("--width", view.width, "Window width in pixels")->check(CLI::Range(320, 7680));
    viewCmd->add_option("--height", view.height, "Window height in pixels")->check(CLI::Range(240, 4320));
    viewCmd->add_option("--camera", view.camera, "Camera at the start: first (the player's view), free or top (from above); F2 cycles")
        ->check(CLI::IsMember({"first", "free", "top"}));
    bool inspector = false, noInspector = false;
    viewCmd->add_flag("--inspector", inspector, "Show the inspector when the window opens (default: off; F1 toggles)");
    viewCmd->add_flag("--no-inspector", noInspector, "Keep the inspector closed when the window opens (the default)");
    viewCmd->add_flag("--mute", view.mute, "Play no sound (the game itself runs the same)");
    // The leading ! makes this a negative flag: giving --unpaced stores false in view.paced.
    viewCmd->add_flag("!--unpaced", view.paced, "Run frames as fast as they are drawn instead of at 60 a second (for checking long sessions)");
    viewCmd->add_option("--select", view.select, "Select the object at this path in the inspector (once it exists), e.g. City/NPCs/Patrol");
    std::vector<std::string> overlays;
    // The delimiter splits the text before the check runs, so triggers,navmesh becomes two entries
    // and each is tested against the list by itself.
    viewCmd->add_option("--overlay", overlays, "Overlays shown from the start, comma-separated: triggers, navmesh (F3 / F4 toggle)")
        ->delimiter(',')
        ->check(CLI::IsMember({"triggers", "navmesh"}));
    viewCmd->add_option("--ad-seconds", view.adSeconds,
                        "In play by hand (no --script): how long simulated videos and other full-screen ads last (default: 5)")
        ->check(CLI::Range(0.5, 600.0));

    CheckOptions check;
    std::string checkDir;
    CLI::App* checkCmd = app.add_subcommand("check", "Validate the content and the session scripts");
    // A name without dashes makes a positional argument, so the folder is written as vellomark
    // check some/folder. dirOpt remembers whether it was given.
    auto* dirOpt = checkCmd->add_option("DIR", checkDir, "Content folder (default: the repository's content/)");
    checkCmd->add_option("--scripts", check.scripts, "Scripts or folders of scripts (default: scenarios/ beside the content)");

    BatchOptions batchOpts;
    CLI::App* batchCmd = app.add_subcommand("batch", "Play one session per seed in parallel processes and write one row per run");
    batchCmd->add_option("--script", batchOpts.script, "Session script to play")->required();
    batchCmd->add_option("--seeds", batchOpts.seeds, "Seeds: N, A-B or a comma-separated list of these (e.g. 1-1000)")->required();
    batchCmd->add_option("--content", batchOpts.content, "Content folder (default: the repository's content/)");
    batchCmd->add_option("--jobs", batchOpts.jobs, "Runs at once (default: the machine's cores); with --slurm the array's tasks")
        ->check(CLI::Range(1, 4096));
    batchCmd->add_option("--out", batchOpts.out, "Batch folder: runs/, runs.csv, runs.jsonl")->required();
    batchCmd->add_flag("--slurm", batchOpts.slurm, "Play the runs as one Slurm job array and wait for it (docs/batch.md)");
    batchCmd->add_option("--partition", batchOpts.partition, "Slurm partition (default: the cluster's default)");
    // An empty group name hides an option from the help while it still parses; the same goes for
    // --slurm-tasks.
    batchCmd->add_flag("--slurm-task", batchOpts.slurmTask, "Inside a Slurm array task: play this task's share")->group("");
    batchCmd->add_option("--slurm-tasks", batchOpts.slurmTasks, "The array's number of tasks")->group("")->check(CLI::PositiveNumber);

    ReportOptions reportOpts;
    CLI::App* reportCmd = app.add_subcommand("report", "Write report.html and report.md of a batch folder (docs/batch.md)");
    reportCmd->add_option("DIR", reportOpts.dir, "Batch folder (vellomark batch --out)")->required();
    reportCmd->add_option("--compare", reportOpts.compare, "Another batch folder to compare with, with a significance test for each difference");

    // All options exist by now. One added below this line would keep the parser's type words in
    // its help.
    tidyHelp(app);
    for (CLI::App* sub : app.get_subcommands({})) sub->footer(kExitStatuses);

    // A mistyped command is named, with the nearest one.
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
    CLI::App* command = nullptr;  // the subcommand the line names, if any
    // The first word that does not start with a dash has to be the command, as the options before
    // it (help and version) take no value. Later words are not looked at, so a file name after the
    // command is never taken for one. With paly, the nearest name is play and the command ends
    // here, before the parse. If there is no such word, command stays null and the parser reports
    // what is missing.
    for (int i = 1; i < argc && !command; ++i) {
        const std::string word = argv[i];
        if (word.empty() || word[0] == '-') continue;
        for (CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == word) command = sub;
        if (!command) {
            std::fprintf(stderr, "vellomark: unknown command '%s'%s (see vellomark --help)\n", word.c_str(),
                         didYouMean(word, commands).c_str());
            return kExitBadInput;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string who = command ? "vellomark " + command->get_name() : std::string("vellomark");
        std::string what = e.what();
        // Parser messages can span lines; joining them keeps the error to a single line on stderr.
        for (char& c : what)
            if (c == '\n') c = ' ';
        // An option nobody knows: name it, with the nearest one the command has.
        if (dynamic_cast<const CLI::ExtrasError*>(&e))
            for (int i = 1; i < argc; ++i) {
                std::string word = argv[i];
                if (word.size() < 2 || word[0] != '-') continue;
                // --sede=3 is cut to --sede, so that the value does not count as wrong letters;
                // for play the suggestion is then --seed.
                if (const size_t eq = word.find('='); eq != std::string::npos) word.resize(eq);
                // Without a command, only the top-level options are known, so the suggestion comes
                // from those.
                const std::vector<std::string> known = optionNames(command ? *command : app);
                if (std::find(known.begin(), known.end(), word) != known.end()) continue;
                what = "unknown option '" + word + "'" + didYouMean(word, known);
                break;
            }
        std::fprintf(stderr, "%s: %s (see %s --help)\n", who.c_str(), what.c_str(), who.c_str());
        return kExitBadInput;
    }

    if (playCmd->parsed()) return vm::app::play(playArgs.parsed());
    if (viewCmd->parsed()) {
        // The IsMember check let through just the two names, so whatever is not triggers is
        // navmesh. This fills view from locals and must come before the call to view.
        for (const std::string& o : overlays) (o == "triggers" ? view.triggers : view.navMesh) = true;
        // --no-inspector wins when both flags are given, in whichever order.
        view.inspector = inspector && !noInspector;
        // Each option asks for the one screenshot on a different clock, so giving both is refused
        // here, before the run starts.
        if (*shotAt && *shotAtReal) {
            std::fprintf(stderr, "vellomark view: --screenshot-at and --screenshot-at-real: give one of them (see vellomark view --help)\n");
            return kExitBadInput;
        }
        return vm::viewer::view(viewArgs.parsed(), view);
    }
    if (batchCmd->parsed()) return vm::app::batch(batchOpts);
    if (reportCmd->parsed()) return vm::app::report(reportOpts);
    // Without DIR, check.content keeps the value CheckOptions starts with, rather than being
    // overwritten by the unset checkDir.
    if (*dirOpt) check.content = checkDir;
    return vm::app::check(check);
}
