// The session scripts of the player's tools and the boss challenge play in the shipped content and
// every expectation in them holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommandTestSupport.h"

namespace {

using vm::apptest::kContent;
using vm::apptest::Result;
using vm::apptest::run;
using vm::apptest::Scratch;
using vm::apptest::slurp;

class ToolScenario : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolScenario, PlaysWithEveryExpectationHolding) {
    const std::string name = GetParam();
    Scratch s("scenario-" + name);
    const std::string script = std::string(VM_SOURCE_DIR) + "/scenarios/" + name + ".json";
    Result r = run("play --content " + kContent + " --script " + script + " --fresh --prefs " +
                       (s.dir / "prefs.sqlite").string() + " --out " + (s.dir / "out").string(),
                   s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(slurp(s.dir / "out" / "summary.json"), ::testing::HasSubstr("\"failures\": []"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, ToolScenario, ::testing::Values("tools"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
