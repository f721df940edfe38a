// Every shipped session, watched in the window, passes as it does headless and writes the same bytes:
// every file of the headless run, byte for byte; beside them only the viewer's timing record and
// the pictures of the session's screenshot steps. The window is small (320 x 240) and unpaced so that
// the long sessions run quickly; ctest runs each session as a test of its own, in parallel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;

std::vector<std::string> shippedScenarios() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(VM_SOURCE_DIR) / "scenarios"))
        if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ViewedScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(ViewedScenario, PassesAndWritesWhatThePlayedSessionWrites) {
    Scratch s("viewed-" + GetParam());
    const fs::path script = fs::path(VM_SOURCE_DIR) / "scenarios" / (GetParam() + ".json");
    auto args = [&](const std::string& name) {
        return " --content " + kContent + " --script " + script.string() + " --fresh --prefs " + (s.dir / (name + ".sqlite")).string() +
               " --out " + (s.dir / name).string();
    };
    const apptest::Result played = apptest::run("play" + args("played"), s.dir);
    ASSERT_EQ(played.status, 0) << played.err;
    const apptest::Result viewed = apptest::run("view --unpaced --width 320 --height 240 --mute" + args("viewed"), s.dir);
    ASSERT_EQ(viewed.status, 0) << viewed.err;

    std::set<std::string> playedFiles, viewedFiles;
    for (const auto& f : fs::directory_iterator(s.dir / "played")) playedFiles.insert(f.path().filename().string());
    for (const auto& f : fs::directory_iterator(s.dir / "viewed")) viewedFiles.insert(f.path().filename().string());
    for (const std::string& f : playedFiles) {
        SCOPED_TRACE(f);
        EXPECT_EQ(apptest::slurp(s.dir / "played" / f), apptest::slurp(s.dir / "viewed" / f));
    }
    std::set<std::string> extra, expected{viewer::Viewer::kTimingFile};
    std::set_difference(viewedFiles.begin(), viewedFiles.end(), playedFiles.begin(), playedFiles.end(), std::inserter(extra, extra.end()));
    const auto parsed = nlohmann::json::parse(apptest::slurp(script), nullptr, true, /*ignore_comments=*/true);
    for (const auto& step : parsed["steps"])
        if (step.contains("screenshot")) expected.insert(step["screenshot"].get<std::string>());
    EXPECT_EQ(extra, expected);
}

INSTANTIATE_TEST_SUITE_P(ViewedScenarios, ViewedScenario, ::testing::ValuesIn(shippedScenarios()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

}  // namespace
