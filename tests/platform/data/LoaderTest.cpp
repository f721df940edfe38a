// The content loader: every field kind through a scene and a template, references resolved in a
// second pass before any lifecycle step, bindings that call the right method with their argument,
// and one clear line for each kind of bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DataTestTypes.h"
#include "platform/data/Content.h"
#include "platform/data/DataError.h"
#include "platform/ui/Button.h"

using namespace vm;
using namespace vm::data;
using vm::datatest::DataPeer;
using vm::datatest::DataProbe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A set of file texts that load together. A test replaces the one it is about and keeps the
// others, but has to supply a scene, because the build order lists "S".
struct Files {
    std::string build = R"({"scenes": ["S"]})";
    std::string assets = R"({"clips": [{"name": "Bang", "length": 1.25}], "sprites": ["Star", "Moon"]})";
    // Inside a template, object paths start at the template's own root, as in "Soldier/Gun". The
    // fields mix references into Soldier itself with one to the separate template Flag, so that
    // copying can be checked for both kinds.
    std::string resources = R"({"templates": [
      {"name": "Soldier", "tag": "Flesh", "layer": 13,
       "components": [{"type": "DataProbe", "fields": {
          "count": 7,
          "target": {"object": "Soldier/Gun"},
          "partner": {"object": "Soldier", "component": "DataProbe"},
          "peer": {"object": "Soldier/Gun"},
          "targets": [{"object": "Soldier/Gun"}, {"template": "Flag"}]}}],
       "children": [{"name": "Gun", "placement": {"position": [0.5, 1, 0]},
                     "components": [{"type": "DataPeer", "fields": {"rank": 3}}]}]},
      {"name": "Flag"}
    ]})";
    std::string scene;  // the scene file "S"
};

// Feeds the files in dependency order and returns the finished content, which the tests then
// install in an engine. A DataError from any step goes through to the caller; the bad-input test
// relies on that.
std::shared_ptr<const Content> load(const Files& f) {
    ContentReader r;
    r.readBuild(f.build, "build.json");
    r.readAssets(f.assets, "assets.json");
    r.readResources(f.resources, "resources/r.json");
    r.readScene(f.scene, "scenes/S.json");
    return r.finish();
}

// Root refers to Other, which is declared after it, so references can't be resolved while objects
// are being read. The two tints cover both colour forms: "#ff800040" is red 255, green 128, blue
// 0, alpha 64, while the list of three numbers leaves alpha out.
const char* kEveryKind = R"({"scene": "S",
  // comments are allowed
  "templates": [{"name": "Local", "components": [{"type": "DataPeer", "fields": {"rank": 9}}]}],
  "objects": [
    {"name": "Root", "tag": "Player", "layer": 8,
     "placement": {"position": [1, 2, 3], "euler": [0, 90, 0], "scale": [2, 2, 2]},
     "components": [
       {"type": "DataProbe", "fields": {
          "flag": true, "count": -42, "speed": 0.4, "label": "hello",
          "size": [1.5, 2.5], "offset": [1, -2, 3.25], "turn": [0, 0.7071068, 0, 0.7071068],
          "tint": "#ff800040", "mood": 2, "mask": 4096,
          "target": {"object": "Root/Kid"},
          "partner": {"object": "Other", "component": "DataProbe"},
          "peer": {"object": "Root/Kid"},
          "clip": "Bang", "icon": {"sprite": "Moon"},
          "numbers": [1, 2, 3], "points": [[0, 0, 1], [0, 1, 0]],
          "targets": [{"object": "Other"}, {"template": "Soldier"}, {"template": "Local"}, null]}},
       {"type": "DataPeer", "enabled": false, "fields": {"rank": 5}}],
     "children": [
       {"name": "Kid", "active": false, "components": [{"type": "DataPeer", "fields": {"rank": 1}}]}]},
    {"name": "Other", "components": [{"type": "DataProbe", "fields": {"target": {"template": "Soldier", "object": "Gun"},
                                                                     "tint": [0.25, 0.5, 0.75]}}]},
    {"name": "Last"}
  ]})";

TEST(Loader, SceneWithEveryFieldKindRoundTripsAndReferencesResolveBeforeLifecycle) {
    Files f;
    f.scene = kEveryKind;
    auto content = load(f);
    Engine engine;
    // The content has to be installed first, since loadSceneNow looks the scene up by the name it
    // was declared with.
    installContent(engine, content);
    engine.loadSceneNow("S");

    SceneObject* root = engine.find("Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->tag(), "Player");
    EXPECT_EQ(root->layer(), 8);
    EXPECT_EQ(root->node().localPosition(), (Vec3{1, 2, 3}));
    EXPECT_EQ(root->node().localScale(), (Vec3{2, 2, 2}));
    EXPECT_NEAR(root->node().localEulerAngles().y, 90.f, 1e-3f);
    // Kid is inactive, so it is fetched through its parent: findChild returns inactive children,
    // while engine.find skips inactive objects.
    SceneObject* kid = root->findChild("Kid");
    ASSERT_NE(kid, nullptr);
    EXPECT_FALSE(kid->activeSelf());

    auto* p = root->get<DataProbe>();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->flag);
    EXPECT_EQ(p->count, -42);
    // The comparison is exact because 0.4 from the file, narrowed to float, is the same value as
    // the literal 0.4f.
    EXPECT_EQ(p->speed, 0.4f);
    EXPECT_EQ(p->label, "hello");
    EXPECT_EQ(p->size, (Vec2{1.5f, 2.5f}));
    EXPECT_EQ(p->offset, (Vec3{1, -2, 3.25f}));
    EXPECT_NEAR(p->turn.y, 0.7071068f, 1e-6f);
    // The second hex pair, 80, is 128 of 255; the last pair, 40, is 64 of 255 and sets alpha.
    EXPECT_NEAR(p->tint.g, 128.f / 255.f, 1e-6f);
    EXPECT_NEAR(p->tint.a, 64.f / 255.f, 1e-6f);
    EXPECT_EQ(p->mood, vm::datatest::Mood::Sleepy);
    EXPECT_EQ(p->mask.bits, 4096u);
    // References are compared by address: each must point to the very object in the scene, not to
    // an equal one.
    EXPECT_EQ(p->target.get(), kid);
    EXPECT_EQ(p->partner.get(), engine.find("Other")->get<DataProbe>());
    // The file names only the object Root/Kid for this field; the component is picked by the
    // field's type.
    EXPECT_EQ(p->peer.get(), kid->get<DataPeer>());
    ASSERT_NE(p->clip, nullptr);
    // The field shares the engine's own clip rather than holding a copy of it.
    EXPECT_EQ(p->clip, engine.clip("Bang"));
    EXPECT_EQ(p->clip->length, 1.25);
    EXPECT_EQ(p->icon, engine.sprite("Moon"));
    EXPECT_THAT(p->numbers, ElementsAre(1, 2, 3));
    EXPECT_THAT(p->points, ElementsAre(Vec3{0, 0, 1}, Vec3{0, 1, 0}));
    ASSERT_EQ(p->targets.size(), 4u);
    EXPECT_EQ(p->targets[0].get(), engine.find("Other"));
    // A template reference in a scene leads to the stored template itself; nothing is instantiated
    // for it.
    EXPECT_EQ(p->targets[1].get(), engine.resource("Soldier"));
    // Local is declared in the scene file, so it is recognised by being a template and by its rank
    // of 9 rather than looked up as a resource.
    ASSERT_NE(p->targets[2].get(), nullptr);
    EXPECT_TRUE(p->targets[2]->isTemplate());
    EXPECT_EQ(p->targets[2]->get<DataPeer>()->rank, 9);
    // A null entry keeps its place in the list, which is why the size above is 4 and not 3.
    EXPECT_EQ(p->targets[3].get(), nullptr);
    // A disabled component is still attached and still gets its fields; get returns it as usual.
    auto* disabled = root->get<DataPeer>();
    ASSERT_NE(disabled, nullptr);
    EXPECT_FALSE(disabled->enabled());
    EXPECT_EQ(disabled->rank, 5);

    // References were set in the second pass, before any creation step, with every object there.
    EXPECT_TRUE(p->targetSetAtCreation);
    EXPECT_TRUE(p->sawAllObjectsAtCreation);

    // A reference into a template of the resources store, from a scene object.
    auto* other = engine.find("Other")->get<DataProbe>();
    // With both keys given, "object" is a path below the template's root: "Gun", not
    // "Soldier/Gun".
    EXPECT_EQ(other->target.get(), engine.resource("Soldier")->findChild("Gun"));
    // With three numbers in the file, alpha becomes 1.
    EXPECT_EQ(other->tint, (Color{0.25f, 0.5f, 0.75f, 1.f}));
}

TEST(Loader, TemplateFromTheResourcesStoreInstantiatesWithInnerReferencesRemapped) {
    Files f;
    // The scene has no objects but must exist, because a build order that names an undeclared
    // scene is refused.
    f.scene = R"({"scene": "S", "objects": []})";
    auto content = load(f);
    Engine engine;
    installContent(engine, content);
    engine.loadSceneNow("S");
    SceneObject* soldier = engine.resource("Soldier");
    ASSERT_NE(soldier, nullptr);
    // Loading the content leaves the resource as a template; only the instantiate call below makes
    // a live object from it.
    EXPECT_TRUE(soldier->isTemplate());
    EXPECT_EQ(soldier->tag(), "Flesh");
    EXPECT_EQ(soldier->layer(), 13);

    // The copy is placed away from the origin, so the check on Gun's position below shows that the
    // child keeps its offset from its parent, (0.5, 1, 0), wherever the copy stands.
    SceneObject& copy = engine.instantiate(*soldier, Vec3{10, 0, 0}, Quat::identity());
    SceneObject* gun = copy.findChild("Gun");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->node().localPosition(), (Vec3{0.5f, 1, 0}));
    auto* p = copy.get<DataProbe>();
    EXPECT_EQ(p->count, 7);
    EXPECT_EQ(p->target.get(), gun);                // inside the template: the copy's own
    // The template's reference to its own DataProbe becomes a reference to the copy's. Without the
    // remapping, every copy would act on the template.
    EXPECT_EQ(p->partner.get(), p);
    EXPECT_EQ(p->peer.get(), gun->get<DataPeer>());
    EXPECT_EQ(gun->get<DataPeer>()->rank, 3);
    ASSERT_EQ(p->targets.size(), 2u);
    EXPECT_EQ(p->targets[0].get(), gun);
    EXPECT_EQ(p->targets[1].get(), engine.resource("Flag"));  // outside: kept
}

TEST(Loader, BindingsCallTheNamedMethodWithTheirArgument) {
    struct Case {
        const char* method;
        const char* argument;  // JSON, or null for none
        const char* recorded;
    };
    // An integer is accepted where a float is taken, so 3 arrives as 3.000000. TakePeer is tried
    // with and without "component": both reach the DataPeer on Panel and record its rank, 4.
    const Case cases[] = {
        {"Ping", nullptr, "Ping"},
        {"TakeInt", "15", "TakeInt:15"},
        {"TakeFloat", "2.5", "TakeFloat:2.500000"},
        {"TakeFloat", "3", "TakeFloat:3.000000"},
        {"TakeString", "\"rewarded_gun\"", "TakeString:rewarded_gun"},
        {"TakeBool", "true", "TakeBool:true"},
        {"TakeObject", "{\"object\": \"Panel\"}", "TakeObject:Panel"},
        {"TakeObject", "{\"template\": \"Soldier\"}", "TakeObject:Soldier"},
        {"TakeObject", "null", "TakeObject:none"},
        {"TakePeer", "{\"object\": \"Panel\", \"component\": \"DataPeer\"}", "TakePeer:4"},
        {"TakePeer", "{\"object\": \"Panel\"}", "TakePeer:4"},
    };
    // Each case gets its own content and engine, so calls recorded by one case can't show up in
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + (c.argument ? c.argument : "-"));
        // A null pointer in the table leaves the "argument" key out altogether, while the text
        // "null" writes a JSON null, which is a real argument and reaches TakeObject as none.
        std::string binding = std::string(R"({"target": {"object": "Target", "component": "DataProbe"}, "method": ")") +
                              c.method + "\"" + (c.argument ? std::string(", \"argument\": ") + c.argument : "") + "}";
        Files f;
        f.scene = R"({"scene": "S", "objects": [
            {"name": "Target", "components": [{"type": "DataProbe"}]},
            {"name": "Panel", "components": [{"type": "DataPeer", "fields": {"rank": 4}}]},
            {"name": "Press", "components": [{"type": "Button", "fields": {"onClick": [)" + binding + R"(]}}]}]})";
        auto content = load(f);
        Engine engine;
        installContent(engine, content);
        engine.loadSceneNow("S");
        engine.find("Press")->get<Button>()->click();
        // ElementsAre with one entry also requires that the click ran the method exactly once.
        EXPECT_THAT(engine.find("Target")->get<DataProbe>()->calls, ElementsAre(c.recorded));
    }
}

TEST(Loader, ObjectBindingShowsAndHidesItsTarget) {
    Files f;
    // The target has no "component", so the binding is to the object itself. Such a binding can
    // run SetActive and nothing else, as the bad-input cases show.
    f.scene = R"({"scene": "S", "objects": [
        {"name": "Panel", "active": false},
        {"name": "Open", "components": [{"type": "Button", "fields": {"onClick": [
            {"target": {"object": "Panel"}, "method": "SetActive", "argument": true}]}}]}]})";
    auto content = load(f);
    Engine engine;
    installContent(engine, content);
    engine.loadSceneNow("S");
    // engine.find passes over inactive objects, so the same call returns null before the click and
    // the panel after it.
    EXPECT_EQ(engine.find("Panel"), nullptr);
    engine.find("Open")->get<Button>()->click();
    EXPECT_NE(engine.find("Panel"), nullptr);
}

// ---- bad input -----------------------------------------------------------------------------------

struct BadCase {
    // Put into the trace, so a failed check says which case it belongs to.
    const char* name;
    char file;  // 's' scene, 'r' resources, 'a' assets, 'b' build
    // Not owned. Two cases point into strings local to the test, so those strings have to outlive
    // the table and stay unchanged once it is built.
    const char* text;
    std::vector<const char*> fragments;  // each must appear in the message
};

TEST(Loader, EachKindOfBadInputGivesOneLineNamingFileObjectAndField) {
    // Used whenever the fault is in another file, so that the scene itself can't be the cause of
    // the refusal.
    const char* okScene = R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe"}]}]})";
    // 150 nested arrays, all properly closed: the syntax is valid and only the limit of 128 levels
    // is broken. The expected message carries a line number, as parse errors do.
    const std::string deep =
        std::string(R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"numbers": )") +
        std::string(150, '[') + std::string(150, ']') + "}}]}]}";
    // 50 objects inside one another exceed the limit of 48. Each level adds an object and an
    // array, so the JSON is 2 + 2 * 50 = 102 levels deep and stays under the 128 that would
    // otherwise be reported first.
    std::string tall = R"({"scene": "S", "objects": [)";
    for (int i = 0; i < 50; ++i) tall += R"({"name": "n", "children": [)";
    for (int i = 0; i < 50; ++i) tall += "]}";
    tall += "]}";
    const std::vector<BadCase> cases = {
        {"malformed JSON", 's', "{\"scene\": \"S\",\n  \"objects\": [\n    {\"name\": \"A\",, }]}",
         {"scenes/S.json:3:18: ", "syntax error"}},
        {"unterminated", 's', "{\"scene\": \"S\"", {"scenes/S.json:1:", "unexpected end of input"}},
        {"not an object at the top", 's', "[1, 2]", {"scenes/S.json: ", "expected a JSON object"}},
        {"unknown component", 's', R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         {"scenes/S.json: object 'A': components[0]: unknown component type 'Nope'"}},
        {"unknown field", 's',
         R"({"scene": "S", "objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "DataProbe", "fields": {"sped": 1}}]}]}]})",
         {"scenes/S.json: object 'A/B': DataProbe.sped: DataProbe has no field 'sped'"}},
        {"wrong type", 's', R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"count": "three"}}]}]})",
         {"object 'A': DataProbe.count: expected int, got string"}},
        {"float for int", 's', R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"count": 1.5}}]}]})",
         {"DataProbe.count: expected int, got number 1.5"}},
        {"int out of range", 's', R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"count": 3000000000}}]}]})",
         {"DataProbe.count: integer out of range"}},
        {"wrong array element", 's', R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"numbers": [1, true]}}]}]})",
         {"DataProbe.numbers[1]: expected int, got bool"}},
        {"dangling object reference", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"target": {"object": "A/Missing"}}}]}]})",
         {"object 'A': DataProbe.target: no object 'A/Missing' in this file"}},
        {"dangling template reference", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"target": {"template": "Ghost"}}}]}]})",
         {"DataProbe.target: no template 'Ghost'"}},
        {"component of the wrong type", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"peer": {"object": "A", "component": "DataProbe"}}}]}]})",
         {"DataProbe.peer: DataProbe is not a DataPeer"}},
        {"object without the component", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"peer": {"object": "A"}}}]}]})",
         {"DataProbe.peer: object 'A' has no DataPeer"}},
        {"unknown asset", 's', R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"clip": "Boom"}}]}]})",
         {"DataProbe.clip: no audio clip named 'Boom'"}},
        {"unknown method", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe"}, {"type": "Button", "fields": {"onClick": [
             {"target": {"object": "A", "component": "DataProbe"}, "method": "Pong"}]}}]}]})",
         {"object 'A': Button.onClick[0].method: DataProbe has no bindable method 'Pong'"}},
        {"wrong argument", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe"}, {"type": "Button", "fields": {"onClick": [
             {"target": {"object": "A", "component": "DataProbe"}, "method": "TakeInt", "argument": "x"}]}}]}]})",
         {"Button.onClick[0].argument: expected int, got string"}},
        {"missing argument", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe"}, {"type": "Button", "fields": {"onClick": [
             {"target": {"object": "A", "component": "DataProbe"}, "method": "TakeBool"}]}}]}]})",
         {"Button.onClick[0].argument: DataProbe.TakeBool takes bool"}},
        {"argument to a method without one", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe"}, {"type": "Button", "fields": {"onClick": [
             {"target": {"object": "A", "component": "DataProbe"}, "method": "Ping", "argument": 1}]}}]}]})",
         {"DataProbe.Ping takes no argument"}},
        {"object binding other than SetActive", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "Button", "fields": {"onClick": [
             {"target": {"object": "A"}, "method": "Ping"}]}}]}]})",
         {"Button.onClick[0].method: a binding to an object can only run SetActive"}},
        {"ambiguous path", 's',
         R"({"scene": "S", "objects": [{"name": "A", "components": [{"type": "DataProbe", "fields": {"target": {"object": "B"}}}]}, {"name": "B"}, {"name": "B"}]})",
         {"object 'A': DataProbe.target: object path 'B' is ambiguous: 2 objects there are named 'B'"}},
        {"duplicate key", 's', "{\"scene\": \"S\",\n \"objects\": [{\"name\": \"A\", \"name\": \"B\"}]}",
         {"scenes/S.json:2:", "duplicate key 'name'"}},
        {"duplicate template name", 's',
         R"({"scene": "S", "templates": [{"name": "T"}, {"name": "T"}], "objects": []})",
         {"scenes/S.json: template 'T': name: a second template with this name in the same file"}},
        {"duplicate resource across files", 'r', R"({"templates": [{"name": "Soldier"}]})",
         {"resources/r.json: template 'Soldier': name: "}},
        {"duplicate clip", 'a', R"({"clips": [{"name": "Bang", "length": 1}, {"name": "Bang", "length": 2}]})",
         {"assets.json: clips[1].name: a second clip named 'Bang'"}},
        {"negative clip length", 'a', R"({"clips": [{"name": "Bang", "length": -1}]})", {"assets.json: clips[0].length: "}},
        {"build order names a missing scene", 'b', R"({"scenes": ["S", "Nowhere"]})",
         {"build.json: scenes[1]: no scene file declares scene 'Nowhere'"}},
        {"build order lists a scene twice", 'b', R"({"scenes": ["S", "S"]})", {"build.json: scenes[1]: scene 'S' is listed twice"}},
        {"misspelt object key", 's', R"({"scene": "S", "objects": [{"name": "A", "placment": {}}]})",
         {"object 'A': placment: unknown key"}},
        {"layer out of range", 's', R"({"scene": "S", "objects": [{"name": "A", "layer": 40}]})",
         {"object 'A': layer: expected an integer layer from 0 to 31"}},
        {"object without a name", 's', R"({"scene": "S", "objects": [{"name": "A", "children": [{"tag": "x"}]}]})",
         {"object 'A', child 0: name: every object needs a non-empty name"}},
        {"objects too deep", 's', tall.c_str(), {"children: objects nest deeper than 48 levels"}},
        {"nesting too deep", 's', deep.c_str(), {"scenes/S.json:1:", "nested deeper than 128 levels"}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the good defaults, and the switch below replaces a single text.
        Files f;
        f.scene = okScene;
        switch (c.file) {
            case 's': f.scene = c.text; break;
            // This case can't go through load, which reads one resources file: the duplicate
            // appears only when a second file declares Soldier again.
            case 'r': {
                // A second resources file.
                ContentReader r;
                r.readBuild(f.build, "build.json");
                r.readAssets(f.assets, "assets.json");
                // The first resources file is read outside the try. It is good input, so an error
                // from it would be a real failure and must not be taken for the expected one.
                r.readResources(f.resources, "resources/a.json");
                try {
                    // The scene and finish stay inside the try, so the test does not depend on
                    // which step reports the duplicate.
                    r.readResources(c.text, "resources/r.json");
                    r.readScene(f.scene, "scenes/S.json");
                    r.finish();
                    ADD_FAILURE() << "accepted";
                } catch (const DataError& e) {
                    for (const char* frag : c.fragments) EXPECT_THAT(e.what(), HasSubstr(frag));
                }
                // Goes on to the next case of the for loop. With a plain break the code below
                // would load the unchanged good files and report "accepted".
                continue;
            }
            case 'a': f.assets = c.text; break;
            case 'b': f.build = c.text; break;
        }
        try {
            load(f);
            ADD_FAILURE() << "accepted";
        } catch (const DataError& e) {
            std::string line = e.what();
            // The whole message must fit on one line, including any text that comes from the JSON
            // parser.
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            // Only fragments are compared, so the wording around them can change without breaking
            // the table.
            for (const char* frag : c.fragments) EXPECT_THAT(line, HasSubstr(frag));
        }
    }
}

// Offsets count from 0, lines and columns from 1.
TEST(Loader, LineAndColumnCountFromTheStartOfTheFile) {
    EXPECT_EQ(lineColumn("abc", 0), std::make_pair(1, 1));
    EXPECT_EQ(lineColumn("ab\ncd\nef", 4), std::make_pair(2, 2));
    // Offset 6 comes right after the second newline, so the column starts again at 1.
    EXPECT_EQ(lineColumn("ab\ncd\nef", 6), std::make_pair(3, 1));
    // An offset past the end is held to the end of the text, giving the column just after the last
    // character: 3 for two characters.
    EXPECT_EQ(lineColumn("ab", 99), std::make_pair(1, 3));
}

}  // namespace
