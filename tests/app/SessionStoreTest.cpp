// Which preference store a run plays on. A scripted session starts from the state its script
// declares, on a store of its own beside its outputs unless it is given one, so the main command
// passes every time it runs and the player's own store is never touched by it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/CommandTestSupport.h"
#include "platform/prefs/PrefStore.h"

using namespace vm::apptest;
using ::testing::HasSubstr;

namespace {

/// Runs `vellomark ARGS` from `cwd` with the user's folders (data, cache) under `home`.
Result runAsUser(const std::string& args, const fs::path& home, const fs::path& cwd) {
    // The variables are set through env, so they reach the child alone and the test process keeps
    // its own HOME.
    const std::string env = "env HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
                            " XDG_CACHE_HOME=" + (home / "cache").string();
    fs::path out = home / "stdout.txt", err = home / "stderr.txt";
    // The shell splits this line on spaces, so args can carry several words but the paths must
    // contain none. The redirections belong to the command after &&, so if cd fails the program
    // doesn't run and neither output file is written. Both files go under home, which must
    // therefore exist already. Input from /dev/null means a read gets end of file instead of
    // waiting on a terminal.
    const std::string cmd = "cd " + cwd.string() + " && " + env + " " + VM_VELLOMARK_BIN + " " + args + " >" +
                            out.string() + " 2>" + err.string() + " </dev/null";
    const int raw = std::system(cmd.c_str());
    Result r;
    // std::system returns a wait status, not the exit code, so it is decoded first. An abnormal
    // end becomes -1, which matches neither 0 nor 2, the statuses expected here.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

TEST(SessionStore, TheMainCommandPassesEveryTimeAndLeavesThePlayersStoreAlone) {
    Scratch s("main-command");
    const fs::path clone = s.dir / "clone", home = s.dir / "home";
    fs::create_directories(clone);
    // Has to be where the program looks under XDG_DATA_HOME. At any other path the unchanged-bytes
    // check would pass without proving anything.
    const fs::path players = home / "data" / "vellomark" / "prefs.sqlite";
    {
        // A player who has played before: the tutorial seen, coins spent.
        auto store = vm::PrefStore::open(players.string(), nullptr);
        store->setInt("tutotrialShown", 1);
        store->setInt("totalCoins", 17);
        store->commit();
    }
    // Read after the block above has let go of its store and before the first run, so it holds the
    // committed state.
    const std::string before = slurp(players);
    // The three runs share one clone, so the second and third find the out folder and prefs.sqlite
    // left by the run before and must still report a first launch.
    for (const char* pass : {"first", "second", "third"}) {
        SCOPED_TRACE(std::string(pass) + " run");
        Result r = runAsUser("play", home, clone);  // what ./scripts/run runs
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(slurp(clone / "out" / "summary.json"), HasSubstr("\"start\": \"first-launch\""));
        EXPECT_THAT(slurp(clone / "out" / "summary.json"), HasSubstr("\"failures\": []"));
    }
    // The session's own store sits beside its outputs; the player's is as it was, byte for byte.
    EXPECT_TRUE(fs::exists(clone / "out" / "prefs.sqlite"));
    // Compared before the store is opened again below, so that opening it here can't affect the
    // bytes.
    EXPECT_EQ(slurp(players), before);
    auto store = vm::PrefStore::open(players.string(), nullptr);
    EXPECT_EQ(store->getInt("totalCoins"), 17);
}

TEST(SessionStore, ASessionsOwnStoreIsNeverOpenedThroughASymbolicLink) {
    Scratch s("store-link");
    const fs::path precious = s.write("precious.sqlite", "the player's store");
    const fs::path script = s.write("s.json", R"({"start": "first-launch", "seconds": 0.5, "steps": []})");
    for (const char* name : {"prefs.sqlite", "prefs.sqlite-wal"}) {
        SCOPED_TRACE(name);
        // Clears the link from the previous pass, so each pass has one link and the error must
        // name that one. remove_all deletes a link itself, not the file it points to.
        fs::remove_all(s.dir / "out");
        fs::create_directories(s.dir / "out");
        fs::create_symlink(precious, s.dir / "out" / name);
        Result r = run("play --content " + kContent + " --script " + script.string() + " --out " + (s.dir / "out").string(),
                       s.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(std::string(name) + ": is a symbolic link"));
        EXPECT_EQ(slurp(precious), "the player's store");
    }
}

TEST(SessionStore, AnUnscriptedRunPlaysTheSceneOnThePlayersStore) {
    Scratch s("unscripted");
    const fs::path home = s.dir / "home";
    // Nothing here opens a store under home first, and the shell needs the folder for its output
    // files.
    fs::create_directories(home);
    // --scene alone plays that scene as the player would, without the default session's steps.
    Result r = runAsUser("play --scene Arena --seconds 1", home, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // No --out is given, so the outputs are expected in out under the working directory.
    const std::string summary = slurp(s.dir / "out" / "summary.json");
    EXPECT_THAT(summary, HasSubstr("\"file\": null"));
    EXPECT_THAT(summary, HasSubstr("\"scene\": \"Arena\""));
    EXPECT_TRUE(fs::exists(home / "data" / "vellomark" / "prefs.sqlite"));
    EXPECT_FALSE(fs::exists(s.dir / "out" / "prefs.sqlite"));
}

TEST(SessionStore, AScriptedSessionRefusesThePlayersOwnStoreEvenWhenGivenIt) {
    Scratch s("players-store");
    const fs::path home = s.dir / "home";
    const fs::path players = home / "data" / "vellomark" / "prefs.sqlite";
    {
        auto store = vm::PrefStore::open(players.string(), nullptr);
        store->setInt("totalCoins", 17);
        store->commit();
    }
    const std::string before = slurp(players);
    const fs::path script = s.write("s.json", R"({"start": "first-launch", "seconds": 0.5, "steps": []})");
    // The second spelling keeps its "." component, as in vellomark/./prefs.sqlite, because joining
    // paths does not normalize them. It names the same file with a different string, so comparing
    // the text alone would miss it.
    for (const std::string& given : {players.string(), (home / "data" / "vellomark" / "." / "prefs.sqlite").string()}) {
        SCOPED_TRACE(given);
        Result r = runAsUser("play --script " + script.string() + " --prefs " + given + " --out " + (s.dir / "out").string(),
                             home, s.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("is the player's own store, which a scripted session never plays on"));
        EXPECT_EQ(slurp(players), before);
    }
}

TEST(SessionStore, AGivenStoreIsSetToTheDeclaredStartBeforeTheSession) {
    Scratch s("declared-start");
    const fs::path prefs = s.dir / "p.sqlite";
    // Run before each case because a session may rewrite the store. Every case thus starts with
    // exactly leftOver 3 and totalCoins 900.
    auto leaveKeys = [&] {
        auto store = vm::PrefStore::open(prefs.string(), nullptr);
        store->deleteAll();
        store->setInt("leftOver", 3);
        store->setInt("totalCoins", 900);
        store->commit();
    };
    // Both fields are raw JSON pasted into the script, so a string value carries its own quotes.
    struct Case {
        const char* start;
        const char* expect;  // what the session finds on its first frame
    };
    // A declared list replaces the whole store: totalCoins goes from 900 to 5 and leftOver
    // disappears, which takes two cases to show. Only last-run keeps leftOver at 3.
    const Case cases[] = {
        {R"("first-launch")", R"({"pref": {"key": "leftOver", "present": false}})"},
        {R"({"prefs": [{"key": "totalCoins", "int": 5}]})", R"({"pref": {"key": "totalCoins", "equals": 5}})"},
        {R"({"prefs": [{"key": "totalCoins", "int": 5}]})", R"({"pref": {"key": "leftOver", "present": false}})"},
        {R"("last-run")", R"({"pref": {"key": "leftOver", "equals": 3}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        leaveKeys();
        // The closing text ends the step, the steps array and the script, in that order; c.expect
        // closes its own braces.
        const fs::path script =
            s.write("s.json", std::string(R"({"start": )") + c.start + R"(, "seconds": 0.5, "steps": [{"expect": )" +
                                  c.expect + "}]}");
        Result r = run("play --content " + kContent + " --script " + script.string() + " --prefs " + prefs.string() +
                           " --out " + (s.dir / "out").string(),
                       s.dir);
        // The exit status is the only thing checked, so the test relies on an unmet expect step
        // making the run exit with a nonzero status.
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

}  // namespace
