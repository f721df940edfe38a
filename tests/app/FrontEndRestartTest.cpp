// Two launches of the game on one preference file, as a player quits and starts again: the first
// switches sound off, leaves the tutorial midway and quits from the exit dialogue; the second is
// silent from its first frame, shows the sound-off button and no tutorial.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/CommandTestSupport.h"

using namespace vm::apptest;
using ::testing::HasSubstr;

namespace {

TEST(FrontEndRestart, SoundOffAndTheTutorialLeftMidwayCarryOverToTheNextLaunch) {
    Scratch s("restart");
    const std::string prefs = " --prefs " + (s.dir / "p.sqlite").string();
    const fs::path first = s.write("first.json", R"js({"seconds": 30, "steps": [
        {"at": 5.5, "consent": "agree", "button": "Canvas/ConsentPopup/Agree"},
        {"at": 10.8, "expect": {"scene": "MainMenu", "active": "Canvas/Tutorial/Hand0"}},
        {"press": "Canvas/SettingsButton"},
        {"press": "Canvas/SettingsPanel/SoundOn"},
        {"press": "Canvas/SettingsPanel/Close"},
        {"press": "Canvas/ShopButton"},
        {"expect": {"active": "Canvas/Tutorial/Hand1"}},
        {"at": 11, "press": "Canvas/Shop/Back"},
        {"at": 11.5, "press": "Canvas/ExitButton"},
        {"press": "Canvas/ExitPanel/Yes"}]})js");
    Result a = run("play --content " + kContent + " --script " + first.string() + " --fresh" + prefs + " --out " +
                       (s.dir / "a").string(),
                   s.dir);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_THAT(slurp(s.dir / "a" / "log.txt"), HasSubstr("application quits"));
    EXPECT_THAT(slurp(s.dir / "a" / "summary.json"), HasSubstr("\"frames\": 691,"));  // it ended at 11.5 s, not 30

    const fs::path second = s.write("second.json", R"js({"start": "last-run", "seconds": 12, "steps": [
        {"at": 0.5, "expect": {"logged": "master volume 0 (\"soundsPref\" holds 0)", "notLogged": "master volume 1"}},
        {"at": 5.5, "consent": "agree", "button": "Canvas/ConsentPopup/Agree"},
        {"at": 10.8, "expect": {"scene": "MainMenu", "inactive": "Canvas/Tutorial", "pref": {"key": "tutotrialShown", "equals": 0}}},
        {"press": "Canvas/SettingsButton"},
        {"expect": {"active": "Canvas/SettingsPanel/SoundOff", "inactive": "Canvas/SettingsPanel/SoundOn"}},
        {"expect": {"notLogged": "master volume 1"}}]})js");
    Result b = run("play --content " + kContent + " --script " + second.string() + prefs + " --out " + (s.dir / "b").string(),
                   s.dir);
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_THAT(slurp(s.dir / "b" / "summary.json"), HasSubstr("\"failures\": []"));
}

}  // namespace
