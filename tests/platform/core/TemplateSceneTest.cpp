#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "CoreTestTypes.h"

using namespace vm;
using ::testing::ElementsAre;

namespace {

struct TemplateSceneTest : ::testing::Test {
    void SetUp() override { journal().clear(); }
    Engine engine;
};

TEST_F(TemplateSceneTest, InstanceCopiesFieldsRemapsInnerReferencesAndKeepsOuterOnes) {
    SceneObject& outside = engine.create("outside");
    SceneObject& t = engine.createTemplate("Soldier");
    // Created under a template's node, the gun becomes part of the template, and its probe stays
    // out of the lifecycle too.
    SceneObject& gun = engine.create("gun", &t.node());
    Probe* head = t.add<Probe>();
    Probe* gunProbe = gun.add<Probe>();
    head->value = 5;
    head->target = &gun;         // inside: remapped
    head->partner = gunProbe;    // inside component: remapped
    // One entry points inside the template and one outside, so the list shows that remapping is
    // decided per element and not per field.
    head->list = {Ref<SceneObject>(&gun), Ref<SceneObject>(&outside)};
    gunProbe->target = &outside; // outside: kept
    EXPECT_TRUE(journal().empty());  // templates get no lifecycle

    SceneObject& copy = engine.instantiate(t, Vec3{1, 2, 3}, Quat::identity());
    Probe* ch = copy.get<Probe>();
    SceneObject* copyGun = copy.findChild("gun");
    // Fatal on purpose: the lines below dereference the copied gun.
    ASSERT_NE(copyGun, nullptr);
    EXPECT_EQ(ch->value, 5);
    EXPECT_EQ(ch->target.get(), copyGun);
    EXPECT_EQ(ch->partner.get(), copyGun->get<Probe>());
    ASSERT_EQ(ch->list.size(), 2u);
    EXPECT_EQ(ch->list[0].get(), copyGun);
    EXPECT_EQ(ch->list[1].get(), &outside);
    EXPECT_EQ(copyGun->get<Probe>()->target.get(), &outside);
    EXPECT_NEAR(copy.node().position().y, 2.f, 1e-6f);
    // placed before its creation step, which runs at once, parent first
    EXPECT_THAT(journal(), ElementsAre("Soldier:create", "Soldier:enable", "gun:create", "gun:enable"));
}

TEST_F(TemplateSceneTest, FieldWrittenOnTheTemplateAtRunTimeShowsInLaterInstances) {
    SceneObject& t = engine.createTemplate("T");
    Probe* tp = t.add<Probe>();
    tp->value = 1;
    SceneObject& first = engine.instantiate(t);
    // A template is read at the moment of copying. The first instance keeps 1, the second gets 9.
    tp->value = 9;
    SceneObject& second = engine.instantiate(t);
    EXPECT_EQ(first.get<Probe>()->value, 1);
    EXPECT_EQ(second.get<Probe>()->value, 9);
    first.get<Probe>()->value = 3;  // instances are independent of the template
    EXPECT_EQ(tp->value, 9);
}

TEST_F(TemplateSceneTest, InactiveTemplateMakesInactiveInstancesAndChildrenOfTemplatesAreTemplates) {
    SceneObject& t = engine.createTemplate("T");
    SceneObject& part = engine.create("part", &t.node());
    EXPECT_TRUE(part.isTemplate());
    // Deactivated before it is copied, so the instance starts out inactive and its creation step
    // waits.
    t.setActive(false);
    t.add<Probe>();
    SceneObject& copy = engine.instantiate(t);
    EXPECT_FALSE(copy.activeInHierarchy());
    EXPECT_TRUE(journal().empty());
    // The first activation runs the delayed creation step and then the enable step.
    copy.setActive(true);
    EXPECT_THAT(journal(), ElementsAre("T:create", "T:enable"));
}

TEST_F(TemplateSceneTest, SceneLoadKeepsSurvivorsAndDestroysTheRest) {
    engine.addScene("One", [](Engine& e) {
        e.create("stays").add<Probe>();
        SceneObject& goes = e.create("goes");
        goes.add<Probe>();
        e.create("goesChild", &goes.node()).add<Probe>();
    });
    engine.addScene("Two", [](Engine& e) { e.create("fresh").add<Probe>(); });
    engine.setBuildOrder({"One", "Two"});
    engine.loadSceneNow("One");
    SceneObject* stays = engine.find("stays");
    engine.keepAcrossLoads(*stays);
    // These references go false when their object is destroyed, which lets the test ask about
    // "goes" after the load without touching freed memory.
    Ref<SceneObject> rStays(stays), rGoes(engine.find("goes"));
    engine.tick();
    // Drops the steps of scene One's own start, so that the journal holds only what the switch to
    // scene Two causes.
    journal().clear();

    engine.loadScene(1);  // by build index: at the end of this frame
    EXPECT_EQ(engine.activeScene().name(), "One");
    engine.tick();
    EXPECT_EQ(engine.activeScene().name(), "Two");
    EXPECT_EQ(engine.activeScene().buildIndex(), 1);
    EXPECT_TRUE(rStays);
    EXPECT_FALSE(rGoes);
    // The frame entries depend on how many frames have run and would only blur the order of the
    // load.
    std::erase_if(journal(), [](const std::string& s) { return s.ends_with(":frame"); });
    // everything disabled before anything is destroyed; survivors hear of the new scene
    EXPECT_THAT(journal(), ElementsAre("goes:disable", "goesChild:disable", "goes:destroyed", "goesChild:destroyed",
                                       "fresh:create", "fresh:enable", "stays:loaded:Two", "fresh:loaded:Two"));
}

TEST_F(TemplateSceneTest, AsyncLoadTakesEffectAtLeastAFrameLaterAndResourcesOutliveScenes) {
    SceneObject& t = engine.createTemplate("GameService");
    engine.addResource("GameService", t);
    engine.addScene("A", [](Engine& e) { e.create("a"); });
    engine.addScene("B", [](Engine& e) { e.create("b"); });
    engine.loadSceneNow("A");
    // The operation object is kept by the test, so progress can be read before and after the
    // switch.
    auto op = engine.loadSceneAsync("B");
    engine.tick();
    EXPECT_FALSE(op->isDone);
    // Progress stands at 0.9 while the old scene is still there, and isDone turns true only with
    // the switch in the second tick.
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    EXPECT_NE(engine.find("a"), nullptr);
    engine.tick();
    EXPECT_TRUE(op->isDone);
    EXPECT_EQ(engine.find("a"), nullptr);
    EXPECT_NE(engine.find("b"), nullptr);
    // The stored template is still the same object after two scene loads.
    EXPECT_EQ(engine.resource("GameService"), &t);
    EXPECT_EQ(engine.resource("Nope"), nullptr);
}

TEST_F(TemplateSceneTest, UnknownScenesAndIndicesAreLoggedAndIgnored) {
    engine.addScene("A", [](Engine& e) { e.create("a"); });
    engine.setBuildOrder({"A"});
    engine.loadSceneNow("A");
    engine.loadScene("Missing");
    // The build order holds one scene, so 0 is the only valid index. Both bad requests leave scene
    // A in place and name the culprit in the log.
    engine.loadScene(5);
    engine.tick();
    EXPECT_EQ(engine.activeScene().name(), "A");
    EXPECT_NE(engine.find("a"), nullptr);
    EXPECT_TRUE(engine.log().contains("'Missing'"));
    EXPECT_TRUE(engine.log().contains("build index 5"));
}

TEST_F(TemplateSceneTest, FixedStepsFollowGameTimeAndNoneAtTimeScaleZero) {
    struct Stepper : Behaviour {
        const TypeInfo& typeInfo() const override { return Behaviour::staticType(); }
        int steps = 0;
        float seenDelta = 0;
        void onFixedStep() override {
            ++steps;
            seenDelta = engine().deltaTime();
        }
    };
    auto* s = static_cast<Stepper*>(engine.create("s").attach(std::make_unique<Stepper>()));
    engine.tick();  // first frame comes after the physics steps of a frame
    int before = s->steps;
    engine.runFor(1.0);
    EXPECT_NEAR(s->steps - before, 50, 1);
    EXPECT_FLOAT_EQ(s->seenDelta, 0.02f);
    engine.setTimeScale(0.f);
    before = s->steps;
    engine.runFor(1.0);
    EXPECT_EQ(s->steps, before);
    engine.setTimeScale(2.f);
    engine.runFor(1.0);
    EXPECT_NEAR(s->steps - before, 100, 1);

    // A frame that covers more steps than a frame may run makes twenty and drops the rest of its
    // backlog: the next frames step at the usual pace instead of catching up.
    engine.setTimeScale(4.f);
    engine.tick();
    before = s->steps;
    engine.tick(1.0 / 3.0);  // 1.33 s of game time: 66 steps' worth
    EXPECT_EQ(s->steps - before, 20);
    before = s->steps;
    engine.tick(1.0 / 60.0);  // 0.067 s: three steps, and what was left over from the last one
    EXPECT_LE(s->steps - before, 4) << "the backlog of 46 steps was dropped";
}

TEST_F(TemplateSceneTest, RandomIsSeededWithInclusiveFloatsAndExclusiveIntRanges) {
    Random a(42), b(42);
    // Equal seeds must give equal sequences, draw by draw.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.next(), b.next());
    Random r(7);
    bool sawLo = false, sawHi = false;
    for (int i = 0; i < 20000; ++i) {
        int v = r.range(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
        sawLo |= v == 0;
        // With an exclusive upper bound, range(0, 3) yields 0, 1 or 2, so 2 is the highest value
        // to look for. Over 20000 draws, missing either end would be next to impossible.
        sawHi |= v == 2;
        float f = r.value();
        ASSERT_GE(f, 0.f);
        ASSERT_LE(f, 1.f);
    }
    EXPECT_TRUE(sawLo && sawHi);
    EXPECT_EQ(r.range(5, 5), 5);
    // An empty or reversed range returns its lower argument.
    EXPECT_EQ(r.range(5, 2), 5);
}

TEST_F(TemplateSceneTest, AnObjectIsNeverCopiedIntoItsOwnSubtree) {
    // A spawner handed its own root copies it under itself: the copy would be walked while it is made.
    SceneObject& root = engine.create("Controller");
    SceneObject& kid = engine.create("Spawned", &root.node());
    root.add<Probe>();
    engine.tick();
    // Tries both forms of the mistake: directly under the object itself, and under one of its
    // descendants.
    for (Placement* under : {&root.node(), &kid.node()}) {
        SCOPED_TRACE(under->object().name());
        // Cleared in each round, so the message of the first round cannot satisfy the check of the
        // second.
        engine.log().clear();
        // A refused copy still returns a valid object, since the function returns a reference. It
        // is inactive and has no behaviours.
        SceneObject& standIn = engine.instantiate(root, Vec3{1, 0, 0}, Quat::identity(), under);
        EXPECT_FALSE(standIn.activeInHierarchy());
        EXPECT_TRUE(standIn.behaviours().empty());
        EXPECT_TRUE(engine.log().contains("cannot copy 'Controller' under '" + under->object().name() +
                                          "': an object cannot be copied into its own subtree"));
        engine.tick();  // the stand-in goes at the end of the frame
        // Only the original kid is left under the root.
        EXPECT_EQ(root.node().children().size(), 1u);
        EXPECT_EQ(kid.node().children().size(), 0u);
    }
    // A copy beside it, or of a child under the root, is fine.
    SceneObject& child = engine.instantiate(kid, &root.node());
    EXPECT_EQ(root.node().children().size(), 2u);
    EXPECT_TRUE(child.activeInHierarchy());
}

}  // namespace
