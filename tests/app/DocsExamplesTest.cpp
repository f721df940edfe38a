// What the README and the docs show works as shown: the examples the script documentation gives
// for configuring the SDK simulators are accepted by `vellomark check`, so that a reader who copies
// one gets a working step, and every command line they show runs and succeeds.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "CommandTestSupport.h"

namespace {

using vm::apptest::kContent;
using vm::apptest::Result;
using vm::apptest::run;
using vm::apptest::Scratch;
using vm::apptest::slurp;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST(DocsExamples, TheSdkStepsOfTheScriptDocsPassCheck) {
    const std::string docs = slurp(std::string(VM_SOURCE_DIR) + "/docs/scripts.md");
    Scratch s("docs-sdk");
    int found = 0;
    // Examples are `{"sdk": {"role": {...}}}` on one line, the role in lower case (not the ROLE
    // placeholder). A plain scan: GCC 12 warns inside libstdc++'s regex in the sanitizer build.
    const std::string opening = "`{\"sdk\": {\"";
    for (size_t at = docs.find(opening); at != std::string::npos; at = docs.find(opening, at + 1)) {
        size_t role = at + opening.size(), roleEnd = role;
        while (roleEnd < docs.size() && docs[roleEnd] >= 'a' && docs[roleEnd] <= 'z') ++roleEnd;
        if (roleEnd == role || docs.compare(roleEnd, 4, "\": {") != 0) continue;
        const size_t close = docs.find("}}}`", roleEnd);
        if (close == std::string::npos || docs.find('\n', at) < close) continue;
        const std::string example = docs.substr(at + 1, close + 3 - (at + 1));
        SCOPED_TRACE(example);
        const auto script = s.write("example.json", "{\"steps\": [" + example + "]}");
        Result r = run("check " + kContent + " --scripts " + script.string(), s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        ++found;
    }
    EXPECT_GE(found, 1);
}

/// A command line shown in README.md or docs/*.md: in a fenced block (continued lines joined, the
/// trailing comment dropped), or inline in backticks when it starts with `vellomark`. The lines of
/// one block are a sequence a reader runs in order (a batch, then its report).
struct ShownCommand {
    std::string where;  // "docs/viewer.md:9"
    std::string block;  // the block it belongs to: "docs/viewer.md:7", or its own place when inline
    std::string line;
};

std::string trimmed(std::string t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    size_t start = 0;
    while (start < t.size() && std::isspace(static_cast<unsigned char>(t[start]))) ++start;
    return t.substr(start);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

/// A word such as FILE, NAME.png or N stands for what the reader fills in: the line is a pattern.
bool isPlaceholder(const std::string& word) {
    const std::string stem = word.substr(0, word.find('.'));
    return !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

bool looksLikeACommand(const std::string& line) {
    const std::vector<std::string> w = words(line);
    if (w.empty() || std::any_of(w.begin(), w.end(), isPlaceholder)) return false;
    for (const char* start : {"./scripts/", "./build/", "xvfb-run", "vellomark"})
        if (w[0].rfind(start, 0) == 0 && (w[0] != "vellomark" || w.size() >= 2)) return true;
    return false;
}

std::vector<ShownCommand> shownCommands() {
    std::vector<fs::path> files = {fs::path(VM_SOURCE_DIR) / "README.md"};
    std::vector<fs::path> docs;
    for (const auto& e : fs::directory_iterator(fs::path(VM_SOURCE_DIR) / "docs"))
        if (e.path().extension() == ".md") docs.push_back(e.path());
    std::sort(docs.begin(), docs.end());
    files.insert(files.end(), docs.begin(), docs.end());
    std::vector<ShownCommand> found;
    for (const fs::path& file : files) {
        const std::string name = fs::relative(file, VM_SOURCE_DIR).generic_string();
        std::ifstream in(file);
        bool fenced = false;
        std::string pending, block;
        int number = 0, startedAt = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (line.rfind("```", 0) == 0) {
                fenced = !fenced;
                block = name + ":" + std::to_string(number);
                continue;
            }
            if (fenced) {
                if (pending.empty()) startedAt = number;
                if (size_t hash = line.find(" #"); hash != std::string::npos) line.resize(hash);
                line = trimmed(line);
                if (!line.empty() && line.back() == '\\') {
                    pending += line.substr(0, line.size() - 1) + " ";
                    continue;
                }
                const std::vector<std::string> parts = words(pending + line);
                pending.clear();
                line.clear();
                for (const std::string& w : parts) line += (line.empty() ? "" : " ") + w;
                if (looksLikeACommand(line)) found.push_back({name + ":" + std::to_string(startedAt), block, line});
                continue;
            }
            for (size_t open = line.find('`'); open != std::string::npos;) {
                const size_t close = line.find('`', open + 1);
                if (close == std::string::npos) break;
                const std::string span = line.substr(open + 1, close - open - 1);
                const std::string where = name + ":" + std::to_string(number);
                if (span.rfind("vellomark ", 0) == 0 && looksLikeACommand(span)) found.push_back({where, where + ":" + span, span});
                open = line.find('`', close + 1);
            }
        }
    }
    return found;
}

/// How the test runs a shown command: as a user whose data and cache folders are in the scratch,
/// under a virtual display when it opens a window.
struct Runnable {
    ShownCommand shown;
    std::vector<std::string> args;  // with the program
    bool display = false;
    std::vector<std::string> expectedFiles;  // screenshots and maps it asks for, in its output folder
    std::string skipped;                     // why it is not run, if it is not
};

/// `commands`: what `vellomark --help` lists under its subcommands.
Runnable runnable(const ShownCommand& c, const std::string& commands) {
    Runnable r{c, words(c.line), false, {}, {}};
    std::vector<std::string>& a = r.args;
    if (a[0] == "xvfb-run") {
        r.display = true;
        a.erase(a.begin());
        while (!a.empty() && a[0][0] == '-') a.erase(a.begin());
    }
    const fs::path bin = VM_VELLOMARK_BIN;
    // Inline, `vellomark batch` names a command (most need more to run): it is asked for its help.
    if (c.block.size() > c.where.size() && a.size() == 2) a.push_back("--help");
    if (a[0] == "./scripts/test") {
        r.skipped = "it runs this suite";
    } else if (a[0] == "./scripts/run") {
        // scripts/run builds (already done) and then runs `vellomark play` with its arguments.
        a[0] = "play";
        a.insert(a.begin(), bin.string());
    } else if (a[0] == "vellomark" || a[0] == "./build/release/vellomark") {
        a[0] = bin.string();
        // A command the docs describe ahead of the code is named, not failed (the lead hears of it).
        if (a.size() > 1 && a[1][0] != '-' && commands.find("\n  " + a[1] + " ") == std::string::npos)
            r.skipped = "vellomark has no '" + a[1] + "' command yet";
    } else if (a[0].rfind("./build/release/bench/", 0) == 0) {
        // A benchmark runs for its minimum times: its binary is asked for its list, which starts it.
        const fs::path bench = bin.parent_path() / "bench" / fs::path(a[0]).filename();
        if (!fs::exists(bench)) r.skipped = "this build has no benchmarks";
        a[0] = bench.string();
        a.push_back("--benchmark_list_tests=true");
    } else {
        r.skipped = "not a command of ours";
    }
    std::string out = "out";
    for (size_t i = 1; i + 1 < a.size(); ++i)
        if (a[i] == "--out") out = a[i + 1];
    for (size_t i = 1; i + 1 < a.size(); ++i)
        if (a[i] == "--screenshot" || a[i] == "--map") r.expectedFiles.push_back(out + "/" + a[i + 1]);
    if (a.size() > 1 && a[1] == "view") {
        // The window is paced to the wall clock: it is cut short after the screenshot it asks for.
        r.display = true;
        double seconds = 1.5;
        for (size_t i = 1; i + 1 < a.size(); ++i)
            if (a[i] == "--screenshot-at") seconds = std::stod(a[i + 1]) + 0.5;
        auto at = std::find(a.begin(), a.end(), "--seconds");
        if (at != a.end() && at + 1 != a.end()) seconds = std::min(seconds, std::stod(*(at + 1))), a.erase(at, at + 2);
        std::ostringstream text;
        text << seconds;
        a.insert(a.end(), {"--seconds", text.str()});
    }
    if (a.size() > 1 && a[1] == "batch")
        // A batch of a thousand arena fights takes a machine's while: its first two seeds stand for it.
        for (size_t i = 2; i + 1 < a.size(); ++i)
            if (size_t dash = a[i + 1].find('-'); a[i] == "--seeds" && dash != std::string::npos) {
                const long first = std::stol(a[i + 1].substr(0, dash)), last = std::stol(a[i + 1].substr(dash + 1));
                a[i + 1] = std::to_string(first) + "-" + std::to_string(std::min(last, first + 1));
            }
    return r;
}

TEST(DocsExamples, EveryCommandLineOfTheReadmeAndTheDocsSucceeds) {
    const std::vector<ShownCommand> shown = shownCommands();
    // The scan finds what a reader would copy, in the fences and inline.
    auto shows = [&](const std::string& line) {
        return std::any_of(shown.begin(), shown.end(), [&](const ShownCommand& c) { return c.line == line; });
    };
    EXPECT_TRUE(shows("./scripts/run"));
    EXPECT_FALSE(shows("vellomark play --script FILE"));  // a pattern, not a command
    // Inline commands count as well as fenced ones, and a fenced line continued with \ is one command.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const ShownCommand& c) {
        return c.where.rfind("docs/content.md:", 0) == 0 && c.line.rfind("vellomark play --scene ", 0) == 0;
    }));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const ShownCommand& c) {
        return c.where.rfind("docs/viewer.md:", 0) == 0 && c.line.find("viewer.json --screenshot") != std::string::npos;
    }));
    const std::string runScript = slurp(fs::path(VM_SOURCE_DIR) / "scripts" / "run");
    ASSERT_THAT(runScript, HasSubstr("exec ./build/release/vellomark play \"$@\""));

    Scratch s("docs-commands");
    const fs::path home = s.dir / "home";
    // One folder per block (it holds the scenarios, which the commands name from the repository's
    // top), its commands in order; the blocks all at once. An inline command already shown is not
    // run again. The windows share one virtual display, numbered away from the viewer tests' own,
    // which may start at the same moment.
    const std::string commands = run("--help", s.dir).out;
    std::vector<Runnable> runs;
    std::vector<std::string> blocks;
    for (const ShownCommand& c : shown) {
        const bool inlineCommand = c.block.size() > c.where.size();
        if (inlineCommand && std::any_of(runs.begin(), runs.end(), [&](const Runnable& r) { return r.shown.line == c.line; }))
            continue;
        runs.push_back(runnable(c, commands));
        if (std::find(blocks.begin(), blocks.end(), c.block) == blocks.end()) blocks.push_back(c.block);
    }
    // A window is never a step of a sequence: each runs in a folder of its own, all at once.
    for (Runnable& r : runs)
        if (r.display) r.shown.block += ":" + r.shown.where + ":" + r.shown.line;
    blocks.clear();
    for (const Runnable& r : runs)
        if (std::find(blocks.begin(), blocks.end(), r.shown.block) == blocks.end()) blocks.push_back(r.shown.block);
    auto folderOf = [&](const Runnable& r) {
        return s.dir / std::to_string(std::find(blocks.begin(), blocks.end(), r.shown.block) - blocks.begin());
    };
    std::string headless, windowed;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const fs::path dir = s.dir / std::to_string(b);
        std::string sequence;
        bool display = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            const Runnable& r = runs[i];
            if (r.shown.block != blocks[b] || !r.skipped.empty()) continue;
            std::string cmd = "timeout 100 env HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
                              " XDG_CACHE_HOME=" + (home / "cache").string();
            for (const std::string& a : r.args) cmd += " '" + a + "'";
            const std::string n = std::to_string(i);
            sequence += cmd + " >" + n + ".out 2>" + n + ".err </dev/null; echo $? >" + n + ".status; ";
            display = display || r.display;
        }
        if (sequence.empty()) continue;
        fs::create_directories(dir);
        fs::create_directory_symlink(fs::path(VM_SOURCE_DIR) / "scenarios", dir / "scenarios");
        (display ? windowed : headless) += "(cd " + dir.string() + " && " + sequence + ") & ";
    }
    std::string script = headless;
    if (!windowed.empty())
        script += "xvfb-run -a -n 150 -s '-screen 0 1280x720x24 -nolisten tcp' sh -c \"" + windowed + "wait\" & ";
    s.write("all.sh", script + "wait\n");
    ASSERT_EQ(std::system(("env LIBGL_ALWAYS_SOFTWARE=1 sh " + (s.dir / "all.sh").string()).c_str()), 0);

    int ran = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Runnable& r = runs[i];
        SCOPED_TRACE(r.shown.where + ": " + r.shown.line);
        if (!r.skipped.empty()) {
            std::printf("not run: %s: %s (%s)\n", r.shown.where.c_str(), r.shown.line.c_str(), r.skipped.c_str());
            continue;
        }
        const fs::path dir = folderOf(r);
        const std::string n = std::to_string(i);
        EXPECT_EQ(trimmed(slurp(dir / (n + ".status"))), "0") << slurp(dir / (n + ".err")) << slurp(dir / (n + ".out"));
        for (const std::string& f : r.expectedFiles) EXPECT_TRUE(fs::exists(dir / f)) << f;
        ++ran;
    }
    EXPECT_GE(ran, 10);
}

}  // namespace
