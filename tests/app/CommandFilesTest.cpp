// The command and the file system: folders that cannot be looked at, outputs that cannot be
// written or that a planted symbolic link would redirect, and runs too long to end. Each is one
// line on stderr and a non-zero exit, never an abort or a silent success. (The tests run as any
// user, root included: loops of symbolic links, /proc and a file-size limit stand in for
// permissions.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommandTestSupport.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using vm::apptest::kContent;
using vm::apptest::Result;
using vm::apptest::run;
using vm::apptest::Scratch;
using vm::apptest::slurp;

/// A small content folder in the scratch folder: one scene with one object.
fs::path smallContent(const Scratch& s) {
    s.write("content/build.json", R"({"scenes": ["S"]})");
    s.write("content/scenes/S.json", R"({"scene": "S", "objects": [{"name": "A"}]})");
    return s.dir / "content";
}

size_t lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST(CommandFiles, FoldersThatCannotBeLookedAtAreOneLineNamingThePath) {
    Scratch s("fs-errors");
    const fs::path content = smallContent(s);
    const std::string prefs = " --fresh --prefs " + (s.dir / "p.sqlite").string() + " --out " + (s.dir / "out").string();
    // A loop of symbolic links cannot be entered by anyone, root included.
    auto loop = [](const fs::path& p) {
        fs::remove_all(p);
        fs::create_symlink(p.filename(), p);
    };
    loop(s.dir / "scenarios");  // beside the content: where the default session is looked for
    Result r = run("play --content " + content.string() + prefs, s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("vellomark: " + (s.dir / "scenarios/default.json").string() + ": cannot be read (Too many levels of symbolic links)"));
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    r = run("check " + content.string(), s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr((s.dir / "scenarios").string() + ": cannot be read"));
    fs::remove(s.dir / "scenarios");

    for (const char* sub : {"scenes", "resources"}) {
        SCOPED_TRACE(sub);
        Scratch c(std::string("fs-") + sub);
        const fs::path dir = smallContent(c);
        if (std::string(sub) == "scenes") fs::rename(dir / "scenes", dir / "real-scenes");
        loop(dir / sub);
        for (const std::string& args : {"check " + dir.string(), "play --content " + dir.string() + prefs}) {
            r = run(args, c.dir);
            EXPECT_EQ(r.status, 2);
            EXPECT_THAT(r.err, HasSubstr((dir / sub).string() + "/: cannot list the folder (Too many levels of symbolic links)"));
            EXPECT_EQ(lines(r.err), 1u) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(s.dir / "out"));
}

TEST(CommandFiles, OutputsThatCannotBeWrittenAreErrorsNotSilence) {
    Scratch s("out-fail");
    const fs::path content = smallContent(s);
    const fs::path script = s.write("s.json", R"({"steps": [{"log": "hello"}, {"wait": 2}]})");
    const std::string play = "play --content " + content.string() + " --script " + script.string() + " --fresh --prefs " +
                             (s.dir / "p.sqlite").string();
    // A folder nothing can be created in (not even by root): refused before the run.
    Result r = run(play + " --out /proc/self", s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("vellomark: --out /proc/self: analytics.jsonl: cannot be written ("));
    EXPECT_EQ(lines(r.err), 1u) << r.err;

    // A write that fails during the run is reported after it, exit 3. Here the file-size limit, set
    // by a shell and not trapped, so that the signal it raises must not end the run either: 36 KB
    // leave room for the store and its 32 KB index file, and the arena's gameplay events outgrow it
    // within 10 s.
    const std::string shell = "bash -c 'ulimit -f 36; exec " + std::string(VM_VELLOMARK_BIN) + " play --content " +
                              kContent + " --script " + kContent + "/../scenarios/arena.json --seconds 10 --fresh --prefs " +
                              (s.dir / "p.sqlite").string() + " --out " + (s.dir / "full").string() + "' >" +
                              (s.dir / "o.txt").string() + " 2>" + (s.dir / "e.txt").string();
    int raw = std::system(shell.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    EXPECT_EQ(WEXITSTATUS(raw), 3);
    EXPECT_THAT(slurp(s.dir / "e.txt"),
                HasSubstr("--out " + (s.dir / "full").string() + ": events.jsonl: cannot be written (File too large)"));
    EXPECT_THAT(slurp(s.dir / "full" / "summary.json"), HasSubstr("\"seed\""));
}

TEST(CommandFiles, PlantedSymbolicLinksAreNeverWrittenThrough) {
    Scratch s("symlinks");
    const fs::path content = smallContent(s);
    const fs::path target = s.write("precious.txt", "keep me");
    const std::string play = "play --content " + content.string() + " --seconds 1 --fresh --prefs " +
                             (s.dir / "p.sqlite").string() + " --out " + (s.dir / "out").string();
    for (const char* name : {"log.txt", "analytics.jsonl", "summary.json", "map.png"}) {
        SCOPED_TRACE(name);
        fs::remove_all(s.dir / "out");
        fs::create_directories(s.dir / "out");
        fs::create_symlink(target, s.dir / "out" / name);
        Result r = run(play + " --map map.png", s.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(std::string(name) + ": is a symbolic link; output files are never written through one"));
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(slurp(target), "keep me");
    }
    // Without the links the same run writes every file.
    fs::remove_all(s.dir / "out");
    Result r = run(play + " --map map.png", s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"log.txt", "summary.json", "map.png"}) EXPECT_TRUE(fs::is_regular_file(s.dir / "out" / name)) << name;
}

TEST(CommandFiles, RunsLongerThanADayAreRefused) {
    Scratch s("long");
    const fs::path endless = s.write("endless.json", R"({"steps": [{"wait": 1e308}, {"wait": 1e308}]})");
    const std::string out = " --fresh --prefs " + (s.dir / "p.sqlite").string() + " --out " + (s.dir / "out").string();
    for (const std::string& args : {"check " + kContent + " --scripts " + endless.string(),
                                    "play --content " + kContent + " --script " + endless.string() + out}) {
        Result r = run(args, s.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("endless.json: step 1 (wait): wait: reaches 1e+308 s; a run lasts at most 86400 s"));
    }
    Result r = run("play --content " + kContent + " --seconds 86401" + out, s.dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--seconds: expected a number of seconds above 0 and at most 86400 (24 hours)"));
    EXPECT_FALSE(fs::exists(s.dir / "out"));
}

// Runs the arena for 5 s under an address-space limit of `kib` KiB: the exit status (or 128 + the
// signal) and what it said.
Result underMemoryLimit(const Scratch& s, long kib) {
    fs::remove_all(s.dir / "out");
    const std::string shell = "bash -c 'ulimit -v " + std::to_string(kib) + "; exec " + std::string(VM_VELLOMARK_BIN) +
                              " play --content " + kContent + " --script " + kContent +
                              "/../scenarios/arena.json --seconds 5 --fresh --prefs " + (s.dir / "p.sqlite").string() +
                              " --out " + (s.dir / "out").string() + "' >/dev/null 2>" + (s.dir / "e.txt").string();
    const int raw = std::system(shell.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.err = slurp(s.dir / "e.txt");
    return r;
}

TEST(CommandFiles, RunningOutOfMemoryEndsWithOneLineNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here leaves";
#else
    Scratch s("oom");
    // The lowest limit under which the program loads at all (below it the system's loader refuses).
    long loads = 64 * 1024;
    while (underMemoryLimit(s, loads).status == 127 && loads < 1024 * 1024) loads += 4096;
    ASSERT_LT(loads, 1024 * 1024);
    // From a little above that (the libraries' own start-up code is out of our hands) up to the first
    // limit under which the arena plays, every run ends by itself with one of our lines.
    long kib = loads + 8192;
    for (;; kib += 8192) {
        SCOPED_TRACE(kib);
        ASSERT_LT(kib, 4 * 1024 * 1024);
        const Result r = underMemoryLimit(s, kib);
        if (r.status <= 1) break;
        ASSERT_TRUE(r.status == 2 || r.status == 3) << "status " << r.status << ": " << r.err;
        EXPECT_THAT(r.err, ::testing::AnyOf(HasSubstr("out of memory"), HasSubstr("cannot start a thread"))) << r.err;
    }
    // Just under that limit memory runs out while the arena plays: the run ends there, exit 3, with
    // what it wrote until then.
    long fine = kib, short_ = kib - 8192;
    while (fine - short_ > 256) {
        const long mid = (fine + short_) / 2;
        (underMemoryLimit(s, mid).status <= 1 ? fine : short_) = mid;
    }
    bool endedInTheRun = false;
    for (long k = fine - 256; k > fine - 8192 && !endedInTheRun; k -= 512) {
        const Result r = underMemoryLimit(s, k);
        ASSERT_TRUE(r.status >= 1 && r.status <= 3) << "status " << r.status << " at " << k << ": " << r.err;
        if (r.status == 3 && r.err.find("out of memory at ") != std::string::npos) {
            endedInTheRun = true;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
            EXPECT_THAT(slurp(s.dir / "out" / "log.txt"), HasSubstr("info"));
            EXPECT_THAT(slurp(s.dir / "out" / "summary.json"), HasSubstr("\"seed\""));
        }
    }
    EXPECT_TRUE(endedInTheRun) << "no limit below " << fine << " KiB ran out of memory during the run";
#endif
}

}  // namespace
