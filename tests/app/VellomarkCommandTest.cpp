// The vellomark executable: checking the repository's content, byte-identical runs for a seed,
// bad input refused before anything is written, and failed expectations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "CommandTestSupport.h"

using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using vm::apptest::Result;
using vm::apptest::run;
using vm::apptest::Scratch;
using vm::apptest::slurp;
using vm::apptest::kContent;
// Session script for the tests that need an ordinary run but are not about its steps. The path is
// built on VM_SOURCE_DIR, so it does not depend on the folder a command runs in.
const std::string kDefault = std::string(VM_SOURCE_DIR) + "/scenarios/default.json";

TEST(VellomarkCommand, CheckPassesOnTheRepositoryContentAndScripts) {
    Scratch s("check");
    Result r = run("check " + kContent, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("all good"));
    // The digit class leaves out 0, so a check that found no session scripts fails here even if it
    // reports success.
    EXPECT_THAT(r.out, ::testing::ContainsRegex("session scripts checked: [1-9]"));
}

TEST(VellomarkCommand, SameSeedAndScriptGiveByteIdenticalOutputs) {
    Scratch s("seed");
    // Each call gets its own preference file and output folder, named after the run. Run "b"
    // therefore cannot read state that run "a" left behind, and equal outputs can only come from
    // the equal seed and script.
    auto play = [&](const std::string& name, int seed) {
        std::string args = "play --content " + kContent + " --script " + kDefault + " --seed " + std::to_string(seed) +
                           " --fresh --prefs " + (s.dir / (name + ".sqlite")).string() + " --out " + (s.dir / name).string();
        Result r = run(args, s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    Result a = play("a", 7);
    play("b", 7);
    for (const char* f : {"log.txt", "analytics.jsonl", "attribution.jsonl", "sdk.jsonl", "summary.json"}) {
        SCOPED_TRACE(f);
        // Asserted before comparing, so a file the run never wrote cannot pass as a match.
        ASSERT_TRUE(fs::exists(s.dir / "a" / f));
        EXPECT_EQ(slurp(s.dir / "a" / f), slurp(s.dir / "b" / f));
    }
    // Two empty logs would also be equal, so the comparison above means something only if the log
    // has content.
    EXPECT_FALSE(slurp(s.dir / "a" / "log.txt").empty());
    // The trailing comma belongs to the match: without it a seed of 70 or 71 would pass as 7.
    EXPECT_THAT(slurp(s.dir / "a" / "summary.json"), HasSubstr("\"seed\": 7,"));
    EXPECT_THAT(a.out, HasSubstr("vellomark play: summary"));
}

// Play keeps baked navigation meshes under the user's cache folder unless told not to; a run that
// loads its meshes from there writes the same bytes as the run that baked them.
TEST(VellomarkCommand, PlayCachesNavigationMeshesUnderTheUsersCacheFolder) {
    Scratch s("navcache");
    const char* before = std::getenv("XDG_CACHE_HOME");
    // The text is copied because the setenv below may invalidate what getenv returned. From here
    // on the pointer only tells whether the variable was set at all.
    const std::string kept = before ? before : "";
    setenv("XDG_CACHE_HOME", (s.dir / "cache").c_str(), 1);
    auto play = [&](const std::string& name, const std::string& extra) {
        Result r = run("play --content " + kContent + " --script " + kDefault + " --seed 3 --fresh --prefs " +
                           (s.dir / (name + ".sqlite")).string() + " --out " + (s.dir / name).string() + extra,
                       s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    // Counts the cached meshes. Opening the folder through the error_code overload makes a missing
    // folder count as 0 instead of throwing.
    auto entries = [&] {
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::directory_iterator(s.dir / "cache" / "vellomark" / "navmesh", ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    };
    // This run has to come first: the check after it expects no cache folder at all, and the next
    // run creates one.
    play("skip", " --no-nav-cache");
    EXPECT_FALSE(fs::exists(s.dir / "cache")) << "--no-nav-cache writes no cache";
    play("bake", "");
    const size_t baked = entries();
    EXPECT_GE(baked, 1u) << "the gameplay scene's mesh is kept (its reloads in the run load it)";
    play("load", "");
    // A mesh baked under a new name would raise the count, so an equal count shows the second run
    // added no entry.
    EXPECT_EQ(entries(), baked) << "the second run found its meshes";
    // A stale or damaged entry is baked anew, and that too leaves the outputs as they were.
    for (const auto& e : fs::directory_iterator(s.dir / "cache" / "vellomark" / "navmesh")) {
        std::string bytes = slurp(e.path());
        // XOR with a non-zero value is sure to change the byte: 0x00 becomes 0x5a, and 0x5a
        // becomes 0x00. The file keeps its length, so the damage shows only in its content.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
        // The stream is a temporary, closed at the end of this statement, so the damaged bytes are
        // on disk before the next run starts.
        std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << bytes;
    }
    play("stale", "");
    for (const char* f : {"log.txt", "analytics.jsonl", "attribution.jsonl", "summary.json"}) {
        SCOPED_TRACE(f);
        // The baking run is the reference for the other three, so a mismatch tells which way of
        // getting the meshes changed the output.
        EXPECT_EQ(slurp(s.dir / "bake" / f), slurp(s.dir / "load" / f));
        EXPECT_EQ(slurp(s.dir / "bake" / f), slurp(s.dir / "skip" / f));
        EXPECT_EQ(slurp(s.dir / "bake" / f), slurp(s.dir / "stale" / f));
    }
    // An unset variable is removed again rather than set to an empty text, so later tests in this
    // process find the environment as it was.
    if (before) setenv("XDG_CACHE_HOME", kept.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
}

// The crowd's work runs on --threads threads; what a run writes does not depend on how many.
TEST(VellomarkCommand, OutputsAreTheSameForAnyNumberOfThreads) {
    Scratch s("threads");
    const std::string arena = std::string(VM_SOURCE_DIR) + "/scenarios/arena.json";
    struct Session {
        const char* name;
        std::string args;
    };
    // The arena's first 40 s: every NPC spawned and out on the route, the first fights.
    for (const Session& session : {Session{"default", "--script " + kDefault},
                                   Session{"arena", "--script " + arena + " --seconds 40"}}) {
        // Output of the one-thread run, which the runs on 2, 4 and 8 threads must match. It is
        // declared inside the session loop, so the two sessions are never compared with each
        // other.
        std::string first;
        for (int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(std::string(session.name) + " on " + std::to_string(threads) + " threads");
            const std::string name = std::string(session.name) + std::to_string(threads);
            Result r = run("play --content " + kContent + " " + session.args + " --threads " + std::to_string(threads) +
                               " --seed 5 --fresh --prefs " + (s.dir / (name + ".sqlite")).string() + " --out " +
                               (s.dir / name).string(),
                           s.dir);
            ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;  // the cut arena misses its later expectations
            std::string all;
            // The file names go in as headings, so a mismatch shows which file differs.
            for (const char* f : {"log.txt", "analytics.jsonl", "attribution.jsonl", "summary.json"})
                all += std::string(f) + "\n" + slurp(s.dir / name / f);
            // True on the first pass only: the headings alone keep the joined text from being
            // empty.
            if (first.empty()) first = all;
            else EXPECT_EQ(all, first);
        }
    }
}

TEST(VellomarkCommand, BadInputGivesOneLineAndExitTwoAndWritesNothing) {
    Scratch s("bad");
    fs::path content = s.dir / "content";
    s.write("content/build.json", R"({"scenes": ["S"]})");
    s.write("content/scenes/S.json", "{\"scene\": \"S\",\n \"objects\": [{\"name\": \"A\" \"tag\": \"x\"}]}");
    // The first step is well formed, so the message must name step 2, counting from 1.
    fs::path badScript = s.write("bad.json", R"({"steps": [{"press": "Canvas/AudioAd"}, {"teleport": [0, 0, 0]}]})");
    fs::path badCall = s.write("call.json", R"({"steps": [{"setPref": {"key": "totalCoins", "int": 500}},
        {"call": {"object": "Canvas/Nowhere", "component": "GameUIController", "method": "GameFailed"}}]})");
    fs::path fastScript = s.write("fast.json", R"({"steps": [{"timeScale": 1e12}]})");
    const fs::path foreignStore = s.dir / "foreign.sqlite";
    // Builds a database that has a prefs table but also a table named orders. This needs the
    // sqlite3 command-line tool; the assertion stops the test here if it cannot run.
    ASSERT_EQ(std::system(("sqlite3 " + foreignStore.string() +
                           " 'CREATE TABLE prefs(key TEXT PRIMARY KEY, type TEXT NOT NULL, value); CREATE TABLE orders(id);'")
                              .c_str()),
              0);
    // The step is due at 6 s in a run of 5 s, so it could never be reached.
    fs::path lateExpect = s.write("late.json", R"({"seconds": 5, "steps": [{"at": 6, "expect": {"scene": "GamePlay"}}]})");
    // 1e300 is a valid JSON number and fits a double, but lies far above the largest float, about
    // 3.4e38.
    fs::path hugeFloat = s.write("huge.json", R"({"steps": [{"setPref": {"key": "flyAmount", "float": 1e300}}]})");
    struct Case {
        std::string args, fragment;
    };
    // The play and view cases share one output folder, so a single check after each case shows
    // that nothing was written.
    const std::string out = (s.dir / "out").string(), prefs = " --prefs " + (s.dir / "p.sqlite").string();
    // Each case pairs a command line with the part of the message that names the culprit: file and
    // position, step, option or store. Paths under /proc/self serve as places where no file can be
    // created.
    const Case cases[] = {
        {"play --content " + content.string() + " --out " + out + prefs, "content/scenes/S.json:2:31: syntax error"},
        {"play --content " + kContent + " --script " + badScript.string() + " --out " + out + prefs,
         "bad.json: step 2: teleport: unknown step"},
        {"play --content " + kContent + " --scene Nowhere --out " + out + prefs, "--scene: no scene 'Nowhere'"},
        {"play --seconds -3 --out " + out + prefs, "--seconds"},
        {"play --frobnicate --out " + out, "--frobnicate"},
        {"check " + content.string(), "content/scenes/S.json:2:31: "},
        {"check " + kContent + " --scripts " + badCall.string(), "call.json: step 2 (call): call.object: no object 'Canvas/Nowhere'"},
        {"play --content " + kContent + " --script " + fastScript.string() + " --out " + out + prefs,
         "fast.json: step 1 (timeScale): timeScale: expected 0 to 100, got 1000000000000"},
        {"check " + kContent + " --scripts " + hugeFloat.string(),
         "huge.json: step 1 (setPref): setPref.float: 1e+300 does not fit a float (at most 3.4028235e+38 either way)"},
        {"check " + kContent + " --scripts " + lateExpect.string(),
         "late.json: step 1 (expect): at: 6 s is after the end of the run (5 s, the script's seconds)"},
        {"view --screenshot-at -1 --out " + out + prefs, "--screenshot-at: expected a number of seconds of 0 or more"},
        {"play --content " + kContent + " --scene Arena --out " + out + " --fresh --prefs " + foreignStore.string(),
         "preference store " + foreignStore.string() + " cannot be used (it is another application's database"},
        {"play --content " + kContent + " --scene Arena --out " + out + " --prefs /proc/self/prefs.sqlite",
         "preference store /proc/self/prefs.sqlite cannot be created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = run(c.args, s.dir);
        // Status 2 means the input was refused; a run that plays but misses an expectation ends
        // with 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.fragment));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_LT(r.err.size(), 400u) << "one readable line";
        EXPECT_FALSE(fs::exists(s.dir / "out"));
        EXPECT_FALSE(fs::exists(s.dir / "p.sqlite"));
    }
}

TEST(VellomarkCommand, FailedExpectationExitsOneAfterWritingTheOutputs) {
    Scratch s("expect");
    // Step 1 logs the text that step 2 looks for, so only step 3 fails. Steps 2 and 3 give no time
    // of their own, and the failure is still reported at 0.500 s, the time of step 1.
    fs::path script = s.write("x.json", R"({"seconds": 1, "steps": [
        {"at": 0.5, "log": "halfway"}, {"expect": {"logged": "halfway"}},
        {"expect": {"active": "Canvas/BossChallengeDialogue"}}]})");
    Result r = run("play --content " + kContent + " --script " + script.string() + " --fresh --prefs " +
                       (s.dir / "p.sqlite").string() + " --out " + (s.dir / "out").string(),
                   s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("x.json: step 3 (expect) at 0.500 s: no object 'Canvas/BossChallengeDialogue'"));
    // An expectation that holds must leave no trace on stderr.
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("step 2")));
    EXPECT_THAT(slurp(s.dir / "out" / "summary.json"), HasSubstr("no object 'Canvas/BossChallengeDialogue'"));
    EXPECT_THAT(slurp(s.dir / "out" / "log.txt"), HasSubstr(" error script "));
}

TEST(VellomarkCommand, ARefusedRunLeavesTheLastRunsOutputsAsTheyWere) {
    Scratch s("refused");
    const fs::path out = s.dir / "out";
    const std::string prefs = " --prefs " + (s.dir / "p.sqlite").string();
    Result first = run("play --content " + kContent + " --scene Arena --seconds 2 --out " + out.string() + prefs, s.dir);
    ASSERT_EQ(first.status, 0) << first.err;
    // File name to content for everything the good run wrote, compared again after both refusals.
    std::map<std::string, std::string> before;
    for (const auto& f : fs::directory_iterator(out)) before[f.path().filename().string()] = slurp(f.path());
    // The index operator adds an empty entry for a missing name, so this fails both for an absent
    // log and for an empty one.
    ASSERT_GT(before["log.txt"].size(), 0u);

    // Refused after the folder is known: a planted link, or a store that cannot be used.
    fs::rename(out / "summary.json", s.dir / "summary.kept");
    // The link's target does not exist, so a run that wrote through the link would create it; the
    // last check of the test looks for that file.
    fs::create_symlink(s.dir / "elsewhere.json", out / "summary.json");
    Result linked = run("play --content " + kContent + " --scene Arena --seconds 2 --out " + out.string() + prefs, s.dir);
    EXPECT_EQ(linked.status, 2);
    EXPECT_THAT(linked.err, HasSubstr("summary.json: is a symbolic link"));
    // Removes the link itself, not its target. The real summary then goes back, so the second
    // refused run meets the folder just as the good run left it.
    fs::remove(out / "summary.json");
    fs::rename(s.dir / "summary.kept", out / "summary.json");
    Result noStore = run("play --content " + kContent + " --scene Arena --seconds 2 --out " + out.string() +
                             " --prefs /proc/self/p.sqlite",
                         s.dir);
    EXPECT_EQ(noStore.status, 2);
    for (const auto& [name, bytes] : before) EXPECT_EQ(slurp(out / name), bytes) << name << " was touched";
    EXPECT_FALSE(fs::exists(s.dir / "elsewhere.json"));
}

}  // namespace
