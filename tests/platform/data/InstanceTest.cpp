// Template instances in scene files: an object entry that names a template is the engine's copy of
// it (references inside the template point into the copy), with overrides on the copy's components,
// children of its own, paths into it that other objects can refer to, and no lifecycle step before
// every object of the scene exists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DataTestTypes.h"
#include "platform/data/Content.h"
#include "platform/data/DataError.h"

using namespace vm;
using namespace vm::data;
using vm::datatest::DataPeer;
using vm::datatest::DataProbe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Paths inside a template begin with the template's own name. Scout refers to its child, to its
// own probe and to a second template, which gives one reference of each sort: remapped to a child,
// remapped to itself, and kept.
const char* kResources = R"({"templates": [
  {"name": "Scout", "tag": "Flesh", "layer": 13,
   "components": [{"type": "DataProbe", "fields": {
      "count": 7,
      "target": {"object": "Scout/Gun"},
      "partner": {"object": "Scout", "component": "DataProbe"},
      "targets": [{"object": "Scout/Gun"}, {"template": "Flag"}]}}],
   "children": [{"name": "Gun", "placement": {"position": [0.5, 1, 0]},
                 "components": [{"type": "DataPeer", "fields": {"rank": 3}}]}]},
  {"name": "Flag"}
]})";

// The scene's own template: a guard whose probe points at its hand.
const char* kGuard = R"({"name": "Guard", "placement": {"position": [0, 0, 7]},
  "components": [{"type": "DataProbe", "fields": {"count": 1, "label": "guard", "target": {"object": "Guard/Arm/Hand"}}}],
  "children": [{"name": "Arm", "children": [{"name": "Hand", "components": [{"type": "DataPeer", "fields": {"rank": 2}}]}]}]})";

// Builds a whole set of content in memory: a build list with one scene, the resources above and a
// scene file put together from fragments. Both arguments go inside JSON arrays, so several entries
// are separated by commas and come without brackets. Mistakes in the content surface here as a
// DataError, before any engine is involved.
std::shared_ptr<const Content> load(const std::string& objects, const std::string& templates = kGuard) {
    ContentReader r;
    r.readBuild(R"({"scenes": ["S"]})", "build.json");
    r.readResources(kResources, "resources/r.json");
    r.readScene(R"({"scene": "S", "templates": [)" + templates + R"(], "objects": [)" + objects + "]}", "scenes/S.json");
    return r.finish();
}

// Lists the live objects in engine order, each with its full path. The name is the starting point
// and each parent is put in front on the way up: Hand, Arm/Hand, Sentry/Arm/Hand,
// Post/Sentry/Arm/Hand.
std::vector<std::string> paths(Engine& engine) {
    std::vector<std::string> out;
    for (SceneObject* o : engine.objects()) {
        std::string p = o->name();
        for (Placement* at = o->node().parent(); at; at = at->parent()) p = at->object().name() + "/" + p;
        out.push_back(p);
    }
    return out;
}

// One scene holds all the features together, so that they are also tested against each other: an
// instance below a plain object, an instance as a child of another instance, and references that
// cross between copies in both directions. Sentry is a copy of the scene file's own template, Pet
// and Scout are copies from the resources store.
TEST(Instance, CopiesTheTemplateWithOverridesChildrenAndPathsIntoIt) {
    auto content = load(R"(
      {"name": "Post", "placement": {"position": [10, 0, 0]}, "children": [
        {"name": "Sentry", "instance": "Guard", "tag": "Enemy", "placement": {"position": [1, 0, 0]},
         "override": {"DataProbe": {"count": 5, "partner": {"object": "Watcher", "component": "DataProbe"}},
                      "Arm/Hand/DataPeer": {"rank": 8}},
         "children": [{"name": "Pet", "instance": "Scout"},
                      {"name": "Badge", "components": [{"type": "DataPeer", "fields": {"rank": 1}}]}]}]},
      {"instance": "Scout", "active": false},
      {"name": "Watcher", "components": [{"type": "DataProbe", "fields": {
         "peer": {"object": "Post/Sentry/Arm/Hand"}, "target": {"object": "Scout/Gun"},
         "targets": [{"object": "Post/Sentry/Pet/Gun"}, {"object": "Post/Sentry"}]}}]},
      {"name": "Last"})");
    Engine engine;
    // Installing only makes the scene and the stored templates available. The objects appear with
    // the load on the next line.
    installContent(engine, content);
    engine.loadSceneNow("S");

    // Creation order is file order, each copy's objects in the template's order before the entry's children.
    EXPECT_THAT(paths(engine), ElementsAre("Post", "Post/Sentry", "Post/Sentry/Arm", "Post/Sentry/Arm/Hand", "Post/Sentry/Pet",
                                           "Post/Sentry/Pet/Gun", "Post/Sentry/Badge", "Scout", "Scout/Gun", "Watcher", "Last"));

    // Sentry has a name of its own, while the entry for Scout gives none and takes the template's
    // name.
    SceneObject* sentry = engine.find("Sentry");
    ASSERT_NE(sentry, nullptr);
    EXPECT_FALSE(sentry->isTemplate());
    EXPECT_EQ(sentry->tag(), "Enemy");
    EXPECT_EQ(sentry->node().localPosition(), (Vec3{1, 0, 0}));  // the entry's placement, local to its parent
    // Post stands at x = 10 and Sentry at x = 1 within it, which makes 11. The template's z of 7
    // is gone because the entry gives its own position.
    EXPECT_EQ(sentry->node().position(), (Vec3{11, 0, 0}));
    SceneObject* hand = sentry->findChild("Arm/Hand");
    ASSERT_NE(hand, nullptr);
    auto* probe = sentry->get<DataProbe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->count, 5);                   // overridden
    EXPECT_EQ(probe->label, "guard");             // the template's
    // The template's path "Guard/Arm/Hand" still works although the copy is called Sentry: the
    // reference follows the copied object, not the name.
    EXPECT_EQ(probe->target.get(), hand);         // pointed inside the template: now inside the copy
    // Watcher comes later in the file than Sentry, so a reference may point forward.
    EXPECT_EQ(probe->partner.get(), engine.find("Watcher")->get<DataProbe>());  // a scene reference in an override
    EXPECT_EQ(hand->get<DataPeer>()->rank, 8);    // a descendant's component overridden
    // Badge is not part of the template. It comes from the entry's own children, which are added
    // to those the copy brings along.
    EXPECT_EQ(sentry->findChild("Badge")->get<DataPeer>()->rank, 1);

    // Lifecycle was held until every object existed, references set before it.
    EXPECT_TRUE(probe->sawAllObjectsAtCreation);
    // The target was in place before the creation step, so a behaviour may use its references in
    // onCreated().
    EXPECT_TRUE(probe->targetSetAtCreation);

    // An instance of a resources-store template, named after it, inactive as the entry says.
    SceneObject* scout = nullptr;
    // Pet is a copy of Scout as well but carries its own name, and stored templates are not among
    // the engine's objects, so a single root object matches.
    for (SceneObject* o : engine.objects())
        if (o->name() == "Scout" && !o->node().parent()) scout = o;
    ASSERT_NE(scout, nullptr);
    // The template itself is active. Only the entry switches this copy off, while tag and layer
    // still come from the template.
    EXPECT_FALSE(scout->activeSelf());
    EXPECT_EQ(scout->tag(), "Flesh");
    EXPECT_EQ(scout->layer(), 13);
    SceneObject* gun = scout->findChild("Gun");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->node().localPosition(), (Vec3{0.5f, 1, 0}));
    auto* scoutProbe = scout->get<DataProbe>();
    EXPECT_EQ(scoutProbe->count, 7);
    EXPECT_EQ(scoutProbe->target.get(), gun);
    // A template whose probe refers to itself yields a copy that refers to itself, not back to the
    // template.
    EXPECT_EQ(scoutProbe->partner.get(), scoutProbe);
    ASSERT_EQ(scoutProbe->targets.size(), 2u);
    EXPECT_EQ(scoutProbe->targets[0].get(), gun);
    EXPECT_EQ(scoutProbe->targets[1].get(), engine.resource("Flag"));  // outside the template: kept

    // References from elsewhere into the copies.
    auto* watcher = engine.find("Watcher")->get<DataProbe>();
    // The file names only the object. The type of the field, a reference to a DataPeer, decides
    // which component is meant.
    EXPECT_EQ(watcher->peer.get(), hand->get<DataPeer>());
    // In a scene entry "Scout/Gun" means the gun of the scene's own Scout, although the stored
    // template has an object with the same path.
    EXPECT_EQ(watcher->target.get(), gun);
    ASSERT_EQ(watcher->targets.size(), 2u);
    // The path runs through two instances, one nested in the other.
    EXPECT_EQ(watcher->targets[0].get(), sentry->findChild("Pet/Gun"));
    EXPECT_EQ(watcher->targets[1].get(), sentry);
}

// A and B come from the same template but only A is overridden, so any change that leaks into the
// template or a sibling shows up in B. C does the same for a template from the resources store,
// which outlives the scene and can be copied again later.
TEST(Instance, OverridesStayOnTheCopyAndWhatTheEntryLeavesOutIsTheTemplates) {
    auto content = load(R"({"name": "A", "instance": "Guard", "override": {"Arm/Hand/DataPeer": {"rank": 40}}},
                           {"name": "B", "instance": "Guard"},
                           {"name": "C", "instance": "Scout", "override": {"DataProbe": {"count": 99}, "Gun/DataPeer": {"rank": 4}}})");
    Engine engine;
    installContent(engine, content);
    engine.loadSceneNow("S");
    SceneObject* a = engine.find("A");
    SceneObject* b = engine.find("B");
    SceneObject* c = engine.find("C");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->findChild("Arm/Hand")->get<DataPeer>()->rank, 40);
    // B keeps the template's rank of 2 although A, made from the same template, was set to 40.
    EXPECT_EQ(b->findChild("Arm/Hand")->get<DataPeer>()->rank, 2);
    EXPECT_EQ(b->node().localPosition(), (Vec3{0, 0, 7}));  // no placement given: the template's
    EXPECT_EQ(b->tag(), "Untagged");
    // Each copy points at its own hand. Neither points at the template's or at the other copy's.
    EXPECT_EQ(a->get<DataProbe>()->target.get(), a->findChild("Arm/Hand"));
    EXPECT_EQ(b->get<DataProbe>()->target.get(), b->findChild("Arm/Hand"));
    EXPECT_EQ(c->get<DataProbe>()->count, 99);
    EXPECT_EQ(c->findChild("Gun")->get<DataPeer>()->rank, 4);

    // The stored template keeps its values, and so do copies made from it at run time.
    SceneObject* scout = engine.resource("Scout");
    ASSERT_NE(scout, nullptr);
    // C's count of 99 and rank of 4 must not have reached the stored template, which still says 7
    // and 3.
    EXPECT_EQ(scout->get<DataProbe>()->count, 7);
    EXPECT_EQ(scout->findChild("Gun")->get<DataPeer>()->rank, 3);
    // A copy made while the game runs knows nothing of the overrides in the scene file.
    SceneObject& later = engine.instantiate(*scout);
    EXPECT_EQ(later.get<DataProbe>()->count, 7);
    EXPECT_EQ(later.findChild("Gun")->get<DataPeer>()->rank, 3);
}

// Each case is wrong in one way, and loading must fail with a single line that leads the content
// author to the spot. No engine is created: overrides, paths and references are all checked while
// the content is read.
TEST(Instance, BadInstancesGiveOneLineNamingFileObjectAndField) {
    // The templates come last because nearly all cases use the default guard. Only the case with
    // an instance inside a template replaces it.
    struct Case {
        const char* name;
        std::string objects;
        std::vector<const char*> fragments;
        std::string templates = kGuard;
    };
    // The expected texts also fix which object gets the blame. A bad path is reported on the entry
    // X, a bad value on the descendant it was meant for, X/Arm/Hand. An instance that is not a
    // string is reported by index, as object 0, even though the entry has a name. "Behaviour" and
    // "DataProbe" count as the same component, since the probe derives from Behaviour and a base
    // type finds it.
    const std::vector<Case> cases = {
        {"unknown template", R"({"name": "X", "instance": "Ghost"})",
         {"scenes/S.json: object 'X': instance: no template 'Ghost' in this file or the resources store"}},
        {"not a template name", R"({"name": "X", "instance": 3})", {"scenes/S.json: object 0: instance: expected a template name"}},
        {"unknown override type", R"({"name": "X", "instance": "Guard", "override": {"Nope": {}}})",
         {"scenes/S.json: object 'X': override.Nope: unknown component type 'Nope'"}},
        {"missing child path", R"({"name": "X", "instance": "Guard", "override": {"Arm/Foot/DataPeer": {"rank": 1}}})",
         {"scenes/S.json: object 'X': override.Arm/Foot/DataPeer: template 'Guard' has no object 'Arm/Foot'"}},
        {"missing child path in a resources template", R"({"name": "X", "instance": "Scout", "override": {"Gnu/DataPeer": {}}})",
         {"scenes/S.json: object 'X': override.Gnu/DataPeer: template 'Scout' has no object 'Gnu'"}},
        {"no such component on the copy", R"({"name": "X", "instance": "Guard", "override": {"Arm/DataPeer": {"rank": 1}}})",
         {"scenes/S.json: object 'X': override.Arm/DataPeer: object 'X/Arm' has no DataPeer"}},
        {"unknown field", R"({"name": "X", "instance": "Guard", "override": {"DataProbe": {"cont": 1}}})",
         {"scenes/S.json: object 'X': DataProbe.cont: DataProbe has no field 'cont'"}},
        {"bad value", R"({"name": "X", "instance": "Guard", "override": {"Arm/Hand/DataPeer": {"rank": "high"}}})",
         {"scenes/S.json: object 'X/Arm/Hand': DataPeer.rank: expected int, got string"}},
        {"bad reference in an override", R"({"name": "X", "instance": "Guard", "override": {"DataProbe": {"target": {"object": "X/Leg"}}}})",
         {"scenes/S.json: object 'X': DataProbe.target: no object 'X/Leg' in this file"}},
        {"one component overridden twice", R"({"name": "X", "instance": "Guard", "override": {"DataProbe": {}, "Behaviour": {}}})",
         {"scenes/S.json: object 'X': override.DataProbe: overrides the same component as 'Behaviour'"}},
        {"override that is not an object", R"({"name": "X", "instance": "Guard", "override": {"DataProbe": 3}})",
         {"object 'X': override.DataProbe: expected an object of field values"}},
        {"components beside an instance", R"({"name": "X", "instance": "Guard", "components": [{"type": "DataPeer"}]})",
         {"scenes/S.json: object 'X': components: an instance has the components of template 'Guard'"}},
        {"override without an instance", R"({"name": "X", "override": {"DataPeer": {}}})",
         {"scenes/S.json: object 'X': override: only an instance"}},
        {"path into an instance that does not exist", R"({"name": "X", "instance": "Guard"},
           {"name": "Y", "components": [{"type": "DataProbe", "fields": {"peer": {"object": "X/Arm"}}}]})",
         {"scenes/S.json: object 'Y': DataProbe.peer: object 'X/Arm' has no DataPeer"}},
        {"instance inside a template", R"({"name": "X"})",
         {"scenes/S.json: template 'T', child 0: instance: a template cannot hold instances"},
         R"({"name": "T", "children": [{"instance": "Guard"}]})"},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to a failure, as all cases share the same few checks.
        SCOPED_TRACE(c.name);
        try {
            load(c.objects, c.templates);
            // Reached only if the bad content loads. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const DataError& e) {
            std::string line = e.what();
            // A line break inside the message would split one error over several lines of output.
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            // Fragments are matched as substrings, so a message may say more than the case asks
            // for.
            for (const char* frag : c.fragments) EXPECT_THAT(line, HasSubstr(frag));
        }
    }
}

}  // namespace
