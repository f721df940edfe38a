// Every session script shipped under scenarios/ plays in the shipped content and passes: its
// expectations hold (exit status 0) and it writes every output of a run.
#include <algorithm>
#include <string>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/CommandTestSupport.h"

using namespace vm::apptest;

namespace {

// Takes the stems of the .json files directly in scenarios/, subfolders left out, so a new script
// there becomes a test with no edit here. Directory iteration has no set order, and the sort keeps
// the order of the tests the same on every machine.
std::vector<std::string> shippedScenarios() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(VM_SOURCE_DIR) / "scenarios"))
        if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ShippedScenario : public ::testing::TestWithParam<std::string> {};

// Each declares the stored state it starts from, so it passes again on the store its first run left,
// without --fresh: the second run is the one a player gets who runs the session twice.
TEST_P(ShippedScenario, PlaysAndPassesTwiceOnTheSameStore) {
    Scratch s("scenario-" + GetParam());
    const fs::path script = fs::path(VM_SOURCE_DIR) / "scenarios" / (GetParam() + ".json");
    const std::string text = slurp(script);
    EXPECT_THAT(text, ::testing::ContainsRegex("\"start\": (\"first-launch\"|\\{\"prefs\")"))
        << "a shipped session says what it starts from: a first launch or the keys it seeds";
    for (const char* pass : {"first", "second"}) {
        SCOPED_TRACE(std::string(pass) + " run");
        Result r = run("play --content " + kContent + " --script " + script.string() + " --prefs " +
                           (s.dir / "p.sqlite").string() + " --out " + (s.dir / pass).string(),
                       s.dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(slurp(s.dir / pass / "summary.json"), ::testing::HasSubstr("\"failures\": []"));
    }
    // A session played on the store it was given writes no other store beside its outputs.
    EXPECT_FALSE(fs::exists(s.dir / "first" / "prefs.sqlite"));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ShippedScenario, ::testing::ValuesIn(shippedScenarios()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name, so a stem such as "a-b" becomes "a_b". Stems that
                             // differ only in punctuation would clash.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

// The sessions whose own timing is random (where a gift box falls, which NPC shoots whom) wait
// where every draw agrees, so they pass with other seeds too, not only the default one.
class ShippedScenarioSeed : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(ShippedScenarioSeed, PlaysAndPassesWithOtherSeeds) {
    const auto& [name, seed] = GetParam();
    Scratch s("scenario-" + name + "-seed" + std::to_string(seed));
    const fs::path script = fs::path(VM_SOURCE_DIR) / "scenarios" / (name + ".json");
    Result r = run("play --content " + kContent + " --script " + script.string() + " --seed " + std::to_string(seed) +
                       " --fresh --prefs " + (s.dir / "p.sqlite").string() + " --out " + (s.dir / "out").string(),
                   s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(slurp(s.dir / "out" / "summary.json"), ::testing::HasSubstr("\"failures\": []"));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ShippedScenarioSeed,
                         ::testing::Combine(::testing::Values(std::string("tools"), std::string("boss"), std::string("boss-outcomes"),
                                                              std::string("videos"), std::string("allies"), std::string("pickups"),
                                                              std::string("failures"), std::string("special-weapons"),
                                                              std::string("climbing")),
                                            ::testing::Range(2, 7)),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, int>>& info) {
                             std::string name = std::get<0>(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + "_seed" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
