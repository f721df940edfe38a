// What a run prints on stdout: the summary rounded for reading and wrapped, never cut (summary.json
// keeps every digit), or with --json summary.json's content itself; script failures as records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "CommandTestSupport.h"

namespace vm {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(SummaryOutput, RoundedWrappedNeverCutAndTheFullFigureInTheFile) {
    apptest::Scratch s("summary-out");
    const auto script = s.write("fails.json", R"({"steps": [
        {"at": 0.5, "expect": {"active": "Canvas/BossChallengeDialogue", "scene": "Arena"}},
        {"expect": {"pref": {"key": "coins", "equals": 12345}}},
        {"press": "Canvas/AudioAd"}]})");
    const std::string run = "play --content " + apptest::kContent + " --scene Arena --script " + script.string() +
                            " --seconds 1.01 --out " + (s.dir / "out").string();
    const apptest::Result r = apptest::run(run, s.dir);
    ASSERT_EQ(r.status, 1) << r.err;
    const auto summary = nlohmann::json::parse(apptest::slurp(s.dir / "out" / "summary.json"));

    // The file keeps the figure; the table shows it to 3 decimals.
    const double real = summary["realSeconds"].get<double>();
    EXPECT_NEAR(real, 61.0 / 60.0, 1e-9);
    EXPECT_THAT(r.out, HasSubstr("  realSeconds  1.017\n"));
    EXPECT_THAT(r.out, HasSubstr("  timeScale    1\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("...")));
    // Long entries wrap between their items, indented under the first line, at 100 columns where
    // an item allows.
    EXPECT_THAT(r.out, HasSubstr(",\n               deaths 0, survivors "));
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("message ") == std::string::npos) {
            EXPECT_LE(line.size(), 100u) << line;
        }
    }

    // The failures are records; the message is the line stderr has.
    const auto& failures = summary["script"]["failures"];
    ASSERT_EQ(failures.size(), 3u) << failures.dump();
    EXPECT_EQ(failures[0], nlohmann::json::parse(R"({"step": 1, "at": 0.5, "kind": "expect",
        "expected": {"active": "Canvas/BossChallengeDialogue"}, "actual": "missing",
        "message": ")" + script.string() + R"(: step 1 (expect) at 0.500 s: no object 'Canvas/BossChallengeDialogue'"})"));
    EXPECT_EQ(failures[1]["kind"], "expect");
    EXPECT_EQ(failures[1]["expected"], nlohmann::json::parse(R"({"pref": {"key": "coins", "equals": 12345}})"));
    EXPECT_TRUE(failures[1]["actual"].is_number_integer()) << failures[1].dump();
    EXPECT_EQ(failures[2]["kind"], "press");
    EXPECT_TRUE(failures[2]["expected"].is_null());
    // Each message is whole on stderr, and on stdout too (wrapped before or after it, never inside).
    for (const auto& f : failures) {
        EXPECT_THAT(r.err, HasSubstr(f["message"].get<std::string>() + "\n"));
        EXPECT_THAT(r.out, HasSubstr(f["message"].dump()));
    }

    // --json: summary.json's content, exactly.
    const apptest::Result j = apptest::run(run + " --json", s.dir);
    ASSERT_EQ(j.status, 1) << j.err;
    EXPECT_EQ(j.out, apptest::slurp(s.dir / "out" / "summary.json"));
}

}  // namespace
}  // namespace vm
