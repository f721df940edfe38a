// Session-script steps that reach into the game: setting preferences, calling a component's
// registered method, and checking what they name against the content before anything runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DataTestTypes.h"
#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"
#include "platform/audio/AudioSource.h"
#include "platform/data/Content.h"
#include "platform/data/ContentPaths.h"
#include "platform/data/DataError.h"
#include "platform/data/SessionScript.h"
#include "platform/prefs/PrefStore.h"
#include "platform/sdk/SdkJournal.h"

using namespace vm;
using namespace vm::data;
using vm::datatest::DataPeer;
using vm::datatest::DataProbe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Builds the content shared by the tests below. Its names and numbers are repeated in their
// scripts and expected failure lines, so a change here has to be followed there.
std::shared_ptr<const Content> reachContent() {
    ContentReader r;
    r.readBuild(R"({"scenes": ["S"]})", "build.json");
    // "Beep" is a clip and "Star" a sprite, which lets a test show that the two kinds of name are
    // kept apart.
    r.readAssets(R"({"clips": [{"name": "Beep", "length": 0.5}], "sprites": ["Star"]})", "assets.json");
    // Lid sits under Crate and is not a template of its own, so a path to it has to pass through
    // Crate.
    r.readResources(R"({"templates": [{"name": "Crate", "children": [{"name": "Lid", "components": [{"type": "DataProbe"}]}]}]})",
                    "resources/r.json");
    // Probe has no placement and stands at the origin, so Peer at (3, 0, 4) is 5 m away, since 9 +
    // 16 = 25. Actor declares its Animator parameters while Loose declares none; that decides
    // whether a wrong parameter name is found on reading the script or when the step runs.
    r.readScene(R"({"scene": "S", "objects": [
        {"name": "Probe", "components": [{"type": "DataProbe"}]},
        {"name": "Peer", "placement": {"position": [3, 0, 4]}, "components": [{"type": "DataPeer", "fields": {"rank": 7}}]},
        {"name": "Shelf", "placement": {"position": [0, 1, 0], "euler": [0, -90, 0], "scale": [2, 2, 2]},
         "children": [{"name": "Hidden", "active": false, "placement": {"position": [0, 0, 1]}, "components": [{"type": "DataProbe"}]}]},
        {"name": "Actor", "components": [
            {"type": "Animator", "fields": {"integerParameters": ["AnimState"], "floatParameters": ["Blend"], "triggerParameters": ["Attack"]}},
            {"type": "ClipPlayer", "fields": {"clips": ["Idle", "Attack"], "clipLengths": [1, 0.5], "playAutomatically": false}}],
         "children": [{"name": "Voice", "components": [{"type": "AudioSource", "fields": {"playOnAwake": false}}]}]},
        {"name": "Loose", "components": [{"type": "Animator"}]}]})",
                "scenes/S.json");
    return r.finish();
}

/// A scene of a probe, a peer 5 m off, and a turned, scaled shelf holding an inactive object.
struct ReachFixture : ::testing::Test {
    void SetUp() override {
        // The content comes first, because both the path index and the engine's installation are
        // built from it.
        content = reachContent();
        context.hasScene = [](std::string_view n) { return n == "S"; };
        context.content = std::make_shared<ContentPaths>(*content);
        // `why` is filled in even for the two known roles; the returned bool decides, and the text
        // matters when it is false.
        context.checkSdk = [](std::string_view role, const nlohmann::json&, std::string& why) {
            why = "no SDK simulator has the role '" + std::string(role) + "'";
            return role == "mediation" || role == "consent";
        };
        engine.setPrefs(PrefStore::inMemory());
        // Installing the content makes scene "S" known to the engine, so it has to come before the
        // scene is loaded by name.
        installContent(engine, content);
        engine.loadSceneNow("S");
    }
    // Takes the bare list of steps and wraps it in a script object. A script that does not fit the
    // content throws DataError here, before a runner exists.
    SessionScript read(const std::string& steps) { return readScript("{\"steps\": " + steps + "}", "t.json", context); }
    // Reads the steps and runs them until the engine's clock reaches `seconds`. That is a time on
    // the clock and not a duration, so a second call in one test has to name a later time. The
    // returned reference points into `runner` and ends with the next call, which replaces the
    // runner.
    ScriptRunner& play(const std::string& steps, double seconds) {
        runner = std::make_unique<ScriptRunner>(engine, read(steps));
        // The small allowance keeps rounding in the summed frame times from adding a frame when
        // the clock is a hair short of `seconds`.
        while (engine.realTime() + 1e-9 < seconds) {
            // Due steps run before the frame's tick, so they see the state the previous frame left
            // behind.
            runner->runDue();
            engine.tick();
        }
        // The loop ends after a tick, so steps that became due with that last tick need one more
        // call.
        runner->runDue();
        return *runner;
    }
    // Looks the object up afresh on each call. Precondition: an object "Probe" with a DataProbe is
    // alive, as both results are dereferenced directly; a test that destroys it must not call this
    // afterwards.
    DataProbe& probe() { return *engine.find("Probe")->get<DataProbe>(); }

    // Declared ahead of `context` and `engine`, which are set up from it, so it is destroyed after
    // them.
    std::shared_ptr<const Content> content;
    ScriptContext context;
    Engine engine;
    // Members are destroyed in reverse order, so the runner goes before the engine it was built
    // on. Keep it declared last.
    std::unique_ptr<ScriptRunner> runner;
};

// Content is asked which paths could exist during a run, not which exist now. A template's copy
// may turn up at the top, under a placed object or inside another copy, so those paths count
// although the scene holds no Crate.
TEST_F(ReachFixture, ContentPathsKnowPlacedObjectsAndCopiesOfTemplates) {
    const ContentPaths& paths = *context.content;
    EXPECT_EQ(paths.find("Shelf/Hidden").size(), 1u);
    EXPECT_EQ(paths.find("Crate/Lid").size(), 1u);        // a copy made at the top
    EXPECT_EQ(paths.find("Shelf/Crate/Lid").size(), 1u);  // ... or under a placed object
    EXPECT_EQ(paths.find("Shelf/Crate/Crate/Lid").size(), 1u);  // a copy inside a copy
    // Hidden is a placed object, but Lid is no template, so nothing could put a Lid directly
    // beneath it.
    EXPECT_TRUE(paths.find("Shelf/Hidden/Lid").empty());
    // A template name does not rescue a path whose parent is neither placed nor a template.
    EXPECT_TRUE(paths.find("Nowhere/Crate").empty());
    EXPECT_TRUE(paths.find("Shelf/Lid").empty());
    EXPECT_TRUE(paths.mayHave("Shelf/Crate/Lid", DataProbe::staticType()));
    // The type is matched as well as the path: Peer exists but carries a DataPeer.
    EXPECT_FALSE(paths.mayHave("Peer", DataProbe::staticType()));
    EXPECT_TRUE(paths.hasClip("Beep"));
    EXPECT_FALSE(paths.hasSprite("Beep"));
}

// Steps without "at" share the time of the step before and run in the order written. The
// expectations therefore read what the steps just above them stored, and the last step then
// changes coins from 500 to -3.
TEST_F(ReachFixture, SetPrefStoresEachTypeAtOnce) {
    auto& r = play(R"([
        {"at": 0.1, "setPref": {"key": "coins", "int": 500}},
        {"setPref": {"key": "flyAmount", "float": 0.25}},
        {"setPref": {"key": "name", "string": "Ann"}},
        {"expect": {"pref": {"key": "coins", "equals": 500}}},
        {"expect": {"pref": {"key": "flyAmount", "equals": 0.25}}},
        {"expect": {"pref": {"key": "name", "equals": "Ann"}}},
        {"setPref": {"key": "coins", "int": -3}}])",
                   0.3);
    // The text after `<<` is evaluated only when the check fails, so `front()` is never called on
    // an empty list.
    EXPECT_TRUE(r.failures().empty()) << r.failures().front();
    PrefStore& prefs = *engine.prefs();
    EXPECT_EQ(prefs.getInt("coins"), -3);
    // 0.25 has an exact binary form, so the float can be compared without a tolerance.
    EXPECT_EQ(prefs.getFloat("flyAmount"), 0.25f);
    EXPECT_EQ(prefs.getString("name"), "Ann");
    EXPECT_TRUE(engine.log().contains("script sets preference 'coins' to int 500"));
}

// Runs one call for each kind of argument. A whole number is taken for a float, null stands for no
// object, a string names an object or component by path, and a template is given as an object with
// the key "template".
TEST_F(ReachFixture, CallRunsARegisteredMethodWithAnArgumentOfItsKind) {
    auto& r = play(R"([
        {"at": 0.1, "call": {"object": "Probe", "component": "DataProbe", "method": "Ping"}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "TakeInt", "argument": 3}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "TakeFloat", "argument": 2}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "TakeString", "argument": "hi"}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "TakeBool", "argument": true}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "TakeObject", "argument": "Shelf/Hidden"}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "TakeObject", "argument": null}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "TakePeer", "argument": "Peer"}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "CopyOf", "argument": {"template": "Crate"}}},
        {"call": {"object": "Probe", "component": "DataProbe", "method": "TakeObject", "argument": {"template": "Crate"}}},
        {"call": {"object": "Shelf/Hidden", "component": "DataProbe", "method": "Ping"}}])",
                   0.3);
    EXPECT_TRUE(r.failures().empty()) << r.failures().front();
    // Eleven calls leave ten entries, because the last one goes to the probe on Shelf/Hidden. The
    // 7 in "TakePeer:7" is the rank that the scene gives Peer, which shows that the argument
    // arrived as Peer's own component.
    EXPECT_THAT(probe().calls, ElementsAre("Ping", "TakeInt:3", "TakeFloat:2.000000", "TakeString:hi", "TakeBool:true",
                                           "TakeObject:Hidden", "TakeObject:none", "TakePeer:7", "CopyOf:Crate",
                                           "TakeObject:Crate"));
    // The log shows the argument as compact JSON, without the blanks of the script.
    EXPECT_TRUE(engine.log().contains(R"(script calls DataProbe.CopyOf({"template":"Crate"}) on 'Probe')"));
    EXPECT_TRUE(engine.log().contains("script calls DataProbe.TakeInt(3) on 'Probe'"));
}

// Reading still accepts these steps, since it checks paths against the content, where Probe and
// Peer remain. The objects are missing from the engine alone, so the failures appear when the
// steps run.
TEST_F(ReachFixture, CallFailsWhenItsTargetIsGoneAtRunTime) {
    engine.destroyImmediate(*engine.find("Peer"));
    engine.destroyImmediate(*engine.find("Probe"));
    auto& r = play(R"([
        {"at": 0.1, "call": {"object": "Probe", "component": "DataProbe", "method": "Ping"}},
        {"call": {"object": "Shelf/Hidden", "component": "DataProbe", "method": "TakePeer", "argument": "Peer"}}])",
                   0.3);
    // The second step runs although the first failed, and its line says "argument" because its
    // target exists and only the object passed to it is gone.
    EXPECT_THAT(r.failures(), ElementsAre("t.json: step 1 (call) at 0.100 s: no object 'Probe'",
                                          "t.json: step 2 (call) at 0.100 s: argument: no object 'Peer'"));
}

TEST_F(ReachFixture, PlacementFieldsReadWorldAndLocalValuesWithTolerances) {
    // Shelf at (0, 1, 0) turned -90 degrees about y and scaled 2: its child 1 m ahead locally stands
    // 2 m to the world's -x.
    auto& r = play(R"([
        {"at": 0.1, "expect": {"field": {"object": "Shelf/Hidden", "component": "placement", "field": "position", "equals": [-2, 1, 0], "within": 0.001}}},
        {"expect": {"field": {"object": "Shelf/Hidden", "component": "placement", "field": "localPosition", "equals": [0, 0, 1]}}},
        {"expect": {"field": {"object": "Shelf/Hidden", "component": "placement", "field": "scale", "equals": [2, 2, 2]}}},
        {"expect": {"field": {"object": "Shelf/Hidden", "component": "placement", "field": "localScale", "equals": [1, 1, 1]}}},
        {"expect": {"field": {"object": "Shelf", "component": "placement", "field": "eulerAngles", "equals": [0, 270, 0], "within": 0.01}}},
        {"expect": {"field": {"object": "Shelf/Hidden", "component": "placement", "field": "eulerAngles", "equals": [0, -90, 0], "within": 0.01}}},
        {"expect": {"field": {"object": "Shelf/Hidden", "component": "placement", "field": "localEulerAngles", "equals": [0, 0, 0]}}},
        {"expect": {"field": {"object": "Shelf/Hidden", "component": "placement", "field": "position", "equals": [-2, 1, 0.5], "within": 0.1}}},
        {"expect": {"field": {"object": "Shelf", "component": "placement", "field": "eulerAngles", "equals": [0, 90, 0], "within": 1}}}])",
                   0.3);
    // Seven of the nine steps hold. Hidden's local (0, 0, 1) is doubled to (0, 0, 2), turned to
    // (-2, 0, 0) and raised to (-2, 1, 0). Angles are compared around the circle, so -90 matches
    // 270 in step 6, while 90 is half a turn away in step 9. Step 8 misses z by 0.5, more than its
    // 0.1.
    EXPECT_THAT(r.failures(), ElementsAre("t.json: step 8 (expect) at 0.100 s: placement.position of 'Shelf/Hidden' is [-2.000, 1.000, 0.000], not [-2.000, 1.000, 0.500]",
                                          "t.json: step 9 (expect) at 0.100 s: placement.eulerAngles of 'Shelf' is [0.000, 270.000, 0.000], not [0.000, 90.000, 0.000]"));
}

// Either end of a distance may be hidden under a parent, so Hidden is measured from its world
// position (-2, 1, 0) and not from its local (0, 0, 1). "to" may also be a fixed world point.
TEST_F(ReachFixture, DistanceIsMeasuredBetweenWorldPositions) {
    auto& r = play(R"([
        {"at": 0.1, "expect": {"distance": {"from": "Probe", "to": "Peer", "atLeast": 4.999, "atMost": 5.001}}},
        {"expect": {"distance": {"from": "Shelf/Hidden", "to": [-2, 1, 0], "atMost": 0.001}}},
        {"expect": {"distance": {"from": "Probe", "to": "Peer", "atMost": 2.5}}},
        {"expect": {"distance": {"from": "Probe", "to": [0, 0, 1], "atLeast": 2}}}])",
                   0.3);
    // The failure line says which bound was broken: 5 m is "further than" 2.5, and 1 m is "nearer
    // than" 2.
    EXPECT_THAT(r.failures(), ElementsAre("t.json: step 3 (expect) at 0.100 s: 'Probe' is 5.000 m from 'Peer', further than 2.5",
                                          "t.json: step 4 (expect) at 0.100 s: 'Probe' is 1.000 m from [0.000, 0.000, 1.000], nearer than 2"));
    // Peer still exists in the content, so the next script is accepted on reading and fails when
    // its step looks for the object.
    engine.destroyImmediate(*engine.find("Peer"));
    // The clock already stands at about 0.3 s, so the new step needs a later time. This call
    // replaces the runner, after which `r` must not be used.
    auto& again = play(R"([{"at": 0.4, "expect": {"distance": {"from": "Probe", "to": "Peer", "atMost": 9}}}])", 0.5);
    EXPECT_THAT(again.failures(), ElementsAre(HasSubstr("no object 'Peer'")));
}

// Without "since" a condition reads the parameter's present value; with it, the condition asks
// whether that value was written after the given time. The difference matters for a trigger, which
// reads false again once it has been taken.
TEST_F(ReachFixture, AnimatorConditionsReadCurrentValuesAndWhatWasWrittenSince) {
    Animator& anim = *engine.find("Actor")->get<Animator>();
    // At 0.1 s the actor walks, at 0.3 s it attacks (the trigger is taken a frame later).
    runner = std::make_unique<ScriptRunner>(engine, read(R"([
        {"at": 0.05, "expect": {"animator": {"object": "Actor", "parameter": "AnimState", "equals": 0}}},
        {"at": 0.2, "expect": {"animator": {"object": "Actor", "parameter": "AnimState", "equals": 1}}},
        {"expect": {"animator": {"object": "Actor", "parameter": "Blend", "equals": 0.5, "within": 0.01, "atMost": 0.6}}},
        {"at": 0.5, "expect": {"animator": {"object": "Actor", "parameter": "Attack", "equals": false}}},
        {"expect": {"animator": {"object": "Actor", "parameter": "Attack", "equals": true, "since": 0.25}}},
        {"expect": {"animator": {"object": "Actor", "parameter": "AnimState", "equals": 1, "since": 0.2}}},
        {"expect": {"animator": {"object": "Actor", "parameter": "AnimState", "atLeast": 3}}},
        {"expect": {"animator": {"object": "Loose", "parameter": "Anything", "equals": 0}}}])"));
    // Written out instead of using `play`, because the test has to change the animator between
    // frames.
    while (engine.realTime() + 1e-9 < 0.6) {
        const double t = engine.realTime();
        // Comparing with a window and not for equality allows for rounding in the clock. The
        // window is 16 ms wide, so at a frame step longer than that no more than one frame falls
        // into it.
        if (std::fabs(t - 0.1) < 0.008) {
            anim.setInteger("AnimState", 1);
            anim.setFloat("Blend", 0.5f);
        }
        if (std::fabs(t - 0.3) < 0.008) {
            anim.setInteger("AnimState", 3);
            anim.setTrigger("Attack");
        }
        // The writes come before the due steps and the tick, so a step due in the same frame would
        // already see them.
        runner->runDue();
        engine.tick();
    }
    // In step 6 the value 1 was written at 0.1 s, before the 0.2 s asked about, and only 3 came
    // later. Step 5 holds because Attack was set at 0.3 s, after 0.25 s, though step 4 reads it as
    // false by then. Step 8 gets as far as running because Loose declares no parameters to check
    // the name against.
    EXPECT_THAT(runner->failures(),
                ElementsAre("t.json: step 6 (expect) at 0.500 s: animator parameter 'AnimState' on 'Actor' was not set to 1 since 0.2 s (written since: 3)",
                            "t.json: step 8 (expect) at 0.500 s: the Animator on 'Loose' has no parameter 'Anything'"));
}

// Starts of audio sources and of clip players are counted under the clip's name, on the named
// object and on those below it. Voice is a child of Actor, so its sounds count for "Actor" as well
// as for "Actor/Voice".
TEST_F(ReachFixture, PlayedCountsTheClipsSourcesAndClipPlayersStartedOnTheObjectAndUnderIt) {
    SceneObject& actor = *engine.find("Actor");
    AudioSource& voice = *engine.find("Voice")->get<AudioSource>();
    // The source takes the clip object, while the script names it by the string "Beep"; both have
    // to mean the same asset.
    const AudioClip* beep = engine.clip("Beep");
    runner = std::make_unique<ScriptRunner>(engine, read(R"([
        {"at": 0.5, "expect": {"played": {"object": "Actor", "clip": "Beep"}}},
        {"expect": {"played": {"object": "Actor", "clip": "Beep", "since": 0.2, "atLeast": 1, "atMost": 1}}},
        {"expect": {"played": {"object": "Actor/Voice", "clip": "Beep", "atLeast": 2}}},
        {"expect": {"played": {"object": "Actor", "clip": "Idle", "atMost": 1}}},
        {"expect": {"played": {"object": "Actor", "clip": "Attack", "since": 0.35}}},
        {"expect": {"played": {"object": "Actor", "clip": "Beep", "atMost": 1}}},
        {"expect": {"played": {"object": "Probe", "clip": "Idle"}}}])"));
    while (engine.realTime() + 1e-9 < 0.6) {
        const double t = engine.realTime();
        // Beep starts twice, here at 0.1 s and again at 0.3 s, so a "since" of 0.2 leaves one.
        if (std::fabs(t - 0.1) < 0.008) voice.playOneShot(beep);
        if (std::fabs(t - 0.3) < 0.008) {
            voice.playOneShot(beep);
            actor.get<ClipPlayer>()->play("Attack");
        }
        // Calling `play` for a clip that is still running is not a new start. Idle lasts 1 s, so
        // the call at 0.2 s falls inside the run begun at 0.1 s, and step 4's "atMost 1" holds.
        if (std::fabs(t - 0.1) < 0.008 || std::fabs(t - 0.2) < 0.008) actor.get<ClipPlayer>()->play("Idle");  // the second keeps it going
        runner->runDue();
        engine.tick();
    }
    // Attack started at 0.3 s, before the 0.35 s of step 5. With no bound given, at least one
    // start is expected, hence "fewer than 1". Probe has nothing that plays clips, but Idle is a
    // known name, so step 7 is accepted on reading and fails with a count of 0.
    EXPECT_THAT(runner->failures(),
                ElementsAre("t.json: step 5 (expect) at 0.500 s: 'Actor' played 'Attack' 0 times since 0.35 s, fewer than 1",
                            "t.json: step 6 (expect) at 0.500 s: 'Actor' played 'Beep' 2 times (at 0.100, 0.300 s), more than 1",
                            "t.json: step 7 (expect) at 0.500 s: 'Probe' played 'Idle' 0 times, fewer than 1"));
}

TEST_F(ReachFixture, OnlyPlayedAndAnimatorSinceConditionsNeedTheRequestHistories) {
    // A run keeps the animators', clip players' and sources' recent requests only for these.
    struct Case {
        const char* steps;
        bool reads;
    };
    // The second and third cases differ by "since" on the animator condition. The third also puts
    // it behind a plain step, so one such condition anywhere in the script is enough.
    const Case cases[] = {
        {R"([{"at": 1, "log": "x"}])", false},
        {R"([{"at": 1, "expect": {"animator": {"object": "Actor", "parameter": "AnimState", "equals": 1}}}])", false},
        {R"([{"at": 1, "expect": {"exists": "Actor"}}, {"expect": {"animator": {"object": "Actor", "parameter": "AnimState", "equals": 1, "since": 0.5}}}])", true},
        {R"([{"at": 1, "expect": {"played": {"object": "Actor", "clip": "Idle"}}}])", true},
    };
    // The scripts are read but not run, so the answer is known before the first frame.
    for (const Case& c : cases) EXPECT_EQ(read(c.steps).readsHistories(), c.reads) << c.steps;
}

// Covers the ways state could be set from outside: the registry's `set`, a copy of an object,
// scene data and an instance's override. Each must leave the component's own value alone, while
// reading through the same field keeps working.
TEST_F(ReachFixture, StateIsReadByExpectationsButNeverSetFromOutside) {
    // Read: a field condition sees the probe's own count of creation steps.
    auto& r = play(R"([{"at": 0.1, "expect": {"field": {"object": "Probe", "component": "DataProbe", "field": "createdCount", "equals": 1}}}])", 0.2);
    EXPECT_TRUE(r.failures().empty()) << r.failures().front();
    const FieldInfo* f = DataProbe::staticType().field("createdCount");
    // `field` gives a pointer that may be null, so the assertion ends the test before the pointer
    // is used.
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->readOnly);
    EXPECT_FALSE(DataProbe::staticType().field("count")->readOnly);
    // Never set: not by the registry...
    std::string why;
    // A refused `set` returns false, gives its reason in `why` and leaves the value as it was,
    // which the next two checks confirm.
    EXPECT_FALSE(f->set(probe(), Value(5), why));
    EXPECT_EQ(why, "is state DataProbe keeps for itself (read-only)");
    EXPECT_EQ(probe().createdCount, 1);
    // ...nor copied into a copy, which keeps its own from the start...
    probe().createdCount = 7;
    // The original holds 7 by now, so a copied value would show as 7. The copy has 1 from its own
    // creation.
    SceneObject& copy = engine.instantiate(*engine.find("Probe"));
    EXPECT_EQ(copy.get<DataProbe>()->createdCount, 1);
    // State worked out from the behaviour reads as it stands now and is read-only too.
    const FieldInfo* worked = DataProbe::staticType().field("callCount");
    ASSERT_NE(worked, nullptr);
    EXPECT_TRUE(worked->readOnly);
    EXPECT_EQ(worked->kind, ValueKind::Int);
    // `callCount` is worked out when it is read: two calls made after the field was looked up give
    // 2.
    probe().Ping();
    probe().Ping();
    const Value count = worked->get(probe());
    // `as<int>` yields null when the value holds another kind, so this is checked before it is
    // dereferenced.
    ASSERT_NE(count.as<int>(), nullptr);
    EXPECT_EQ(*count.as<int>(), 2);
    EXPECT_FALSE(worked->set(probe(), Value(0), why));
    EXPECT_EQ(probe().calls.size(), 2u);
    // ...nor given by scene data or an instance's override.
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"name": "P", "components": [{"type": "DataProbe", "fields": {"createdCount": 3}}]}])", "createdCount"},
        {R"([{"name": "P", "components": [{"type": "DataProbe", "fields": {"callCount": 3}}]}])", "callCount"},
        {R"([{"name": "C", "instance": "Crate", "override": {"Lid/DataProbe": {"createdCount": 3}}}])", "createdCount"}};
    // Both kinds of field, stored and worked out, are tried in scene data. The third case reaches
    // into an instance, where "Lid/DataProbe" names a child of the template and the component on
    // it.
    for (const auto& [objects, field] : cases) {
        SCOPED_TRACE(objects);
        // A new reader for each case keeps the refused scene of one case out of the next.
        ContentReader reader;
        reader.readBuild(R"({"scenes": ["S"]})", "build.json");
        // The instance case needs Crate with its Lid; the other two cases make no use of it.
        reader.readResources(R"({"templates": [{"name": "Crate", "children": [{"name": "Lid", "components": [{"type": "DataProbe"}]}]}]})",
                             "resources/r.json");
        try {
            reader.readScene(std::string(R"({"scene": "S", "objects": )") + objects + "}", "scenes/S.json");
            reader.finish();
            ADD_FAILURE() << "accepted";
        } catch (const DataError& e) {
            // The same wording is expected for a field in scene data and for one in an override,
            // so one fragment built from the field's name serves the three cases.
            EXPECT_THAT(e.what(), HasSubstr(std::string("DataProbe.") + field + ": " + field +
                                            " is state DataProbe keeps for itself; it is read-only"));
        }
    }
}

TEST_F(ReachFixture, SdkCalledCountsTheJournalsCallsWithTheirArgumentsAndOrder) {
    // The engine takes ownership of the journal; the reference stays usable for as long as the
    // engine keeps the service.
    SdkJournal& journal = *engine.addService(std::make_unique<SdkJournal>(engine));
    // The order of these records is what the "before" conditions test: consent update,
    // setConsent(true), init, setConsent(false). They are made ahead of `play`, so the journal is
    // complete when the steps run at 0.1 s.
    journal.record("consent", "requestConsentInfoUpdate");
    journal.record("mediation", "setConsent", {true});
    journal.record("mediation", "init", {"key", nlohmann::ordered_json::array({"banner"})});
    journal.record("mediation", "setConsent", {false});
    // Without "args" calls are counted whatever their arguments, so step 1 finds both setConsent
    // calls. A "before" without "sdk" means the same SDK, as in step 2, while step 3 names another
    // one. Step 6 holds with no call at all, because "atMost" alone does not ask for a first one.
    auto& r = play(R"([
        {"at": 0.1, "expect": {"sdkCalled": {"sdk": "mediation", "call": "setConsent", "atLeast": 2, "atMost": 2}}},
        {"expect": {"sdkCalled": {"sdk": "mediation", "call": "setConsent", "args": [true], "before": {"call": "init"}}}},
        {"expect": {"sdkCalled": {"sdk": "consent", "call": "requestConsentInfoUpdate", "before": {"sdk": "mediation", "call": "init"}}}},
        {"expect": {"sdkCalled": {"sdk": "mediation", "call": "init", "args": ["key", ["banner"]]}}},
        {"expect": {"sdkCalled": {"sdk": "mediation", "call": "setConsent", "args": [false], "before": {"call": "init"}}}},
        {"expect": {"sdkCalled": {"sdk": "mediation", "call": "showRewardedVideo", "atMost": 0}}},
        {"expect": {"sdkCalled": {"sdk": "mediation", "call": "init", "atMost": 0}}}])",
                   0.2);
    // setConsent(false) was recorded after init, so step 5 counts 0 calls before it. Step 7 allows
    // none and finds one.
    EXPECT_THAT(r.failures(),
                ElementsAre("t.json: step 5 (expect) at 0.100 s: the game called mediation.setConsent([false]) 0 times before mediation.init, fewer than 1",
                            "t.json: step 7 (expect) at 0.100 s: the game called mediation.init 1 times, more than 0"));
}

// Mistakes that can be told from the script and the content are refused on reading, with the
// step's number, its kind and the path to the wrong key. What depends on the run, such as a
// destroyed object, is left to the tests above.
TEST_F(ReachFixture, BadSetPrefAndCallStepsAreOneLineBeforeAnythingRuns) {
    struct Case {
        const char* steps;
        // Part of the expected line. It may stop in the middle of a list of names, so that the
        // test need not repeat the rest of the list.
        const char* fragment;
    };
    // The cases go from setPref and call to the expect conditions. Several differ from a valid
    // step in a single detail, such as the int 3000000000, which is whole but above the largest
    // 32-bit value of 2147483647, or the argument "3", which is a string and not a number.
    const Case cases[] = {
        {R"([{"setPref": {"key": "coins"}}])", "t.json: step 1 (setPref): setPref: give the value as exactly one of int, float or string"},
        {R"([{"setPref": {"key": "coins", "int": 1, "float": 1}}])", "setPref: give the value as exactly one"},
        {R"([{"setPref": {"key": "coins", "int": 1.5}}])", "step 1 (setPref): setPref.int: expected a whole number"},
        {R"([{"setPref": {"key": "coins", "int": 3000000000}}])", "setPref.int: expected a whole number that fits an int"},
        {R"([{"setPref": {"key": "coins", "float": "x"}}])", "setPref.float: expected a number"},
        {R"([{"setPref": {"key": "coins", "string": 3}}])", "setPref.string: expected a string"},
        {R"([{"setPref": {"key": "", "int": 3}}])", "setPref.key: expected a non-empty string"},
        {R"([{"setPref": {"key": "a", "int": 3, "type": "int"}}])", "setPref.type: unknown key"},
        {R"([{"setPref": "coins"}])", "setPref: expected an object"},
        {R"([{"call": {"object": "Nope", "component": "DataProbe", "method": "Ping"}}])",
         "t.json: step 1 (call): call.object: no object 'Nope' in the content's scenes"},
        {R"([{"call": {"object": "Probe", "component": "Nope", "method": "Ping"}}])",
         "step 1 (call): call.component: unknown component type 'Nope'"},
        {R"([{"call": {"object": "Peer", "component": "DataProbe", "method": "Ping"}}])",
         "step 1 (call): call.component: object 'Peer' has no DataProbe"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "Pong"}}])",
         "step 1 (call): call.method: DataProbe has no bindable method 'Pong' (methods: Ping, TakeInt"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "Ping", "argument": 1}}])",
         "call.argument: DataProbe.Ping takes no argument"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "TakeInt"}}])",
         "call.argument: DataProbe.TakeInt takes int; expected a whole number, got no argument"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "TakeInt", "argument": "3"}}])",
         "call.argument: DataProbe.TakeInt takes int; expected a whole number, got \"3\""},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "TakeObject", "argument": "Nowhere"}}])",
         "call.argument: no object 'Nowhere'"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "TakePeer", "argument": "Probe"}}])",
         "call.argument: DataProbe.TakePeer takes a DataPeer; object 'Probe' has none"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "Ping", "args": 1}}])", "call.args: unknown key"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "TakeObject", "argument": {"template": "Nope"}}}])",
         "call.argument: no template 'Nope' in the content"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "TakeObject", "argument": {"object": "Peer"}}}])",
         "call.argument: DataProbe.TakeObject takes object; expected an object path, {\"template\": name} or null"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "CopyOf", "argument": "Peer"}}])",
         "call.argument: DataProbe.CopyOf copies what it is given; name a template: {\"template\": name}"},
        {R"([{"call": {"object": "Probe", "component": "DataProbe", "method": "TakePeer", "argument": {"template": "Crate"}}}])",
         "call.argument: DataProbe.TakePeer takes a DataPeer; template 'Crate' has none"},
        {R"([{"expect": {"field": {"object": "Probe", "component": "placement", "field": "rotation", "equals": [0, 0, 0]}}}])",
         "step 1 (expect): expect.field.field: placement has no field 'rotation' (fields: position, eulerAngles, scale"},
        {R"([{"expect": {"field": {"object": "Probe", "component": "placement", "field": "position", "equals": 3}}}])",
         "expect.field.equals: expected [x, y, z], got 3"},
        {R"([{"expect": {"field": {"object": "Probe", "component": "placement", "field": "position", "atMost": 3}}}])",
         "expect.field.atMost: placement fields are [x, y, z]"},
        {R"([{"expect": {"field": {"object": "Nope", "component": "placement", "field": "position", "equals": [0, 0, 0]}}}])",
         "expect.field.object: no object 'Nope'"},
        {R"([{"expect": {"distance": {"from": "Probe", "to": "Nope", "atMost": 1}}}])", "expect.distance.to: no object 'Nope'"},
        {R"([{"expect": {"distance": {"from": "Probe", "to": [1, 2], "atMost": 1}}}])", "expect.distance.to: expected an object path or a world point"},
        {R"([{"expect": {"distance": {"from": "Probe", "to": "Peer"}}}])", "expect.distance: say what to expect"},
        {R"([{"expect": {"distance": {"from": "Probe", "to": "Peer", "atMost": -1}}}])", "expect.distance.atMost: expected metres"},
        {R"([{"expect": {"distance": {"from": "Probe", "to": "Peer", "near": 1}}}])", "expect.distance.near: unknown key"},
        {R"([{"expect": {"animator": {"object": "Probe", "parameter": "AnimState", "equals": 1}}}])",
         "expect.animator.object: object 'Probe' has no Animator"},
        {R"([{"expect": {"animator": {"object": "Actor", "parameter": "Speed", "equals": 1}}}])",
         "expect.animator.parameter: the Animator of 'Actor' declares no parameter 'Speed' (parameters: AnimState, Blend, Attack)"},
        {R"([{"expect": {"animator": {"object": "Actor", "parameter": "AnimState"}}}])", "expect.animator: say what to expect"},
        {R"([{"expect": {"animator": {"object": "Actor", "parameter": "AnimState", "atLeast": 1, "since": 2}}}])",
         "expect.animator.since: since asks whether a value was written; give it in equals"},
        {R"([{"expect": {"animator": {"object": "Actor", "parameter": "AnimState", "equals": "walk"}}}])",
         "expect.animator.equals: expected a number or true/false"},
        {R"([{"expect": {"played": {"object": "Actor", "clip": "Boop"}}}])",
         "expect.played.clip: no audio clip and no clip player's clip is named 'Boop'"},
        {R"([{"expect": {"played": {"object": "Actor", "clip": "Beep", "since": -1}}}])", "expect.played.since: expected seconds"},
        {R"([{"expect": {"played": {"object": "Actor", "clip": "Beep", "atLeast": 0.5}}}])", "expect.played.atLeast: expected a count"},
        {R"([{"expect": {"played": {"object": "Nobody", "clip": "Beep"}}}])", "expect.played.object: no object 'Nobody'"},
        {R"([{"expect": {"sdkCalled": {"sdk": "ads", "call": "init"}}}])", "expect.sdkCalled.sdk: no SDK simulator has the role 'ads'"},
        {R"([{"expect": {"sdkCalled": {"sdk": "mediation", "call": "init", "before": {"sdk": "ads", "call": "x"}}}}])",
         "expect.sdkCalled.before.sdk: no SDK simulator has the role 'ads'"},
        {R"([{"expect": {"sdkCalled": {"sdk": "mediation", "call": "init", "args": "key"}}}])", "expect.sdkCalled.args: expected the call's arguments as a list"},
        {R"([{"expect": {"sdkCalled": {"sdk": "mediation"}}}])", "expect.sdkCalled.call: expected a non-empty string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        try {
            // Reading alone has to throw. No runner is made and the clock does not move, so a
            // refused script cannot have touched the scene.
            read(c.steps);
            ADD_FAILURE() << "accepted";
        } catch (const DataError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.fragment));
        }
    }
    // A copy of a template under a placed object is a fine target.
    EXPECT_NO_THROW(read(R"([{"call": {"object": "Shelf/Crate/Lid", "component": "DataProbe", "method": "Ping"}}])"));
}

}  // namespace
