// What a session script reads from the shipped game without a button for it: the factions still
// standing in a fight, and the state that only the game's own code could see before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/CommandTestSupport.h"

using namespace vm::apptest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

/// Plays `script` (a session script's text) on the shipped content; the result and its log.
struct Played {
    Result result;
    std::string log;
};
// `name` only tells the scratch folders apart. The exit status is left to the caller, since some
// scripts here are meant to fail. The log is read into the result, so callers need no path into
// the local scratch folder.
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

// The fourth step contradicts the third on purpose: its failure message is the way to see the
// count behind the expectation, faction by faction. Steps are numbered from 1, and one without
// "at" is judged at the time of the step before it, here 5 s.
TEST(ScriptReads, FactionsStandingCountsTheFactionsWithAnNpcLeft) {
    // Before the arena's sources spawn, no faction stands; once they have, all three do.
    Played p = playScript("factions", R"({"start": "first-launch", "scene": "Arena", "seconds": 6, "steps": [
        {"at": 0, "expect": {"factions": {"equals": 0}}},
        {"at": 5, "expect": {"factions": {"equals": 3}}},
        {"expect": {"factions": {"atLeast": 2, "atMost": 3}}},
        {"expect": {"factions": {"atMost": 1}}}]})");
    // Status 1 means that the session ran and an expectation failed; input that is refused gives
    // 2, as in the check test below.
    EXPECT_EQ(p.result.status, 1);
    // The 84 NPCs for each faction come from the shipped Arena, so a change to its spawning
    // changes this text.
    EXPECT_THAT(p.result.err, HasSubstr("step 4 (expect) at 5.000 s: 3 factions have NPCs standing (faction 1: 84, "
                                        "faction 2: 84, faction 3: 84), above 1"));
    EXPECT_THAT(p.result.err, Not(HasSubstr("step 1")));
    EXPECT_THAT(p.result.err, Not(HasSubstr("step 2")));
    EXPECT_THAT(p.result.err, Not(HasSubstr("step 3")));
}

// Steps 10 and 11 are meant to fail so that their messages show the values read. The stick is
// pushed at 1 s for 1.5 s, so it is still held at 2 s, when step 9 accepts a velocity near 4 along
// x and step 10 refuses the same velocity as standing still.
TEST(ScriptReads, EnabledFlagsVelocitiesAndRunStateAreReadLive) {
    // The player stands, then walks right; the sound switch sets the master volume.
    Played game = playScript("game", R"({"start": "first-launch", "scene": "GamePlay", "seconds": 3, "steps": [
        {"at": 1, "expect": {"field": {"object": "Player", "component": "Body", "field": "velocity", "equals": [0, 0, 0], "within": 0.05}}},
        {"expect": {"field": {"object": "Player", "component": "PlayerWalker", "field": "enabled", "equals": true}}},
        {"expect": {"field": {"object": "Player", "component": "CapsuleCollider", "field": "enabled", "equals": true}}},
        {"expect": {"field": {"object": "Player/MainCamera/Weapons/SpawnGun", "component": "BeamLine", "field": "enabled", "equals": false}}},
        {"expect": {"state": {"name": "Constants.envSelected", "equals": 1}}},
        {"expect": {"state": {"name": "Constants.scale", "equals": "up"}}},
        {"expect": {"state": {"name": "AudioListener.volume", "equals": 1}}},
        {"stick": "Canvas/PlayerUI/MoveStick", "value": [1, 0], "for": 1.5},
        {"at": 2, "expect": {"field": {"object": "Player", "component": "Body", "field": "velocity", "equals": [4, 0, 0], "within": 0.5}}},
        {"expect": {"field": {"object": "Player", "component": "Body", "field": "velocity", "equals": [0, 0, 0], "within": 0.05}}},
        {"expect": {"state": {"name": "Constants.selectedGunNumber", "atLeast": 1}}}]})");
    EXPECT_EQ(game.result.status, 1);
    const std::string& err = game.result.err;
    // The message is cut after "[3." because the exact speed is not fixed here; step 9 already
    // bounds it to within 0.5 of 4.
    EXPECT_THAT(err, HasSubstr("step 10 (expect) at 2.000 s: Body.velocity on 'Player' is [3."));
    EXPECT_THAT(err, HasSubstr("step 11 (expect) at 2.000 s: 'Constants.selectedGunNumber' is 0, below 1"));
    // The space after each number keeps "step 1 " from matching steps 10 and 11, which do appear
    // in the output. Step 8 is left out because it moves the stick and expects nothing.
    for (const char* passed : {"step 1 ", "step 2 ", "step 3 ", "step 4 ", "step 5 ", "step 6 ", "step 7 ", "step 9 "})
        EXPECT_THAT(err, Not(HasSubstr(passed)));

    // Pressing SoundOn turns the sound off. One expect step holds two checks, the live volume and
    // the stored preference, so the switch has to change both.
    Played menu = playScript("menu", R"({"start": "first-launch", "scene": "MainMenu", "seconds": 1, "steps": [
        {"at": 0.5, "press": "Canvas/SettingsButton"},
        {"press": "Canvas/SettingsPanel/SoundOn"},
        {"expect": {"state": {"name": "AudioListener.volume", "equals": 0}, "pref": {"key": "soundsPref", "equals": 0}}}]})");
    EXPECT_EQ(menu.result.status, 0) << menu.result.err;
}

// Here `check` reads the script against the content without playing a session, so a misspelt name
// is reported before any run depends on it.
TEST(ScriptReads, CheckRefusesRunStateThatDoesNotExistAndFieldsAComponentLacks) {
    Scratch s("reads-check");
    struct Case {
        const char* expect;
        const char* fragment;
    };
    // In order: a state name with two letters swapped, answered with the names that exist; a state
    // with nothing to compare; an expected value of the wrong type; and a field that Body does not
    // have.
    const Case cases[] = {
        {R"({"state": {"name": "Constants.envSelceted", "equals": 1}})",
         "expect.state.name: no run state 'Constants.envSelceted' (there are: AppOpenAdManager.ad, "},
        {R"({"state": {"name": "Constants.envSelected"}})", "expect.state: say what to expect"},
        {R"({"state": {"name": "Constants.envSelected", "equals": [1]}})", "expect.state.equals: expected a number, a string or a bool"},
        {R"({"field": {"object": "Player", "component": "Body", "field": "speed", "equals": 1}})", "expect.field.field: Body has no field 'speed'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        // The fragment is wrapped into the smallest script with one expect step, and s.json is
        // rewritten for each case.
        const fs::path file = s.write("s.json", std::string(R"({"steps": [{"expect": )") + c.expect + "}]}");
        Result r = run("check " + kContent + " --scripts " + file.string(), s.dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.fragment));
    }
}

}  // namespace
