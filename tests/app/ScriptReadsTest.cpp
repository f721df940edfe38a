// What a session script reads from the shipped game without a button for it: the factions still
// standing in a fight, and the state that only the game's own code could see before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/CommandTestSupport.h"

using namespace vm::apptest;
using ::testing::HasSubstr;

namespace {

/// Plays `script` (a session script's text) on the shipped content; the result and its log.
struct Played {
    Result result;
    std::string log;
};
Played playScript(const std::string& name, const std::string& script) {
    Scratch s("reads-" + name);
    const fs::path file = s.write("s.json", script);
    Played p;
    p.result = run("play --content " + kContent + " --script " + file.string() + " --prefs " + (s.dir / "p.sqlite").string() +
                       " --out " + (s.dir / "out").string(),
                   s.dir);
    p.log = slurp(s.dir / "out" / "log.txt");
    return p;
}

TEST(ScriptReads, FactionsStandingCountsTheFactionsWithAnNpcLeft) {
    // Before the arena's sources spawn, no faction stands; once they have, all three do.
    Played p = playScript("factions", R"({"start": "first-launch", "scene": "Arena", "seconds": 6, "steps": [
        {"at": 0, "expect": {"factions": {"equals": 0}}},
        {"at": 5, "expect": {"factions": {"equals": 3}}},
        {"expect": {"factions": {"atLeast": 2, "atMost": 3}}},
        {"expect": {"factions": {"atMost": 1}}}]})");
    EXPECT_EQ(p.result.status, 1);
    EXPECT_THAT(p.result.err, HasSubstr("step 4 (expect) at 5.000 s: 3 factions have NPCs standing (faction 1: 84, "
                                        "faction 2: 84, faction 3: 84), above 1"));
    EXPECT_THAT(p.result.err, ::testing::Not(HasSubstr("step 1")));
    EXPECT_THAT(p.result.err, ::testing::Not(HasSubstr("step 2")));
    EXPECT_THAT(p.result.err, ::testing::Not(HasSubstr("step 3")));
}

}  // namespace
