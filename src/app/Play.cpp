#include "app/Play.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/AppPaths.h"
#include "app/Interrupt.h"
#include "app/OutputPath.h"
#include "app/Progress.h"
#include "app/Session.h"
#include "app/SessionMap.h"
#include "app/Suggest.h"
#include "platform/core/OutOfMemory.h"
#include "platform/data/Content.h"
#include "platform/data/DataError.h"
#include "platform/data/GameEvents.h"
#include "platform/data/OutputFiles.h"
#include "platform/data/RunSummary.h"
#include "platform/data/SessionScript.h"
#include "platform/nav/Navigation.h"
#include "platform/prefs/PrefStore.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

// Thrown by bad() from any depth of the checks; its line is printed as it stands, so it must
// already carry the program name and the option concerned.
struct BadInput {
    std::string line;
};

[[noreturn]] void bad(std::string line) { throw BadInput{std::move(line)}; }

/// The content folder: --content, else the repository's content/.
fs::path contentFolder(const std::optional<std::string>& given) {
    // A given folder is returned unchecked; loading the content from it is what shows whether it
    // is usable.
    if (given) return fs::path(*given);
    if (auto root = findRepoRoot()) return *root / "content";
    bad("vellomark: cannot find the content folder (no content/build.json above the executable or the working "
        "folder); give --content DIR");
}

/// The scenarios folder that sits beside a content folder.
fs::path scenariosBeside(const fs::path& contentDir) {
    fs::path p = contentDir.lexically_normal();
    // A path with a trailing slash, such as repo/content/, has an empty file name. Dropping that
    // first gives repo/scenarios; without this step the result would be repo/content/scenarios.
    if (p.filename().empty()) p = p.parent_path();
    return p.parent_path() / "scenarios";
}

std::string shown(const fs::path& p) { return p.lexically_normal().generic_string(); }

/// Whether `p` exists; a path that cannot be looked at (an unreadable folder on the way) is bad input.
bool existsOrBad(const fs::path& p) {
    std::error_code ec;
    bool there = fs::exists(p, ec);
    // A missing path is an ordinary "no"; other errors must not pass for one, or an unreadable
    // default script would be skipped in silence.
    if (ec && ec != std::errc::no_such_file_or_directory)
        bad(fmt::format("vellomark: {}: cannot be read ({})", shown(p), ec.message()));
    return there;
}

/// The .json files of a folder, sorted; a folder that cannot be listed is bad input.
std::vector<fs::path> jsonFilesIn(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // An error while stepping ends the loop as well, and the check after it then throws, so a
    // partly read list is not returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".json") found.push_back(it->path());
    if (ec) bad(fmt::format("vellomark: {}/: cannot list the folder ({})", shown(dir), ec.message()));
    // Directory order is unspecified; sorting makes the scripts load in the same order on every
    // machine.
    std::sort(found.begin(), found.end());
    return found;
}

/// Whether `p` names the player's own preference store (the default one), by another spelling too.
bool isPlayersStore(const fs::path& p) {
    const std::optional<fs::path> players = defaultPrefsPath();
    if (!players) return false;
    std::error_code ec;
    if (fs::equivalent(p, *players, ec)) return true;
    return fs::weakly_canonical(fs::absolute(p, ec), ec) == fs::weakly_canonical(*players, ec);
}

/// The one line for what the checks before a run could not foresee.
int unexpected(const std::exception& e) {
    std::string what = e.what();
    // An exception text may span lines, while the command reports each error as one line.
    for (char& c : what)
        if (c == '\n') c = ' ';
    std::fprintf(stderr, "vellomark: %s\n", what.c_str());
    return kExitBadInput;
}

std::string listScenes(const data::Content& c) {
    std::string out;
    for (const auto& s : c.scenes) {
        if (!out.empty()) out += ", ";
        out += s.scene.name;
    }
    return out;
}

/// A number as a person reads it: whole numbers as they are, others to 3 decimals (3 significant
/// digits below 1), without trailing zeros. summary.json keeps every digit.
std::string readable(const nlohmann::ordered_json& v) {
    if (!v.is_number_float()) return v.dump();
    const double x = v.get<double>();
    if (!std::isfinite(x)) return v.dump();
    std::string t = std::fabs(x) >= 1 || x == 0 ? fmt::format("{:.3f}", x) : fmt::format("{:.3g}", x);
    if (t.find('.') != std::string::npos && t.find('e') == std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    return t == "-0" ? "0" : t;
}

/// Between the items of a printed value: where a long one may wrap. Never inside a printed string
/// (their control characters are escaped).
constexpr char kBreak = '\x1f';

/// A value of the summary in words: objects as "key value, ...", nested ones in braces, lists in
/// brackets; the items parted by kBreak.
std::string readableValue(const nlohmann::ordered_json& v, bool top) {
    if (v.is_object()) {
        std::string text;
        for (auto f = v.begin(); f != v.end(); ++f) {
            if (!text.empty()) text += kBreak;
            text += f.key() + " " + readableValue(f.value(), false);
        }
        if (top) return text.empty() ? "-" : text;
        return "{" + text + "}";
    }
    if (v.is_array()) {
        std::string text;
        for (const auto& e : v) {
            if (!text.empty()) text += kBreak;
            text += readableValue(e, false);
        }
        return "[" + text + "]";
    }
    return readable(v);
}

/// `text`'s items joined by ", " into lines of at most `width` characters (a longer item stands
/// alone), the lines after the first indented by `indent`.
std::string wrapped(const std::string& text, size_t width, size_t indent) {
    std::string out, line;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t cut = std::min(text.find(kBreak, from), text.size());
        std::string piece = text.substr(from, cut - from);
        if (cut < text.size()) piece += ',';
        from = cut + 1;
        if (!line.empty() && line.size() + 1 + piece.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += piece;
    }
    return out + line;
}

/// The summary printed at the end of a run: the summary's entries, one each, long ones wrapped.
void printTable(const nlohmann::ordered_json& summary, const char* command) {
    std::printf("%s: summary\n", command);
    constexpr size_t kKey = 12, kIndent = 2 + kKey + 1, kWidth = 100;
    for (auto it = summary.begin(); it != summary.end(); ++it) {
        const std::string text = wrapped(readableValue(it.value(), true), kWidth - kIndent, kIndent);
        std::printf("  %-12s %s\n", it.key().c_str(), text.c_str());
    }
}

}  // namespace

int play(const PlayOptions& o, FrameObserver* observer) {
    bool running = false;  // the outputs are being written: a failure from here on is exit 3
    std::optional<StopSignals> stopSignals;  // from the start of the run: Ctrl-C ends it with its outputs
    try {
        // ---- everything is validated before anything is written or run ----
        fs::path contentDir = contentFolder(o.content);
        std::shared_ptr<const data::Content> content = data::loadContent(contentDir);

        std::optional<fs::path> scriptPath;
        if (o.script) scriptPath = fs::path(*o.script);
        else if (fs::path d = scenariosBeside(contentDir) / "default.json";
                 o.defaultScript && o.scene.empty() && existsOrBad(d)) {
            scriptPath = d;  // the default session; --scene alone plays that scene with no script
        }
        std::optional<data::SessionScript> script;
        if (scriptPath) {
            ScriptChecker checker(content);
            script = checker.load(*scriptPath);
        }

        std::string scene = !o.scene.empty() ? o.scene : script && !script->scene.empty() ? script->scene : content->buildOrder.front();
        if (!content->hasScene(scene)) {
            std::vector<std::string> names;
            for (const auto& sc : content->scenes) names.push_back(sc.scene.name);
            bad(fmt::format("vellomark: --scene: no scene '{}' in {}{} (scenes: {})", scene, shown(contentDir),
                            didYouMean(scene, names), listScenes(*content)));
        }

        double seconds = o.seconds ? *o.seconds : script && script->seconds ? *script->seconds
                                                   : script ? script->endTime() + 1.0
                                                   : o.untilStopped ? std::numeric_limits<double>::infinity() : 10.0;

        fs::path out(o.out);
        if (o.map)
            if (std::string why = pictureInOutputProblem(out, *o.map); !why.empty())
                bad(fmt::format("vellomark: --map {}: {}", o.map->empty() ? std::string("''") : *o.map, why));

        std::error_code ec;
        if (fs::exists(out, ec) && !fs::is_directory(out, ec)) bad(fmt::format("vellomark: --out {}: exists and is not a folder", o.out));
        // A scripted session never touches the player's own store: it plays on the store it is given,
        // else on one of its own beside its outputs, set to the state the script starts from.
        fs::path prefsPath;
        const bool ownStore = !o.prefs && script;
        if (o.prefs) prefsPath = *o.prefs;
        else if (ownStore) prefsPath = out / kSessionStoreFile;
        else if (auto p = defaultPrefsPath()) prefsPath = *p;
        else bad("vellomark: --prefs: no default preference store (neither XDG_DATA_HOME nor HOME is set); give --prefs FILE");
        if (prefsPath.empty()) bad("vellomark: --prefs: an empty path");
        if (fs::is_directory(prefsPath, ec)) bad(fmt::format("vellomark: --prefs {}: is a folder", shown(prefsPath)));
        if (script && o.prefs && isPlayersStore(prefsPath))
            bad(fmt::format("vellomark: --prefs {}: is the player's own store, which a scripted session never plays on "
                            "(leave --prefs out: the session gets a store of its own in the --out folder)",
                            shown(prefsPath)));

        if (observer) {
            std::string why;
            if (!observer->open(why)) bad(why);
        }
        stopSignals.emplace();

        // ---- the run ----
        // Request histories only when the script or the observer asks about them: the game itself keeps none.
        bool progressShown = false;  // the terminal's progress line is up (outlives the engine's log)
        Engine engine(EngineOptions{.seed = o.seed,
                                    .threads = o.threads,
                                    .keepHistories = (script && script->readsHistories()) || (observer && observer->readsHistories())});
        setUpEngine(engine);

        // Nothing of an earlier run in the folder is touched before the run is known to go ahead: every
        // file it writes is checked first, and the preference store must be usable.
        std::vector<std::string> written = {std::string(OutputFiles::kLog), std::string(OutputFiles::kAnalytics),
                                            std::string(OutputFiles::kAttribution), std::string(OutputFiles::kSdk),
                                            std::string(GameEvents::kFile), "summary.json", o.map.value_or("")};
        if (ownStore)
            for (const char* suffix : {"", "-wal", "-shm"}) written.push_back(kSessionStoreFile + std::string(suffix));
        for (const std::string& name : written)
            if (!name.empty() && fs::is_symlink(out / name, ec))
                bad(fmt::format("vellomark: --out {}: {}: is a symbolic link; output files are never written through one",
                                o.out, name));
        const size_t linesBeforeStore = engine.log().lines().size();
        std::unique_ptr<PrefStore> prefs = PrefStore::open(prefsPath.string(), &engine.log());
        if (!prefs->unusableReason().empty())
            bad(fmt::format("vellomark: {}; the run needs it and was not started", prefs->unusableReason()));

        fs::create_directories(out, ec);
        if (ec) bad(fmt::format("vellomark: --out {}: cannot create the folder ({})", o.out, ec.message()));
        OutputFiles* files = engine.addService(std::make_unique<OutputFiles>(out));
        running = true;
        // The outputs are written from the first frame on: a folder that cannot take them is refused now.
        if (auto failed = files->errors(); !failed.empty()) bad(fmt::format("vellomark: --out {}: {}", o.out, failed.front()));
        // What opening the store said (a damaged file moved aside) opens the log.
        for (size_t i = linesBeforeStore; i < engine.log().lines().size(); ++i)
            files->appendLine(OutputFiles::kLog, Log::format(engine.log().lines()[i]));
        engine.log().addSink([files](const LogLine& line) { files->appendLine(OutputFiles::kLog, Log::format(line)); });
        // --log-level: the lines at or above it on the terminal too, as log.txt has them.
        if (o.logLevel) {
            auto show = [&progressShown, least = *o.logLevel](const LogLine& line) {
                if (line.level < least) return;
                if (progressShown) std::fputs("\r\033[K", stderr);
                progressShown = false;
                std::fprintf(stderr, "%s\n", Log::format(line).c_str());
            };
            for (size_t i = linesBeforeStore; i < engine.log().lines().size(); ++i) show(engine.log().lines()[i]);
            engine.log().addSink(show);
        }
        RunSummary& summary = runSummary(engine);

        if (o.fresh) {
            prefs->deleteAll();
            prefs->commit();
        }
        if (script) data::applyStart(script->start, *prefs);
        engine.setPrefs(std::move(prefs));

        if (o.navCache)
            if (auto folder = defaultNavCacheFolder(); folder && engine.service<Navigation>()) {
                // The cache's notes go to the terminal: what the cache held never changes the outputs.
                engine.service<Navigation>()->setCacheFolder(folder->string());
                engine.service<Navigation>()->setCacheNotes(
                    [](const std::string& note) { std::fprintf(stderr, "vellomark: %s\n", note.c_str()); });
            }

        data::installContent(engine, content);
        std::unique_ptr<SessionMap> map;
        if (o.map) {
            map = std::make_unique<SessionMap>(engine);
            summary.addSection("map", [&map, &o](nlohmann::ordered_json& s) {
                const SessionMap::Counts c = map->shownCounts();
                s["file"] = *o.map;
                s["scene"] = map->shownScene();
                s["environment"] = map->shownEnvironment();
                s["npcs"] = c.npcs;
                s["shots"] = c.shots;
                s["deaths"] = c.deaths;
                s["spawns"] = c.spawns;
                s["bosses"] = c.bosses;
                s["allies"] = c.allies;
                s["carried"] = c.carried;
            });
        }
        data::ScriptRunner runner(engine, script ? *script : data::SessionScript{});
        summary.addSection("script", [&runner, &script](nlohmann::ordered_json& s) {
            s["file"] = script ? nlohmann::ordered_json(runner.script().file) : nlohmann::ordered_json(nullptr);
            s["start"] = script ? nlohmann::ordered_json(runner.script().start.name()) : nlohmann::ordered_json(nullptr);
            s["steps"] = runner.script().steps.size();
            s["played"] = runner.stepsRun();
            s["failures"] = runner.failureRecords();
        });
        summary.addSection("outputs", [files](nlohmann::ordered_json& s) {
            for (const auto& f : files->files())
                if (f != "summary.json") s[f] = files->lineCount(f);
        });

        // The gameplay event record (events.jsonl), with its sections of the summary after the others.
        if (o.events) GameEvents::install(engine);

        engine.loadSceneNow(scene);
        if (observer) observer->started(engine, runner, script.has_value());

        using Clock = std::chrono::steady_clock;
        const auto wallStart = Clock::now();
        // The live line: redrawn in place on a terminal; elsewhere only when asked, a line each.
        const bool terminal = isatty(STDERR_FILENO) != 0;
        const bool progress = terminal || o.progress;
        double nextProgress = 1.0;
        auto wallNow = [&] { return std::chrono::duration<double>(Clock::now() - wallStart).count(); };
        auto showProgress = [&](double wall) {
            const std::string line = progressLine(engine.gameTime(), engine.realTime(), seconds, wall);
            if (terminal) std::fprintf(stderr, "\r\033[K%s", line.c_str());
            else std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
            progressShown = terminal;
        };
        bool outOfMemory = false;
        while (engine.realTime() + 1e-9 < seconds && !engine.quitRequested() && !StopSignals::received()) {
            // A behaviour's step that ran out of memory is reported by the engine as that step's
            // failure and play would go on without it: the run ends there instead.
            if ((outOfMemory = ranOutOfMemory())) break;
            runner.runDue();
            if (observer && !observer->beforeFrame(engine)) break;
            engine.tick();
            if (map) map->afterFrame();
            if (observer) observer->afterFrame(engine);
            if (o.realtime) std::this_thread::sleep_until(wallStart + std::chrono::duration<double>(engine.realTime()));
            if (progress) {
                const double wall = wallNow();
                if (wall >= nextProgress) {
                    showProgress(wall);
                    nextProgress = wall + (terminal ? 0.25 : 1.0);
                }
            }
        }
        outOfMemory = outOfMemory || ranOutOfMemory();
        // A signal that came during the last frame stops the run as well: the frame is finished.
        const int interrupted = StopSignals::received();
        if (!outOfMemory && !interrupted) runner.runDue();  // steps due exactly at the end
        if (GameEvents* events = GameEvents::of(engine)) events->finish();
        std::vector<std::string> outputFailures;  // one line each, reported after the summary
        if (progressShown) std::fprintf(stderr, "\r\033[K");
        else if (progress && !terminal) showProgress(wallNow());  // where the run ended
        if (map) {
            map->finish();
            std::string why;
            if (!makeFoldersFor(out, *o.map, why) || !map->writePng(out / *o.map, {engine.realTime(), o.seed}, &why))
                outputFailures.push_back(fmt::format("vellomark: --map {}: {}: {}", *o.map, shown(out / *o.map), why));
        }

        nlohmann::ordered_json result = summary.build(engine);
        nlohmann::ordered_json withSeed = nlohmann::ordered_json::object();
        withSeed["seed"] = o.seed;
        for (auto it = result.begin(); it != result.end(); ++it) withSeed[it.key()] = it.value();
        if (interrupted)
            withSeed["interrupted"] = {{"signal", StopSignals::name(interrupted)}, {"game", engine.gameTime()}, {"real", engine.realTime()}};
        files->flush();
        files->writeFile("summary.json", withSeed.dump(2) + "\n");
        if (observer) observer->writeOwnOutputs(engine, *files);
        for (const std::string& e : files->errors()) outputFailures.push_back(fmt::format("vellomark: --out {}: {}", o.out, e));
        if (observer)
            for (std::string& line : observer->outputFailures(engine)) outputFailures.push_back(std::move(line));

        if (o.quiet) {
        } else if (o.json) {
            std::fputs((withSeed.dump(2) + "\n").c_str(), stdout);
        } else {
            printTable(withSeed, observer ? "vellomark view" : "vellomark play");
        }
        if (observer)
            for (const std::string& line : observer->finished(engine))
                if (!o.quiet && !o.json) std::printf("  %s\n", line.c_str());
        if (interrupted)
            std::fprintf(stderr, "vellomark: interrupted by %s at %.3f s of game time (%.3f s real); the outputs are written\n",
                         StopSignals::name(interrupted), engine.gameTime(), engine.realTime());
        else if (runner.pending() > 0 && !outOfMemory)
            std::fprintf(stderr, "vellomark: %zu script steps come after the end of the run (%.3f s) and were not played\n",
                         runner.pending(), seconds);
        for (const auto& f : runner.failures()) std::fprintf(stderr, "%s\n", f.c_str());
        for (const auto& f : outputFailures) std::fprintf(stderr, "%s\n", f.c_str());
        if (outOfMemory) {
            std::fprintf(stderr, "vellomark: out of memory at %.3f s of game time; the run ended there\n", engine.gameTime());
            return kExitOutputFailed;
        }
        if (!outputFailures.empty()) return kExitOutputFailed;
        if (interrupted) return 128 + interrupted;
        return runner.failures().empty() ? kExitOk : kExitFailedExpectation;
    } catch (const BadInput& e) {
        std::fprintf(stderr, "%s\n", e.line.c_str());
        return kExitBadInput;
    } catch (const data::DataError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kExitBadInput;
    } catch (const fs::filesystem_error& e) {
        return unexpected(e);  // names the path
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vellomark: out of memory%s\n", running ? "; the run ended there" : "");
        return running ? kExitOutputFailed : kExitBadInput;
    } catch (const std::system_error& e) {  // a thread that could not be started
        std::fprintf(stderr, "vellomark: cannot start a thread (%s)%s\n", e.what(), running ? "; the run ended there" : "");
        return running ? kExitOutputFailed : kExitBadInput;
    }
}

int check(const CheckOptions& o) {
    try {
        fs::path contentDir = contentFolder(o.content);
        std::shared_ptr<const data::Content> content = data::loadContent(contentDir);
        std::vector<fs::path> scripts;
        std::error_code ec;
        auto addFolder = [&](const fs::path& dir) {
            std::vector<fs::path> found = jsonFilesIn(dir);
            scripts.insert(scripts.end(), found.begin(), found.end());
        };
        if (o.scripts.empty()) {
            fs::path sibling = scenariosBeside(contentDir);
            if (existsOrBad(sibling) && fs::is_directory(sibling, ec)) addFolder(sibling);
        }
        for (const auto& s : o.scripts) {
            if (fs::is_directory(s, ec)) addFolder(s);
            else scripts.emplace_back(s);
        }
        ScriptChecker checker(content);
        for (const auto& s : scripts) checker.load(s);
        size_t templates = content->resources.size();
        for (const auto& s : content->scenes) templates += s.templates.size();
        std::printf("%s: %zu scenes, %zu templates, %zu clips, %zu sounds, %zu sprites; session scripts checked: %zu; all good\n",
                    shown(contentDir).c_str(), content->scenes.size(), templates, content->clips.size(), content->sounds.size(),
                    content->sprites.size(), scripts.size());
        return kExitOk;
    } catch (const BadInput& e) {
        std::fprintf(stderr, "%s\n", e.line.c_str());
        return kExitBadInput;
    } catch (const data::DataError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kExitBadInput;
    } catch (const fs::filesystem_error& e) {
        return unexpected(e);  // names the path
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vellomark: out of memory\n");
        return kExitBadInput;
    }
}

}  // namespace vm::app
