// `check` refuses a script that presses, taps, drags or expects an object the content cannot hold,
// naming the nearest path it can; objects made at run time from templates stay allowed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CommandTestSupport.h"

namespace vm {
namespace {

using ::testing::HasSubstr;

TEST(CheckObjectPaths, ADeadPathIsRefusedWithTheNearestOneAndARunTimeCopyIsNot) {
    apptest::Scratch s("check-paths");
    struct Case {
        const char* step;
        const char* says;  // empty: the script is fine
    } cases[] = {
        {R"({"press": "Canvas/AudiAd"})", "step 1 (press): press: no object 'Canvas/AudiAd' in the content's scenes, nor a copy of a "
                                          "template there; did you mean 'Canvas/AudioAd'?"},
        {R"({"tap": "Canvas/CarInOutButon"})", "tap: no object 'Canvas/CarInOutButon'"},
        {R"({"stick": "Nowhere/Stick", "value": [0, 1]})", "stick: no object 'Nowhere/Stick'"},
        {R"({"expect": {"active": "Canvas/BossChallengeDialog/Accept"}})",
         "expect.active: no object 'Canvas/BossChallengeDialog/Accept' in the content's scenes, nor a copy of a template there; "
         "did you mean 'Canvas/BossChallengeDialogue/Accept'?"},
        {R"({"expect": {"inactive": "Nowhere"}})", "expect.inactive: no object 'Nowhere'"},
        {R"({"expect": {"exists": "GameController/Raidr"}})", "expect.exists: no object 'GameController/Raidr'"},
        // What may be there: a placed object, a template's copy under a placed object or at the top;
        // and anything may be expected missing.
        {R"({"press": "Canvas/AudioAd"})", ""},
        {R"({"expect": {"exists": "GameController/Raider"}})", ""},
        {R"({"expect": {"exists": "Raider"}})", ""},
        {R"({"expect": {"missing": "Nowhere/AtAll"}})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const auto script = s.write("s.json", std::string(R"({"steps": [)") + c.step + "]}");
        const apptest::Result r = apptest::run("check " + apptest::kContent + " --scripts " + script.string(), s.dir);
        if (*c.says == '\0') {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
}  // namespace vm
