// Log levels: log.txt keeps every line with its level (debug, info, error) and its text verbatim;
// --log-level chooses which of them the terminal shows while the run goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/CommandTestSupport.h"

using namespace vm::apptest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(LogLevels, LogTxtKeepsEveryLineAndTheTerminalShowsTheChosenLevels) {
    Scratch s("log-levels");
    // The shop writes its debug line every frame while it is open; the script writes an info line;
    // a failed expectation is an error line.
    const fs::path script = s.write("s.json", R"({"start": "first-launch", "scene": "MainMenu", "seconds": 1, "steps": [
        {"at": 0.5, "press": "Canvas/ShopButton"},
        {"at": 0.6, "log": "marker"},
        {"expect": {"logged": "guncounter is : 0  sleceted gun is : 0"}},
        {"expect": {"active": "Canvas/BossChallengeDialogue"}}]})");
    struct Case {
        std::string flag;
        bool debug, info, error;  // which of the lines the terminal shows
    };
    const Case cases[] = {
        {"", false, false, false},  // by default the terminal shows no log lines
        {"--log-level off", false, false, false},
        {"--log-level error", false, false, true},
        {"--log-level info", false, true, true},
        {"--log-level debug", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        Result r = run("play --content " + kContent + " --script " + script.string() + " --prefs " +
                           (s.dir / "p.sqlite").string() + " --out " + (s.dir / "out").string() + " " + c.flag,
                       s.dir);
        ASSERT_EQ(r.status, 1) << r.err;  // only the missing panel fails: a debug line counts as logged
        EXPECT_THAT(r.err, HasSubstr("step 4 (expect) at 0.600 s: no object 'Canvas/BossChallengeDialogue'"));
        EXPECT_EQ(r.err.find(" debug guncounter is : 0  sleceted gun is : 0\n") != std::string::npos, c.debug);
        EXPECT_EQ(r.err.find("0.600 info marker\n") != std::string::npos, c.info);
        EXPECT_EQ(r.err.find("0.600 error script ") != std::string::npos, c.error);

        const std::string log = slurp(s.dir / "out" / "log.txt");
        EXPECT_THAT(log, HasSubstr(" debug guncounter is : 0  sleceted gun is : 0\n"));
        EXPECT_THAT(log, HasSubstr("0.600 info marker\n"));
        EXPECT_THAT(log, HasSubstr("0.600 error script "));
        EXPECT_THAT(log, Not(HasSubstr(" info guncounter")));
    }
    Result bad = run("play --content " + kContent + " --script " + script.string() + " --log-level verbose", s.dir);
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, HasSubstr("--log-level"));
}

}  // namespace
