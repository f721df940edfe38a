/*
 * Checks the order and timing of the steps the engine gives its behaviours, along with lookups,
 * weak references and placement under parents. Each test builds objects in a new engine, drives it
 * with scene loads, ticks or runFor, and then often compares the shared journal, where a Probe
 * writes its object's name and the step it received. The journal keeps growing, so tests clear it
 * between phases to let an expectation cover one phase alone.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "CoreTestTypes.h"

using namespace vm;
using ::testing::ElementsAre;

namespace {

// The engine is a member and so new for each test, but the journal is a static that would carry
// entries over without the clear.
struct LifecycleTest : ::testing::Test {
    void SetUp() override { journal().clear(); }
    Engine engine;
};

// A scene with two roots, a child, and an inactive object.
void buildThree(Engine& e) {
    // The last object gets its Probe while still active and is switched off afterwards. That
    // leaves no journal entry during a scene load, because the creation steps wait until the
    // builder has returned.
    SceneObject& a = e.create("a");
    a.add<Probe>();
    SceneObject& b = e.create("b", &a.node());
    b.add<Probe>();
    SceneObject& c = e.create("c");
    c.add<Probe>();
    SceneObject& off = e.create("off");
    off.add<Probe>();
    off.setActive(false);
}

// The count is taken inside the builder, once all four objects exist. The journal then shows whole
// passes: create and enable object by object, then scene-loaded, and in the next tick all first
// frames before any update.
TEST_F(LifecycleTest, SceneLoadCreatesEverythingBeforeCreationStepsThenFirstFrameBeforeUpdates) {
    int seenDuringCreate = -1;
    engine.addScene("S", [&](Engine& e) {
        buildThree(e);
        seenDuringCreate = int(e.objectCount());
    });
    engine.loadSceneNow("S");
    EXPECT_EQ(seenDuringCreate, 4);
    // creation then enable per object, in file order (depth first); nothing for the inactive one
    EXPECT_THAT(journal(), ElementsAre("a:create", "a:enable", "b:create", "b:enable", "c:create", "c:enable",
                                       "a:loaded:S", "b:loaded:S", "c:loaded:S"));
    journal().clear();
    engine.tick();
    EXPECT_THAT(journal(), ElementsAre("a:first", "b:first", "c:first", "a:frame", "b:frame", "c:frame"));
}

// Creation waits for the object to be active but ignores the enabled flag; enable, first frame and
// update need both. Creation and first frame come once, so switching the object off and on later
// gives just disable and enable.
TEST_F(LifecycleTest, InactiveObjectIsCreatedWhenFirstActivatedAndDisabledBehaviourSkipsFirstFrame) {
    SceneObject& o = engine.create("o");
    o.setActive(false);
    Probe* p = o.add<Probe>();
    engine.tick();
    EXPECT_TRUE(journal().empty());

    p->setEnabled(false);
    o.setActive(true);
    EXPECT_THAT(journal(), ElementsAre("o:create"));  // created even though disabled; no enable
    engine.tick();
    EXPECT_THAT(journal(), ElementsAre("o:create"));  // no first frame while disabled

    p->setEnabled(true);
    engine.tick();
    EXPECT_THAT(journal(), ElementsAre("o:create", "o:enable", "o:first", "o:frame"));

    journal().clear();
    o.setActive(false);
    o.setActive(true);
    engine.tick();
    EXPECT_THAT(journal(), ElementsAre("o:disable", "o:enable", "o:frame"));  // never a second creation or first frame
}

// The root has no Probe, so the journal holds the children's steps alone. Switching the root off
// leaves kid's own flag set, so kid returns with it, while offKid, switched off itself, stays
// silent.
TEST_F(LifecycleTest, DeactivatingParentDisablesChildrenAndReactivationHonoursOwnFlags) {
    SceneObject& root = engine.create("root");
    SceneObject& kid = engine.create("kid", &root.node());
    SceneObject& offKid = engine.create("offKid", &root.node());
    kid.add<Probe>();
    offKid.add<Probe>();
    offKid.setActive(false);
    engine.tick();
    journal().clear();

    root.setActive(false);
    EXPECT_FALSE(kid.activeInHierarchy());
    EXPECT_TRUE(kid.activeSelf());
    root.setActive(true);
    EXPECT_FALSE(offKid.activeInHierarchy());
    EXPECT_THAT(journal(), ElementsAre("kid:disable", "kid:enable"));
}

// A plain destroy leaves references valid until the following tick has run, while destroyImmediate
// gives the disable and destroyed steps on the spot.
TEST_F(LifecycleTest, ReferencesTestMissingOnlyOnceDestructionTookEffect) {
    SceneObject& deferred = engine.create("deferred");
    Probe* dp = deferred.add<Probe>();
    SceneObject& child = engine.create("child", &deferred.node());
    SceneObject& now = engine.create("now");
    now.add<Probe>();
    Ref<SceneObject> rDeferred(&deferred), rChild(&child), rNow(&now);
    Ref<Probe> rProbe(dp);
    engine.tick();
    journal().clear();

    engine.destroy(deferred);
    EXPECT_TRUE(rDeferred);  // deferred: still there for the rest of the frame
    EXPECT_TRUE(rProbe);
    engine.destroyImmediate(now);
    EXPECT_FALSE(rNow);
    EXPECT_TRUE(rNow.wasDestroyed());
    EXPECT_THAT(journal(), ElementsAre("now:disable", "now:destroyed"));

    engine.tick();
    EXPECT_FALSE(rDeferred);
    EXPECT_FALSE(rChild);  // children go with their parent
    EXPECT_FALSE(rProbe);
    EXPECT_EQ(engine.find("deferred"), nullptr);
    EXPECT_EQ(engine.findAll<Probe>().size(), 0u);
}

// The delay of 0.5 counts scaled time: two seconds at scale zero add nothing, 0.45 leaves it
// pending, and 0.55 in total is past it.
TEST_F(LifecycleTest, DelayedDestructionCountsGameTime) {
    SceneObject& o = engine.create("o");
    Ref<SceneObject> r(&o);
    engine.destroy(o, 0.5);
    engine.setTimeScale(0.f);
    engine.runFor(2.0);
    EXPECT_TRUE(r);
    engine.setTimeScale(1.f);
    engine.runFor(0.45);
    EXPECT_TRUE(r);
    engine.runFor(0.1);
    EXPECT_FALSE(r);
}

TEST_F(LifecycleTest, ABehaviourDestroyedWithoutDelayFinishesTheDestructionsItCausesThatFrame) {
    // Its destroyed step destroys another object (deferred, no delay): both are gone when the frame
    // that asked ends, not one frame later.
    struct TakesAlong : Behaviour {
        // This local type is not registered, so it reports Behaviour's type information and goes
        // in through attach rather than add.
        const TypeInfo& typeInfo() const override { return Behaviour::staticType(); }
        Ref<SceneObject> companion;
        void onDestroyed() override {
            if (SceneObject* c = companion.get()) engine().destroy(*c);
        }
    };
    SceneObject& o = engine.create("o");
    SceneObject& companion = engine.create("companion");
    auto* b = static_cast<TakesAlong*>(o.attach(std::make_unique<TakesAlong>()));
    b->companion = &companion;
    Ref<Behaviour> gone(b);
    Ref<SceneObject> alsoGone(&companion);
    engine.tick();
    engine.destroy(*b);  // as a step of this frame would
    engine.tick();
    EXPECT_FALSE(gone);
    EXPECT_FALSE(alsoGone) << "destroyed in the same frame as what it went with";
    EXPECT_TRUE(Ref<SceneObject>(&o)) << "only the behaviour was destroyed, not its object";
}

TEST_F(LifecycleTest, DestroyingItselfInsideItsUpdateIsSafe) {
    struct SelfDestroyer : Behaviour {
        const TypeInfo& typeInfo() const override { return Behaviour::staticType(); }
        int after = 0;
        void onFrame() override {
            // This destroys the owner of the behaviour whose step is still running, so freeing it
            // at once would make the write below touch freed memory.
            engine().destroyImmediate(object());
            after = 42;  // the memory must still be valid until the end of the frame
        }
    };
    SceneObject& o = engine.create("o");
    o.attach(std::make_unique<SelfDestroyer>());
    Ref<SceneObject> r(&o);
    engine.tick();  // first frame
    engine.tick();
    EXPECT_FALSE(r);
    engine.tick();
}

// The template shares the name x and was made first, so a lookup that counted templates would
// return it instead of a. Asking for inactive ones too gives three Probes: a, b and hidden.
TEST_F(LifecycleTest, LookupsSeeActiveObjectsInCreationOrderAndNeverTemplates) {
    SceneObject& t = engine.createTemplate("x");
    t.add<Probe>();
    SceneObject& a = engine.create("x");
    a.add<Probe>();
    SceneObject& b = engine.create("y");
    b.add<Probe>();
    b.setTag("Ground");
    SceneObject& hidden = engine.create("x");
    hidden.add<Probe>();
    hidden.setActive(false);

    EXPECT_EQ(engine.find("x"), &a);
    EXPECT_EQ(engine.findWithTag("Ground"), &b);
    auto active = engine.findAll<Probe>();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(&active[0]->object(), &a);
    EXPECT_EQ(&active[1]->object(), &b);
    EXPECT_EQ(engine.findAll<Probe>(true).size(), 3u);
    // The search upwards starts at the object itself, so b, which has no parent, finds its own
    // Probe.
    EXPECT_EQ(b.getInParent<Probe>(), b.get<Probe>());
}

TEST_F(LifecycleTest, LookupsByTypeStayInCreationOrderThroughDestructionsAndNewBehaviours) {
    // Lookups keep a list per type asked for: it must follow every behaviour added and destroyed.
    auto names = [](const auto& found) {
        std::vector<std::string> out;
        for (const auto* b : found) out.push_back(b->name());
        return out;
    };
    for (const char* n : {"p1", "t1", "p2", "t2", "p3"}) {
        SceneObject& o = engine.create(n);
        if (n[0] == 'p') o.add<Probe>();
        else o.add<Ticker>();
    }
    EXPECT_THAT(names(engine.findAll<Probe>()), ElementsAre("p1", "p2", "p3"));
    EXPECT_THAT(names(engine.findAll<Behaviour>()), ElementsAre("p1", "t1", "p2", "t2", "p3"));
    // The lists must keep p2 until the tick, as its destruction is deferred, but drop t1 at once.
    engine.destroy(*engine.find("p2"));
    engine.destroyImmediate(*engine.find("t1"));
    EXPECT_THAT(names(engine.findAll<Ticker>()), ElementsAre("t2"));
    engine.create("p4").add<Probe>();
    EXPECT_THAT(names(engine.findAll<Probe>()), ElementsAre("p1", "p2", "p3", "p4"));  // p2 goes at the end of the frame
    engine.tick();
    engine.create("t3").add<Ticker>();
    engine.find("p1")->add<Ticker>();
    EXPECT_THAT(names(engine.findAll<Probe>()), ElementsAre("p1", "p3", "p4"));
    EXPECT_THAT(names(engine.findAll<Ticker>()), ElementsAre("t2", "t3", "p1"));
    // The order follows when each behaviour was added, not its object: p1 comes first for its
    // Probe and last for the Ticker it got after t3.
    EXPECT_THAT(names(engine.findAll<Behaviour>()), ElementsAre("p1", "t2", "p3", "p4", "t3", "p1"));
    EXPECT_EQ(engine.findFirst<Ticker>()->name(), "t2");
    engine.find("t2")->setActive(false);
    EXPECT_EQ(engine.findFirst<Ticker>()->name(), "t3");
    EXPECT_EQ(engine.findFirst<Ticker>(true)->name(), "t2");
}

TEST_F(LifecycleTest, PlacementComposesParentsAndKeepsWorldOnReparent) {
    SceneObject& p = engine.create("p");
    p.node().setPosition({10, 0, 0});
    p.node().setEulerAngles({0, 90, 0});
    p.node().setLocalScale({2, 2, 2});
    SceneObject& c = engine.create("c", &p.node());
    c.node().setLocalPosition({0, 0, 1});
    Vec3 w = c.node().position();
    EXPECT_NEAR(w.x, 12.f, 1e-4f);  // yaw 90 turns local +Z into world +X, scaled by 2
    EXPECT_NEAR(w.z, 0.f, 1e-4f);
    EXPECT_NEAR(c.node().forward().x, 1.f, 1e-4f);

    uint64_t v = c.node().worldVersion();
    p.node().setPosition({0, 0, 0});
    EXPECT_GT(c.node().worldVersion(), v);  // a parent's move is the child's move
    // With the parent at the origin the child stands at 0 + 1 * 2 = 2 on X. Detaching keeps that
    // place and the world scale of 2, although the parent no longer supplies either.
    c.node().setParent(nullptr);
    Vec3 kept = c.node().position();
    EXPECT_NEAR(kept.x, 2.f, 1e-4f);
    EXPECT_NEAR(c.node().lossyScale().x, 2.f, 1e-4f);
    EXPECT_NEAR(c.node().inverseTransformPoint(c.node().transformPoint({1, 2, 3})).y, 2.f, 1e-4f);
}

// The thrower is created first and so updates ahead of the Probe. If its exception escaped the
// step, tick would throw into the test and ok would miss its frames.
TEST_F(LifecycleTest, ExceptionInAStepIsLoggedAndTheFrameGoesOn) {
    struct Thrower : Behaviour {
        const TypeInfo& typeInfo() const override { return Behaviour::staticType(); }
        void onFrame() override { throw std::runtime_error("boom"); }
    };
    engine.create("bad").attach(std::make_unique<Thrower>());
    Probe* ok = engine.create("ok").add<Probe>();
    engine.tick();
    engine.tick();
    EXPECT_EQ(ok->frames, 2);
    EXPECT_TRUE(engine.log().contains("boom"));
}

}  // namespace
