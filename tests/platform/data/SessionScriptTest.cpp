// Session scripts: reading and checking them, and playing their steps on an engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DataTestTypes.h"
#include "platform/data/ConfigurableService.h"
#include "platform/data/Content.h"
#include "platform/data/DataError.h"
#include "platform/data/SessionScript.h"
#include "platform/input/Input.h"
#include "platform/prefs/PrefStore.h"

using namespace vm;
using namespace vm::data;
using vm::datatest::DataProbe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

/// A configurable service standing in for an SDK simulator.
class FakeSdk : public Service, public ConfigurableService {
public:
    // The same string that contextWith() accepts in checkSdk and that the scripts below use as the
    // key inside an "sdk" step.
    std::string_view role() const override { return "mediation"; }
    // Checks and applies in one pass, stopping at the first bad entry, so entries visited before
    // it have already changed `fill` when this returns false. A "fill" whose value is not a number
    // gets the same "unknown setting" text as a misspelt key. `why` is written on failure only.
    bool configure(const nlohmann::json& settings, std::string& why) override {
        for (auto it = settings.begin(); it != settings.end(); ++it) {
            if (it.key() != "fill" || !it.value().is_number()) {
                why = "unknown setting '" + it.key() + "'";
                return false;
            }
            fill = it.value().get<double>();
        }
        // An empty settings object also ends here: it is accepted and leaves `fill` as it was.
        return true;
    }
    // Starts at a value no script here sets, so reading 0.25 later proves that an sdk step reached
    // this object.
    double fill = 1.0;
};

// Builds the lookups readScript() uses to check names outside the script itself. With an empty
// list every scene name is unknown, which suits scripts that name none.
ScriptContext contextWith(std::vector<std::string> scenes) {
    ScriptContext c;
    // The list is captured by value because the lambda is returned inside the context and outlives
    // the parameter.
    c.hasScene = [scenes](std::string_view n) { return std::find(scenes.begin(), scenes.end(), n) != scenes.end(); };
    c.checkSdk = [](std::string_view role, const nlohmann::json& settings, std::string& why) {
        // `why` stays untouched here, so the "no SDK simulator has the role" text expected further
        // down has to come from the reader, not from this hook.
        if (role != "mediation") return false;
        // A throwaway simulator takes the settings, so checking a script changes no live service.
        // In the fixture, the engine's own FakeSdk gets its value when the step is played.
        FakeSdk sdk;
        return sdk.configure(settings, why);
    };
    return c;
}

// A step without "at" takes the time reached so far, and a wait pushes that time on for the steps
// after it. Here b sets 2, c inherits 2, the wait adds 1.5, and so d and the hold start at 3.5.
TEST(SessionScript, StepTimesFollowAtAndWait) {
    auto s = readScript(R"({"seconds": 9, "steps": [
        {"log": "a"}, {"at": 2, "log": "b"}, {"log": "c"}, {"wait": 1.5}, {"log": "d"}, {"hold": "Jump", "for": 2}]})",
                        "s.json", contextWith({}));
    // The wait counts as a step of its own, which puts d at index 4. This is an ASSERT because the
    // lines below index into the vector.
    ASSERT_EQ(s.steps.size(), 6u);
    EXPECT_EQ(s.steps[0].at, 0.0);
    EXPECT_EQ(s.steps[1].at, 2.0);
    EXPECT_EQ(s.steps[2].at, 2.0);
    EXPECT_EQ(s.steps[4].at, 3.5);
    EXPECT_EQ(s.endTime(), 5.5);  // the hold's release
    // The declared length is kept apart from the computed end: "seconds" is 9 while endTime()
    // remains 5.5.
    EXPECT_EQ(s.seconds, 9.0);
    // A trailing wait moves the end on once.
    EXPECT_EQ(readScript(R"({"steps": [{"wait": 10}, {"log": "end"}]})", "s.json", contextWith({})).endTime(), 10.0);
    // No later step carries the 10 s here, so endTime() must take the wait itself into account. In
    // the script above, the log already stands at 10, and counting the wait again would give 20.
    EXPECT_EQ(readScript(R"({"steps": [{"log": "a"}, {"wait": 10}]})", "s.json", contextWith({})).endTime(), 10.0);
    // The longest run is 24 hours of simulated time, reached exactly.
    EXPECT_EQ(readScript(R"({"seconds": 86400, "steps": [{"wait": 86000}, {"hold": "Fire", "for": 400}]})", "s.json",
                         contextWith({}))
                  .endTime(),
              86400.0);
}

// Each row is a script that must be refused with a DataError whose text leads to the faulty spot:
// file, step number, action once it is known, then the field path.
TEST(SessionScript, BadScriptsNameTheStepAndField) {
    struct Case {
        const char* text;
        // Matched as a substring, so a row fixes just the part of the message it cares about and
        // the rest may change freely.
        const char* fragment;
    };
    // Steps are numbered from 1 in messages, but entries of start.prefs from 0, so prefs[1] is the
    // second entry. For times past the limit, the message blames the field that crossed it: "at"
    // 86000 is allowed, and adding "for" 401 reaches 86401, so "for" is named. With two waits of
    // 1e308 the first is already refused, before any sum could become infinite.
    const Case cases[] = {
        {R"({"steps": [{"jump": 1}]})", "s.json: step 1: jump: unknown step"},
        {R"({"steps": [{"closeAd": "banner"}]})", "step 1 (closeAd): closeAd: expected \"interstitial\", \"rewardedVideo\" or \"appOpen\""},
        {R"({"steps": [{"closeAd": true}]})", "step 1 (closeAd): closeAd: expected a non-empty string"},
        {R"({"steps": [{"screenshot": "../up.png"}]})", "step 1 (screenshot): screenshot: '../up.png': expected a plain file name"},
        {R"({"steps": [{"screenshot": "/tmp/x.png"}]})", "expected a plain file name ending in .png"},
        {R"({"steps": [{"screenshot": "menu.jpg"}]})", "expected a plain file name ending in .png"},
        {R"({"steps": [{"screenshot": ".png"}]})", "expected a plain file name ending in .png"},
        {R"({"steps": [{"screenshot": "a.png", "for": 1}]})", "step 1 (screenshot): for: a screenshot step takes no 'for'"},
        {R"({"steps": [{"screenshot": "a.png"}, {"wait": 1}, {"screenshot": "a.png"}]})",
         "step 3 (screenshot): screenshot: 'a.png' is already the picture of step 1 (screenshot)"},
        {R"({"steps": [{"at": 1}]})", "s.json: step 1: a step needs an action"},
        {R"({"steps": [{"log": "a", "press": "B"}]})", "step 1: a step takes one action"},
        {R"({"steps": [{"at": 3, "log": "a"}, {"at": 1, "log": "b"}]})", "step 2 (log): at: 1 s is before"},
        {R"({"steps": [{"loadScene": "Nowhere"}]})", "step 1 (loadScene): loadScene: no scene 'Nowhere'"},
        {R"({"steps": [{"sdk": {"consent": {"answer": "agree"}}}]})", "step 1 (sdk): sdk.consent: no SDK simulator has the role 'consent'"},
        {R"({"steps": [{"sdk": {"mediation": {"fil": 0.5}}}]})", "step 1 (sdk): sdk.mediation: unknown setting 'fil'"},
        {R"({"steps": [{"expect": {"visible": "A"}}]})", "step 1 (expect): expect.visible: unknown expectation"},
        {R"({"steps": [{"expect": {"field": {"object": "A", "component": "Nope", "field": "x", "equals": 1}}}]})",
         "expect.field.component: unknown component type 'Nope'"},
        {R"({"steps": [{"expect": {"field": {"object": "A", "component": "DataProbe", "field": "nope", "equals": 1}}}]})",
         "expect.field.field: DataProbe has no field 'nope'"},
        {R"({"steps": [{"hold": "Fire", "for": -1}]})", "step 1 (hold): for: expected seconds"},
        {R"({"steps": [{"expect": {"count": {"equals": 1}}}]})", "expect.count: give either path or tag"},
        {R"({"steps": [{"expect": {"count": {"path": "A", "tag": "B", "equals": 1}}}]})", "expect.count: give either path or tag"},
        {R"({"steps": [{"expect": {"count": {"path": "A"}}}]})", "expect.count: say what to expect"},
        {R"({"steps": [{"expect": {"count": {"path": "A", "atLeast": 1.5}}}]})", "expect.count.atLeast: expected a count"},
        {R"({"steps": [{"expect": {"count": {"tag": "A", "equals": -1}}}]})", "expect.count.equals: expected a count"},
        {R"({"steps": [{"expect": {"count": {"tag": "A", "atMost": 2, "above": 1}}}]})", "expect.count.above: unknown key"},
        {R"({"steps": [{"expect": {"field": {"object": "A", "component": "DataProbe", "field": "count"}}}]})",
         "expect.field.equals: say what value to expect"},
        {R"({"steps": [{"expect": {"field": {"object": "A", "component": "DataProbe", "field": "count", "atLeast": "1"}}}]})",
         "expect.field.atLeast: expected a number"},
        {R"({"steps": [{"expect": {"factions": 1}}]})", "expect.factions: expected an object"},
        {R"({"steps": [{"expect": {"factions": {}}}]})", "expect.factions: say what to expect"},
        {R"({"steps": [{"expect": {"factions": {"equals": -1}}}]})", "expect.factions.equals: expected a count"},
        {R"({"steps": [{"expect": {"factions": {"alive": 1}}}]})", "expect.factions.alive: unknown key"},
        {R"({"steps": [{"press": "A", "for": 1}]})", "step 1 (press): for: a press step takes no 'for'"},
        {R"({"steps": [{"consent": "maybe", "button": "A"}]})", "consent: expected \"agree\" or \"decline\""},
        {R"({"steps": [{"aim": [1, 2]}]})", "step 1 (aim): aim: expected a world point"},
        {R"({"scene": "Nowhere", "steps": []})", "s.json: scene: no scene 'Nowhere'"},
        {R"({"steps": [], "extra": 1})", "s.json: extra: unknown key"},
        // The stored state a session starts from.
        {R"({"start": "fresh", "steps": []})", "s.json: start: expected \"first-launch\", \"last-run\" or {\"prefs\""},
        {R"({"start": true, "steps": []})", "s.json: start: expected \"first-launch\""},
        {R"({"start": {"keys": []}, "steps": []})", "s.json: start.keys: unknown key (expected one of: prefs)"},
        {R"({"start": {"prefs": {"coins": 5}}, "steps": []})", "s.json: start.prefs: expected an array"},
        {R"({"start": {"prefs": [{"key": "coins", "int": 1.5}]}, "steps": []})", "s.json: start.prefs[0].int: expected a whole number"},
        {R"({"start": {"prefs": [{"key": "a", "int": 1}, {"key": "b", "int": 1, "float": 2}]}, "steps": []})",
         "s.json: start.prefs[1]: give the value as exactly one of int, float or string"},
        {R"({"start": {"prefs": [{"key": "a", "int": 1}, {"key": "a", "string": "x"}]}, "steps": []})",
         "s.json: start.prefs[1].key: 'a' is already given"},
        {R"({"steps": [{"log": "a"},]})", "s.json:1:"},
        // Runs end: nothing may reach past 24 hours, and waits cannot add up to infinity.
        {R"({"steps": [{"wait": 1e308}, {"wait": 1e308}]})", "s.json: step 1 (wait): wait: reaches 1e+308 s; a run lasts at most 86400 s"},
        {R"({"steps": [{"wait": 86400}, {"wait": 1}]})", "step 2 (wait): wait: reaches 86401 s"},
        {R"({"steps": [{"at": 90000, "log": "late"}]})", "step 1 (log): at: reaches 90000 s"},
        {R"({"steps": [{"at": 86000, "hold": "Fire", "for": 401}]})", "step 1 (hold): for: reaches 86401 s"},
        {R"({"steps": [{"background": 1e9}]})", "step 1 (background): background: reaches 1000000000 s"},
        {R"({"seconds": 1e300, "steps": []})", "s.json: seconds: expected seconds above 0 and at most 86400 (24 hours)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only DataError is caught. Another exception type would leave the loop and end the test,
        // so the remaining rows would not run.
        try {
            // "S" is the one known scene, which is what makes "Nowhere" fail in the loadScene and
            // "scene" rows.
            readScript(c.text, "s.json", contextWith({"S"}));
            // Reached when readScript() returns instead of throwing. It records a failure without
            // leaving the loop, so the remaining rows are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const DataError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.fragment));
        }
    }
}

// Starts each case from a store holding data of an earlier run and checks what is left: a first
// launch empties it, a prefs list replaces it as a whole, and last-run keeps it.
TEST(SessionScript, TheStartStateSetsTheStoreBeforeTheRun) {
    // Called once per case because applyStart() changes the store it is given.
    auto storeWithLeftovers = [] {
        auto prefs = PrefStore::inMemory();
        prefs->setInt("coins", 900);
        prefs->setString("name", "Ann");
        // Commits the leftovers so that nothing from this setup is pending. Otherwise the last-run
        // case, which keeps these values, could not tell pending setup writes from ones left by
        // applyStart().
        prefs->commit();
        return prefs;
    };
    using Entries = std::vector<PrefStore::Entry>;
    struct Case {
        // Pasted straight after the opening brace of the script, so each non-empty text brings its
        // own trailing comma.
        const char* start;
        const char* name;
        // Compared in order, with values as text. The prefs case lists flyAmount before coins but
        // expects coins first, so entries() must not simply follow the order of the script.
        Entries after;
    };
    const Case cases[] = {
        {"", "first-launch", {}},  // not declared: a first launch
        {R"("start": "first-launch",)", "first-launch", {}},
        {R"("start": {"prefs": [{"key": "flyAmount", "float": 0.25}, {"key": "coins", "int": 5}]},)", "prefs",
         {{"coins", "int", "5"}, {"flyAmount", "float", "0.25"}}},
        {R"("start": {"prefs": []},)", "prefs", {}},
        {R"("start": "last-run",)", "last-run", {{"coins", "int", "900"}, {"name", "string", "Ann"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const SessionScript script = readScript(std::string("{") + c.start + R"( "steps": []})", "s.json", contextWith({}));
        // An undeclared start and an explicit "first-launch" share a name and a result; `declared`
        // is what tells them apart.
        EXPECT_EQ(script.start.declared, *c.start != '\0');
        EXPECT_STREQ(script.start.name(), c.name);
        auto prefs = storeWithLeftovers();
        applyStart(script.start, *prefs);
        // Compares the whole store, so a leftover that should be gone fails the case too: with the
        // prefs list, coins must go from 900 to 5 and name must disappear.
        EXPECT_EQ(prefs->entries(), c.after);
        EXPECT_FALSE(prefs->hasPendingChanges());  // durable before the first frame
    }
}

/// An engine with a small scene: a button bound to a probe, and a hidden panel.
struct ScriptFixture : ::testing::Test {
    // Reads the content first, then adds the services and an empty preference store, and loads
    // scene S last. Test bodies can therefore find its objects before the first tick.
    void SetUp() override {
        ContentReader r;
        r.readBuild(R"({"scenes": ["S", "T"]})", "build.json");
        // Pressing Ping calls TakeInt with 3 on the probe, which shows up as "TakeInt:3" in its
        // call list. Panel exists but is inactive, so it can tell "missing" from "not active".
        r.readScene(R"({"scene": "S", "objects": [
            {"name": "Probe", "components": [{"type": "DataProbe"}]},
            {"name": "UI", "children": [
              {"name": "Ping", "components": [{"type": "Button", "fields": {"onClick": [
                {"target": {"object": "Probe", "component": "DataProbe"}, "method": "TakeInt", "argument": 3}]}}]},
              {"name": "Panel", "active": false}]}]})",
                    "scenes/S.json");
        // T has no Probe, so after a change to T a "missing" check on Probe shows that the objects
        // of S are gone.
        r.readScene(R"({"scene": "T", "objects": [{"name": "Elsewhere"}]})", "scenes/T.json");
        content = r.finish();
        engine.addService(std::make_unique<Input>());
        // The engine takes ownership; `sdk` is a plain pointer for looking at the simulator and
        // must not be deleted here.
        sdk = engine.addService(std::make_unique<FakeSdk>());
        addServiceRole(engine, *sdk);
        engine.setPrefs(PrefStore::inMemory());
        installContent(engine, content);
        engine.loadSceneNow("S");
    }
    /// Plays `steps` until `seconds` of unscaled time have passed.
    ScriptRunner& play(const std::string& steps, double seconds) {
        // Bad steps throw from readScript() before anything plays. The name "t.json" is what the
        // expected failure texts start with. A second call replaces the runner, which ends the
        // reference returned by the first, while `frames` keeps growing.
        runner = std::make_unique<ScriptRunner>(engine, readScript("{\"steps\": " + steps + "}", "t.json", contextWith({"S", "T"})));
        // The small margin keeps rounding in the summed frame times from adding an extra frame.
        // Real time is used so that a timeScale step cannot stretch the loop.
        while (engine.realTime() + 1e-9 < seconds) {
            // Due steps run before the tick, so they act on the frame that follows. A step at 0.5
            // first shows in the sample whose time is later than 0.5.
            runner->runDue();
            engine.tick();
            frames.push_back({engine.realTime(), engine.service<Input>()->button("Jump"), engine.service<Input>()->axis("Horizontal")});
        }
        // Runs steps that became due during the last frame. No tick comes after this, so an effect
        // that needs another frame will not be seen.
        runner->runDue();
        return *runner;
    }
    // Input as sampled after a tick, stamped with the real time at the end of that frame.
    struct Frame {
        double time;
        bool jump;
        float horizontal;
    };
    std::shared_ptr<const Content> content;
    // Members are destroyed in reverse order, so the runner goes before the engine it was built
    // on, and the engine before this fixture's hold on the content.
    Engine engine;
    FakeSdk* sdk = nullptr;
    std::unique_ptr<ScriptRunner> runner;
    std::vector<Frame> frames;
};

// A press that finds no target is recorded and the script goes on, so the three bad presses all
// report. They have no "at" and share the 0.1 s of the first.
TEST_F(ScriptFixture, PressRunsTheButtonsBindingsAndMissingTargetsFail) {
    auto& r = play(R"([{"at": 0.1, "press": "UI/Ping"}, {"press": "UI/Panel"}, {"press": "UI/Nope"}, {"press": "Probe"}])", 0.5);
    EXPECT_THAT(engine.find("Probe")->get<DataProbe>()->calls, ElementsAre("TakeInt:3"));
    ASSERT_EQ(r.failures().size(), 3u);
    // Compared in full to fix the layout of a failure: file, step, action, time with three
    // decimals, reason. failures()[0] belongs to step 2, since step 1 succeeded.
    EXPECT_EQ(r.failures()[0], "t.json: step 2 (press) at 0.100 s: no active object 'UI/Panel'");
    EXPECT_THAT(r.failures()[1], HasSubstr("no active object 'UI/Nope'"));
    // Probe is found and active, so the complaint moves on to the missing Button.
    EXPECT_THAT(r.failures()[2], HasSubstr("object 'Probe' has no Button"));
    // Failures also go to the engine log, there with "script " in front.
    EXPECT_TRUE(engine.log().contains("script t.json: step 2 (press)"));
}

// The axes step inherits 0.5, so Jump is held until 1.0 and Horizontal until 0.75. Each frame is
// checked, including those before the start and after the release.
TEST_F(ScriptFixture, HoldAndAxesLastForTheirDuration) {
    play(R"([{"at": 0.5, "hold": "Jump", "for": 0.5}, {"axes": {"Horizontal": -0.5}, "for": 0.25}])", 1.5);
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.time);
        // Open at the start and closed at the end. The frame ending at 0.5 was sampled before the
        // step ran, while the one ending at 1.0 was still ticked with the button held. The margins
        // absorb rounding in the frame times.
        bool holding = f.time > 0.5 + 1e-9 && f.time <= 1.0 + 1e-9;
        EXPECT_EQ(f.jump, holding);
        EXPECT_EQ(f.horizontal, f.time > 0.5 + 1e-9 && f.time <= 0.75 + 1e-9 ? -0.5f : 0.f);
    }
}

// Mixes checks that hold with checks that do not, to show that a failed one stops nothing: the
// steps after it still change the engine. Steps before the wait all run at 0.2 s, and the last
// runs 0.1 s later, when T must have replaced S.
TEST_F(ScriptFixture, ExpectationsReportWhatTheyFound) {
    auto& r = play(R"([
        {"at": 0.2, "expect": {"active": "UI/Ping", "inactive": "UI/Panel", "exists": "UI/Panel", "missing": "UI/Nope", "scene": "S"}},
        {"log": "hello there"},
        {"expect": {"logged": "hello", "notLogged": "goodbye"}},
        {"expect": {"active": "UI/Panel"}},
        {"expect": {"scene": "T"}},
        {"press": "UI/Ping"},
        {"expect": {"field": {"object": "Probe", "component": "DataProbe", "field": "count", "equals": 1}}},
        {"sdk": {"mediation": {"fill": 0.25}}},
        {"timeScale": 0.5},
        {"expect": {"timeScale": 0.5, "pref": {"key": "coins", "present": false}}},
        {"expect": {"pref": {"key": "coins", "equals": 5}}},
        {"loadScene": "T"}, {"wait": 0.1},
        {"expect": {"scene": "T", "missing": "Probe"}}])",
                   0.5);
    // This is the engine's simulator, not the throwaway one that checked the settings while the
    // script was read.
    EXPECT_EQ(sdk->fill, 0.25);
    EXPECT_EQ(engine.timeScale(), 0.5f);
    // The list must match exactly and in order, so steps 1, 3, 10 and 14 are also shown to pass.
    // Step 7 fails although Ping was pressed, because the press leaves the probe's count at 0. An
    // absent preference satisfies "present": false in step 10 and reads as 0 in step 11.
    EXPECT_THAT(r.failures(), ElementsAre(HasSubstr("step 4 (expect) at 0.200 s: object 'UI/Panel' is not active"),
                                          HasSubstr("step 5 (expect) at 0.200 s: the scene is 'S', not 'T'"),
                                          HasSubstr("step 7 (expect) at 0.200 s: DataProbe.count on 'Probe' is 0, not 1"),
                                          HasSubstr("step 11 (expect) at 0.200 s: preference 'coins' is 0, not 5")));
}

TEST_F(ScriptFixture, CountsAndBoundsCompareNumbers) {
    // Siblings that share a name all count, inactive ones too; a tag counts active objects only.
    SceneObject& crowd = engine.create("Crowd");
    // Three men, each tagged and each with an untagged hat, so path counts and tag counts can be
    // told apart.
    for (int i = 0; i < 3; ++i) {
        SceneObject& man = engine.create("Man", &crowd.node());
        man.setTag("Dead");
        engine.create("Hat", &man.node());
    }
    // The third man still counts by path, and so does his hat, but he drops out of the tag count,
    // leaving two under the crowd.
    crowd.node().children()[2]->object().setActive(false);
    // Brings the active "Dead" objects back to 3 (two in the crowd plus this one), while Crowd/Man
    // stays at 3.
    engine.create("Man").setTag("Dead");  // a root of the same name is not under the crowd
    engine.find("Probe")->get<DataProbe>()->count = 2;
    // Bounds are inclusive: a value of 2 meets both atLeast 2 and atMost 2. A field may be held
    // against a fraction such as 2.5, whereas a fractional bound on an object count is refused on
    // reading.
    auto& r = play(R"([
        {"at": 0.2, "expect": {"count": {"path": "Crowd/Man", "equals": 3}}},
        {"expect": {"count": {"path": "Crowd/Man/Hat", "atLeast": 3, "atMost": 3}}},
        {"expect": {"count": {"path": "Crowd/Nobody", "equals": 0}}},
        {"expect": {"count": {"tag": "Dead", "equals": 3}}},
        {"expect": {"count": {"path": "Crowd/Man", "atLeast": 4}}},
        {"expect": {"count": {"tag": "Dead", "atMost": 2}}},
        {"expect": {"field": {"object": "Probe", "component": "DataProbe", "field": "count", "atLeast": 2, "atMost": 2}}},
        {"expect": {"field": {"object": "Probe", "component": "DataProbe", "field": "count", "atLeast": 2.5}}},
        {"expect": {"field": {"object": "Probe", "component": "DataProbe", "field": "count", "equals": 2, "atMost": 1}}}])",
                   0.5);
    // Step 9 shows that the keys of one expectation must all hold: 2 meets "equals": 2 but is
    // above "atMost": 1.
    EXPECT_THAT(r.failures(), ElementsAre(HasSubstr("step 5 (expect) at 0.200 s: 3 objects at 'Crowd/Man', below 4"),
                                          HasSubstr("step 6 (expect) at 0.200 s: 3 active objects tagged 'Dead', above 2"),
                                          HasSubstr("step 8 (expect) at 0.200 s: DataProbe.count on 'Probe' is 2, below 2.5"),
                                          HasSubstr("step 9 (expect) at 0.200 s: DataProbe.count on 'Probe' is 2, above 1")));
}

// A number sends the application to the background for that many seconds, so the first pause ends
// by itself at 0.25 + 0.5 = 0.75. With true it lasts until the foreground step at 1.5.
TEST_F(ScriptFixture, BackgroundPausesTheApplicationAndComesBack) {
    struct Listener : Behaviour {
        std::vector<std::pair<double, bool>> seen;
        // Stamps each change with real time, which has to keep running during a pause for the
        // timed return to come due.
        void onAppPaused(bool paused) override { seen.emplace_back(engine().realTime(), paused); }
    };
    auto* l = engine.create("L").attach(std::make_unique<Listener>());
    play(R"([{"at": 0.25, "background": 0.5}, {"at": 1, "background": true}, {"at": 1.5, "foreground": true}])", 2);
    // The engine owns the listener after attach(); the cast gets back to the local type to reach
    // its record.
    auto& seen = static_cast<Listener*>(l)->seen;
    // Two pauses and two returns. A repeated notification would change the count and stop the test
    // before the indexing below.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NEAR(seen[0].first, 0.25, 1e-6);
    EXPECT_TRUE(seen[0].second);
    EXPECT_NEAR(seen[1].first, 0.75, 1e-6);
    EXPECT_FALSE(seen[1].second);
    EXPECT_TRUE(seen[2].second);
    EXPECT_NEAR(seen[3].first, 1.5, 1e-6);
    EXPECT_FALSE(engine.applicationPaused());
}

// Uses its own loop because play() samples Jump and Horizontal, while this needs the Fire press of
// each frame.
TEST_F(ScriptFixture, AimIsRecordedAndFiresTheFireButtonForAFrame) {
    std::vector<bool> fire;
    runner = std::make_unique<ScriptRunner>(engine, readScript(R"({"steps": [{"at": 0.1, "aim": [1, 2, 3], "fire": true},
        {"at": 0.3, "aim": "UI/Ping"}]})", "t.json", contextWith({"S"})));
    while (engine.realTime() < 0.5) {
        runner->runDue();
        engine.tick();
        fire.push_back(engine.service<Input>()->buttonDown("Fire"));
    }
    // Exactly one frame sees the press: it does not repeat in the next frame, and the second aim,
    // which has no "fire", adds none.
    EXPECT_EQ(std::count(fire.begin(), fire.end(), true), 1);
    EXPECT_TRUE(engine.log().contains("script aims at (1.00, 2.00, 3.00)"));
    ScriptAim* aim = engine.service<ScriptAim>();
    ASSERT_NE(aim, nullptr);
    // The later aim is the one that remains. The script names it by path, "UI/Ping", and find() by
    // plain name, and both must lead to the same object.
    EXPECT_EQ(aim->object.get(), engine.find("Ping"));
    EXPECT_TRUE(runner->failures().empty());
}

}  // namespace
