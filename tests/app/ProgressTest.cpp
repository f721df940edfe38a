// The progress line of a long run, and when it is shown: on a terminal, or where --progress asks;
// --quiet leaves the summary out of stdout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "CommandTestSupport.h"
#include "app/Progress.h"

namespace vm {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Progress, TheLineSaysTimesSpeedAndTimeLeft) {
    const double kNoEnd = std::numeric_limits<double>::infinity();
    struct Case {
        double game, real, total, wall;
        const char* line;
    } cases[] = {
        // 30 s of 120 played in 3 s: ten times the wall clock, 90 s more take 9 s.
        {29.5, 30.0, 120.0, 3.0, "vellomark: game 29.5 s, real 30.0 / 120.0 s, 10.0x real time, 0:09 left"},
        // Paused game time falls behind real time; slower than the wall clock; hours left.
        {10.0, 20.0, 86400.0, 40.0, "vellomark: game 10.0 s, real 20.0 / 86400.0 s, 0.5x real time, 47:59:20 left"},
        // A run without an end (a window played until closed) has no time left.
        {5.0, 5.0, kNoEnd, 5.0, "vellomark: game 5.0 s, real 5.0 s, 1.0x real time"},
        // Before any wall time or any frame, no speed to tell.
        {0.0, 0.0, 10.0, 0.0, "vellomark: game 0.0 s, real 0.0 / 10.0 s"},
        // The end reached: nothing left.
        {10.0, 10.0, 10.0, 0.5, "vellomark: game 10.0 s, real 10.0 / 10.0 s, 20.0x real time, 0:00 left"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::progressLine(c.game, c.real, c.total, c.wall), c.line);
    EXPECT_EQ(app::clockText(59.2), "1:00");
    EXPECT_EQ(app::clockText(3600), "1:00:00");
}

TEST(Progress, ShownOffATerminalOnlyWhenAskedAndQuietLeavesOutTheSummary) {
    apptest::Scratch s("progress");
    const std::string run = "play --content " + apptest::kContent + " --scene Arena --seconds 1 --out " + (s.dir / "out").string() +
                            " --prefs " + (s.dir / "p.sqlite").string();
    const apptest::Result plain = apptest::run(run, s.dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");  // stderr is a file here: no progress
    EXPECT_THAT(plain.out, StartsWith("vellomark play: summary\n"));

    const apptest::Result forced = apptest::run(run + " --progress --quiet", s.dir);
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, "");
    // Off a terminal, whole lines (no redrawing), the last one where the run ended.
    EXPECT_THAT(forced.err, ::testing::Not(HasSubstr("\r")));
    const std::string last = forced.err.substr(forced.err.rfind('\n', forced.err.size() - 2) + 1);
    EXPECT_THAT(forced.err.empty() ? "" : last, StartsWith("vellomark: game 1.0 s, real 1.0 / 1.0 s"));
    EXPECT_THAT(last, HasSubstr("x real time, 0:00 left\n"));
    EXPECT_TRUE(std::filesystem::exists(s.dir / "out" / "summary.json"));
}

}  // namespace
}  // namespace vm
