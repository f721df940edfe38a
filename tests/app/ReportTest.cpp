// The batch report: its statistics against values worked by hand, and `vellomark report` on a
// batch folder made for the purpose: a self-contained HTML file, Markdown with its pictures, a
// comparison that finds a real difference and none where there is none, and bad input refused.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "app/CommandTestSupport.h"
#include "app/Stats.h"

namespace vm::apptest {
namespace {

using nlohmann::json;
namespace stats = vm::app::stats;

// The bounds are those of the 95 % interval, z about 1.96. For 0 of 10 the upper one is z² / (n +
// z²) = 3.84 / 13.84 = 0.2775. With no trials nothing is known, so 0 of 0 must give the whole
// range from 0 to 1 and not a division by zero.
TEST(ReportStats, WilsonIntervals) {
    struct Case {
        size_t k, n;
        double low, high;
    } cases[] = {{0, 10, 0.0, 0.27754}, {5, 10, 0.23659, 0.76341}, {10, 10, 0.72246, 1.0}, {0, 0, 0.0, 1.0}, {84, 100, 0.75580, 0.89905}};
    for (const auto& c : cases) {
        const auto i = stats::wilson(c.k, c.n);
        EXPECT_NEAR(i.low, c.low, 1e-4) << c.k << "/" << c.n;
        EXPECT_NEAR(i.high, c.high, 1e-4) << c.k << "/" << c.n;
    }
}

TEST(ReportStats, TwoProportionAndRankTests) {
    // The pooled share is 140 / 200 = 0.7, the standard error sqrt(0.7 * 0.3 * 2 / 100) = 0.0648,
    // and 0.4 / 0.0648 = 6.17. The statistic is positive when the first share is the larger.
    const auto far = stats::twoProportions(90, 100, 50, 100);
    EXPECT_NEAR(far.statistic, 6.1721, 1e-3);
    EXPECT_LT(far.p, 1e-8);
    const auto same = stats::twoProportions(30, 60, 15, 30);
    EXPECT_NEAR(same.statistic, 0.0, 1e-12);
    EXPECT_NEAR(same.p, 1.0, 1e-12);
    // A pooled share of 0 makes the standard error 0, so the statistic cannot be had by dividing
    // and p has to come out as 1.
    EXPECT_EQ(stats::twoProportions(0, 10, 0, 20).p, 1.0);  // nobody won in either: nothing to tell apart

    // No value of the first sample exceeds one of the second, so U = 0 against a mean of 4.5. The
    // variance is 3 * 3 * 7 / 12 = 5.25, and -4.5 / 2.291 = -1.964, with no continuity correction.
    // A negative sign means that the first sample ranks lower.
    const auto apart = stats::mannWhitney({1, 2, 3}, {4, 5, 6});
    EXPECT_NEAR(apart.statistic, -1.9640, 1e-3);
    EXPECT_NEAR(apart.p, 0.0495, 1e-3);
    // Ties share their mean rank and shrink the variance: {1, 1, 2} against {1, 2, 2}.
    const auto tied = stats::mannWhitney({1, 1, 2}, {1, 2, 2});
    // The three 1s share rank 2 and the three 2s rank 5. The first sample's ranks add up to 9, U =
    // 9 - 6 = 3, and (3 - 4.5) / sqrt(4.05) = -0.745.
    EXPECT_NEAR(tied.statistic, -0.7454, 1e-3);  // U = 3, variance 4.05
    // When all values are equal the tie correction brings the variance down to 0; this and an
    // empty sample both have to report no difference.
    EXPECT_EQ(stats::mannWhitney({3, 3}, {3, 3, 3}).p, 1.0);
    EXPECT_EQ(stats::mannWhitney({}, {1, 2}).p, 1.0);

    // The input need not be sorted. The position is q * (n - 1), interpolated between neighbours:
    // 0.25 * 3 = 0.75 lies three quarters of the way from 1 to 2, hence 1.75.
    EXPECT_DOUBLE_EQ(stats::quantile({4, 1, 3, 2}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(stats::quantile({4, 1, 3, 2}, 0.25), 1.75);
    EXPECT_DOUBLE_EQ(stats::quantile({}, 0.5), 0.0);
}

/// A batch folder with `runs` rows: faction 3 wins the first `wins3` runs, faction 1 the rest; the
/// fights last `length` seconds plus a little per seed.
void fakeBatch(const Scratch& s, const std::string& name, int runs, int wins3, double length) {
    std::string jsonl;
    for (int seed = 1; seed <= runs; ++seed) {
        const int winner = seed <= wins3 ? 3 : 1;
        // The last seed exits with 1 but keeps the status "ok", so a report that dropped runs by
        // exit code would count one run too few.
        json row = {{"seed", seed}, {"exit", seed == runs ? 1 : 0}, {"status", "ok"}, {"winner", winner},
                    {"factions", {{"1", {{"spawned", 10}, {"deaths", winner == 1 ? 4 : 10}, {"survivors", winner == 1 ? 6 : 0}, {"damage", 100.0}}},
                                  {"2", {{"spawned", 10}, {"deaths", 10}, {"survivors", 0}, {"damage", 50.0}}},
                                  {"3", {{"spawned", 10}, {"deaths", winner == 3 ? 5 : 10}, {"survivors", winner == 3 ? 5 : 0}, {"damage", 90.0}}}}},
                    {"fightSeconds", length + seed % 7}, {"decided", true}, {"playerDeaths", 0},
                    {"weapons", {{"Ranger/Gun", {{"shots", 40}, {"hits", 30}, {"kills", winner == 1 ? 12 : 3}}}}},
                    {"coinsEarned", 100}, {"coinsSpent", 40}, {"adsShown", 1}, {"adsRewarded", 1}, {"revenue", 0.002},
                    {"scriptFailures", 0}, {"gameSeconds", 100.0}, {"wallSeconds", 1.0}};
        // dump() without an indent puts the row on a single line, which the one-object-per-line
        // file needs.
        jsonl += row.dump() + "\n";
        // Each series has four samples, and the last "alive" value equals the survivors in the row
        // above, so the two files of a run agree.
        json timeline = {{"step", 1.0},
                         {"alive", {{"1", {0, 10, 8, winner == 1 ? 6 : 0}}, {"2", {0, 10, 5, 0}}, {"3", {0, 10, 7, winner == 3 ? 5 : 0}}}},
                         {"coins", {100, 100, 60, 60}}};
        s.write(name + "/runs/" + std::to_string(seed) + "/timeline.json", timeline.dump());
    }
    s.write(name + "/runs.jsonl", jsonl);
    s.write(name + "/batch.json", json{{"script", "/x/scenarios/" + name + ".json"}, {"seeds", "1-" + std::to_string(runs)}}.dump());
}

TEST(Report, WritesASelfContainedPageAndMarkdownWithItsPictures) {
    Scratch s("report-one");
    fakeBatch(s, "a", 40, 30, 80);
    // No output path is given: the report and its pictures are written into the batch folder
    // itself.
    Result r = run("report " + (s.dir / "a").string(), s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = slurp(s.dir / "a" / "report.html"), md = slurp(s.dir / "a" / "report.md");
    // Self-contained: every picture is inline, nothing is fetched.
    EXPECT_EQ(html.find("src=\"http"), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
    const std::regex inlinePng("src=\"data:image/png;base64,iVBORw0KGgo");
    // Five inline pictures match the five chart names that the Markdown is checked for below.
    EXPECT_EQ(std::distance(std::sregex_iterator(html.begin(), html.end(), inlinePng), std::sregex_iterator()), 5);
    // 30 wins of 40 played runs (the last one failed its expectation: it still played to its end).
    EXPECT_NE(md.find("| faction 3 | 30 | 75.0 % (59.8 % to 85.8 %) |"), std::string::npos) << md;
    for (const char* pic : {"winrates", "survivors", "lengths", "kills", "coins"}) {
        EXPECT_NE(md.find(std::string("(report-") + pic + ".png)"), std::string::npos) << pic;
        // The first byte of a PNG is not a letter, so the comparison starts at the second.
        EXPECT_EQ(slurp(s.dir / "a" / (std::string("report-") + pic + ".png")).substr(1, 3), "PNG") << pic;
    }
}

TEST(Report, ComparisonMarksARealDifferenceAndNotAnImaginedOne) {
    Scratch s("report-compare");
    // The shares are those of the statistics test above, 90 and 50 of 100, so z is again 6.17. The
    // points column is b minus a, hence -40.0, while z is taken as a minus b and stays positive.
    fakeBatch(s, "a", 100, 90, 80);
    fakeBatch(s, "b", 100, 50, 120);
    fakeBatch(s, "c", 100, 90, 80);
    ASSERT_EQ(run("report " + (s.dir / "a").string() + " --compare " + (s.dir / "b").string(), s.dir).status, 0);
    const std::string differs = slurp(s.dir / "a" / "report.md");
    EXPECT_NE(differs.find("| faction 3 | 90 |"), std::string::npos) << differs;
    EXPECT_NE(differs.find("-40.0 points | 6.17 | < 0.0001 | yes (p < 0.05) |"), std::string::npos) << differs;
    // Fights last 80 to 86 s in a and 120 to 126 s in b. Without overlap U is 0 against a mean of
    // 5000, and with a standard deviation of about 408 that gives -12.2.
    EXPECT_NE(differs.find("Mann-Whitney rank test of the lengths: z = -12.2"), std::string::npos) << differs;

    // This run overwrites a/report.md, so the first comparison had to be read before it.
    ASSERT_EQ(run("report " + (s.dir / "a").string() + " --compare " + (s.dir / "c").string(), s.dir).status, 0);
    const std::string same = slurp(s.dir / "a" / "report.md");
    EXPECT_NE(same.find("+0.0 points | 0.00 | 1.0000 | no |"), std::string::npos) << same;
    EXPECT_EQ(same.find("yes (p < 0.05)"), std::string::npos) << same;
}

TEST(Report, AFolderWithoutRunsIsBadInput) {
    Scratch s("report-bad");
    fs::create_directories(s.dir / "empty");
    fakeBatch(s, "a", 3, 1, 50);
    // In the third case the main folder is good and only the one compared with it has no runs.
    for (const std::string& args : {"report " + (s.dir / "empty").string(), "report " + (s.dir / "missing").string(),
                                    "report " + (s.dir / "a").string() + " --compare " + (s.dir / "empty").string()}) {
        SCOPED_TRACE(args);
        Result r = run(args, s.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Batch a is valid by itself, so a page here would mean that the report was written before the
    // compared folder was checked.
    EXPECT_FALSE(fs::exists(s.dir / "a" / "report.html"));
}

}  // namespace
}  // namespace vm::apptest
