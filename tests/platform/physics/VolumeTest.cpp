// Trigger volumes: enter and exit once per overlap, to the collider's object and its body's object,
// also when a collider leaves the world while overlapping; which kinds of pair report at all.
#include "PhysicsTestWorld.h"

namespace vm {
namespace {

/// A trigger volume at the origin and a kinematic npc capsule five metres before it.
class VolumeWorld : public PhysicsWorld {
public:
    // The closing step lets the world see both colliders while they are still apart: the npc
    // starts at z = -5 and the volume's depth of 2 covers z from -1 to 1, so a test's first enter
    // comes from its own moves.
    VolumeWorld() {
        volume = &box("Volume", {0, 1, 0}, {4, 2, 2}, 0, true);
        recorder(*volume);
        npc = &bodyWith<CapsuleCollider>("Npc", {0, 1, -5}, true, 13);
        npc->radius = 0.4f;
        npc->height = 1.8f;
        recorder(*npc);
        steps(1);
    }
    /// Walks the npc's node along z at `metresPerStep` until it reaches `z`.
    void walkTo(float z, float metresPerStep = 0.05f) {
        Placement& n = npc->node();
        // One step follows each small move, so the capsule crosses the boundary gradually instead
        // of jumping over it. From -5 to 5 at 0.05 that is about 200 steps.
        while (std::fabs(n.position().z - z) > 1e-4f) {
            Vec3 p = n.position();
            p.z = moveTowardsf(p.z, z, metresPerStep);
            n.setPosition(p);
            steps(1);
        }
    }
    // Each entry names the other side of the overlap, so the npc's list reads "enter:Volume" and
    // the volume's reads "enter:Npc".
    std::vector<std::string>& npcCalls() { return recorder(*npc).calls; }
    std::vector<std::string>& volumeCalls() { return recorder(*volume).calls; }

    BoxCollider* volume = nullptr;
    CapsuleCollider* npc = nullptr;
};

class VolumeTest : public ::testing::Test, public VolumeWorld {};

using Calls = std::vector<std::string>;

TEST_F(VolumeTest, WalkingThroughEntersAndExitsOnceOnBothSides) {
    float enteredAt = 0.f;
    recorder(*npc).afterEnter = [&](Collider&) { enteredAt = npc->node().position().z; };
    walkTo(5.f);
    EXPECT_EQ(npcCalls(), (Calls{"enter:Volume", "exit:Volume"}));
    EXPECT_EQ(volumeCalls(), (Calls{"enter:Npc", "exit:Npc"}));
    // The capsule (radius 0.4) meets the volume's face at z = -1 when its centre is at -1.4.
    EXPECT_NEAR(enteredAt, -1.4f, 0.06f);
}

TEST_F(VolumeTest, LingeringInsideOrOnTheEdgeReportsNothingMore) {
    walkTo(0.f);
    steps(200);  // four seconds standing still: the npc falls asleep inside
    for (int i = 0; i < 50; ++i) {  // shuffling about, inside and right on the boundary
        // Both places still overlap: at -1.39 the capsule reaches to z = -0.99, which is 0.01 past
        // the face at -1.
        npc->node().setPosition({0, 1, (i % 2) ? 0.3f : -1.39f});
        steps(1);
    }
    EXPECT_EQ(npcCalls(), Calls{"enter:Volume"});
    EXPECT_EQ(volumeCalls(), Calls{"enter:Npc"});
    walkTo(-5.f);
    EXPECT_EQ(npcCalls(), (Calls{"enter:Volume", "exit:Volume"}));
    walkTo(0.f);
    EXPECT_EQ(npcCalls(), (Calls{"enter:Volume", "exit:Volume", "enter:Volume"}));
}

// The sphere sits on a child that has no body of its own, so one overlap has two listeners on this
// side: the child and the root that carries the body. The volume still gets a single call, and it
// names the child.
TEST_F(VolumeTest, CallsReachTheBodysObjectWhenTheColliderIsOnAChild) {
    SceneObject& root = object("Walker", {5, 1, -5});
    root.add<Body>()->isKinematic = true;
    auto& rootRecorder = *root.add<PhysicsRecorder>();
    SceneObject& feet = object("Feet", {0, -0.5f, 0}, 0, &root.node());
    feet.add<SphereCollider>()->radius = 0.3f;
    auto& feetRecorder = *feet.add<PhysicsRecorder>();
    steps(1);
    // The first pass also moves the root from x = 5 to x = 0 while z is still -5, clear of the
    // volume. The passes then carry it to z = 5 in steps of 0.1.
    for (int i = 0; i <= 100; ++i) {
        root.node().setPosition({0, 1, -5.f + 0.1f * float(i)});
        steps(1);
    }
    EXPECT_EQ(feetRecorder.calls, (Calls{"enter:Volume", "exit:Volume"}));
    EXPECT_EQ(rootRecorder.calls, (Calls{"enter:Volume", "exit:Volume"}));
    EXPECT_EQ(volumeCalls(), (Calls{"enter:Feet", "exit:Feet"}));
}

TEST_F(PhysicsWorldTest, CallsReachTheBodysObjectOnEitherSideOfThePair) {
    // The walker with its collider on a child is made before the volume here (in the test above,
    // after it), so it is the other side of the pair the physics world reports.
    SceneObject& root = object("Walker", {0, 1, -5});
    root.add<Body>()->isKinematic = true;
    auto& rootRecorder = *root.add<PhysicsRecorder>();
    SceneObject& feet = object("Feet", {0, -0.5f, 0}, 0, &root.node());
    feet.add<SphereCollider>()->radius = 0.3f;
    BoxCollider& volume = box("Volume", {0, 1, 0}, {4, 2, 2}, 0, true);
    recorder(volume);
    steps(1);
    for (int i = 0; i <= 100; ++i) {
        root.node().setPosition({0, 1, -5.f + 0.1f * float(i)});
        steps(1);
    }
    EXPECT_EQ(rootRecorder.calls, (Calls{"enter:Volume", "exit:Volume"}));
    EXPECT_EQ(recorder(volume).calls, (Calls{"enter:Feet", "exit:Feet"}));
}

TEST_F(VolumeTest, LeavingTheWorldWhileInsideExits) {
    struct Case {
        const char* what;
        std::function<void(VolumeWorld&)> leave;
        bool npcSideHears;  // the npc's own behaviours are still enabled when it leaves
    };
    const Case cases[] = {
        {"collider disabled", [](VolumeWorld& t) { t.npc->setEnabled(false); }, true},
        {"object deactivated", [](VolumeWorld& t) { t.npc->object().setActive(false); }, false},
        {"object destroyed", [](VolumeWorld& t) { t.engine.destroy(t.npc->object()); }, false},
        {"collider destroyed at once", [](VolumeWorld& t) { t.engine.destroyImmediate(*t.npc); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a world of its own beside the fixture's, since leaving disables or
        // destroys the npc.
        VolumeWorld t;
        t.walkTo(0.f);
        ASSERT_EQ(t.volumeCalls(), Calls{"enter:Npc"});
        // The recorder is looked up before the npc leaves, because the last case destroys the
        // collider through which it is found.
        auto& npcRecorder = recorder(*t.npc);
        c.leave(t);
        t.steps(3);
        EXPECT_EQ(t.volumeCalls(), (Calls{"enter:Npc", "exit:Npc"}));
        // The recorder is read only in the cases that leave its object alive and active. After
        // "object destroyed" the reference must not be used at all.
        if (c.npcSideHears) {
            EXPECT_EQ(npcRecorder.calls, (Calls{"enter:Volume", "exit:Volume"}));
        }
    }
}

TEST_F(VolumeTest, ComingBackInsideEntersAgain) {
    walkTo(0.f);
    npc->setEnabled(false);
    steps(2);
    npc->setEnabled(true);
    steps(2);
    EXPECT_EQ(volumeCalls(), (Calls{"enter:Npc", "exit:Npc", "enter:Npc"}));
    volume->object().setActive(false);  // its collider goes first, so its recorder still hears the exit
    // No step runs between switching off and on, yet the old overlap has to end and a new one
    // begin: both lists grow by one exit and one enter.
    volume->object().setActive(true);
    steps(2);
    EXPECT_EQ(volumeCalls(), (Calls{"enter:Npc", "exit:Npc", "enter:Npc", "exit:Npc", "enter:Npc"}));
    EXPECT_EQ(npcCalls(), (Calls{"enter:Volume", "exit:Volume", "enter:Volume", "exit:Volume", "enter:Volume"}));
}

TEST_F(VolumeTest, AHandlerThatDestroysThingsCannotBeCalledBack) {
    // The volume destroys whatever enters it, at once, from inside its enter call; the npc's
    // listeners must never be called once their object is gone.
    int npcCallsAfterDeath = 0;
    bool npcGone = false;
    int npcTally = 0;
    // Both recorders on the npc share a counter that lives in the test, so it can still be read
    // after they are destroyed with their object.
    recorder(*npc).tally = &npcTally;
    npc->object().add<PhysicsRecorder>()->tally = &npcTally;
    Ref<SceneObject> npcObject(&npc->object());
    recorder(*volume).afterEnter = [&](Collider& other) {
        engine.destroyImmediate(other.object());
        npcGone = true;
        // Storing the negative tally here and adding the final tally at the end leaves just the
        // calls made in between. A tally of 2 now gives -2, and 2 again at the end gives 0.
        npcCallsAfterDeath = -npcTally;
    };
    for (float z = -5.f; npcObject && z < 0.f; z += 0.1f) {
        // The object is reached through the Ref, which the loop tests before each pass; npc itself
        // is left dangling once the handler has run.
        npcObject->node().setPosition({0, 1, z});
        steps(1);
    }
    EXPECT_TRUE(npcGone);
    EXPECT_FALSE(npcObject);
    EXPECT_EQ(volumeCalls(), (Calls{"enter:Npc", "exit:Npc"}));
    steps(5);
    EXPECT_EQ(volumeCalls(), (Calls{"enter:Npc", "exit:Npc"}));
    npcCallsAfterDeath += npcTally;
    EXPECT_EQ(npcCallsAfterDeath, 0);
}

TEST_F(VolumeTest, AHandlerThatDestroysItsOwnVolumeEndsTheOverlapOnce) {
    // The object destroyed here is the volume's own, so the volume member must not be used
    // afterwards, and only the npc's list is checked.
    recorder(*npc).afterEnter = [&](Collider& other) { engine.destroyImmediate(other.object()); };
    walkTo(0.f, 0.1f);
    steps(5);
    EXPECT_EQ(npcCalls(), (Calls{"enter:Volume", "exit:Volume"}));
}

TEST_F(PhysicsWorldTest, OnlyPairsWithABodyAndATriggerReportVolumes) {
    enum Kind { Static, StaticTrigger, Kinematic, KinematicTrigger };
    auto make = [&](const std::string& name, Kind k, Vec3 at) -> Collider& {
        SceneObject& o = object(name, at);
        if (k == Kinematic || k == KinematicTrigger) o.add<Body>()->isKinematic = true;
        auto* c = o.add<SphereCollider>();
        c->isTrigger = (k == StaticTrigger || k == KinematicTrigger);
        o.add<PhysicsRecorder>();
        return *c;
    };
    struct Case {
        Kind a, b;
        bool reports;
    };
    // The table amounts to one rule: a pair reports when at least one side is a trigger and at
    // least one has a body. These may be different sides, as with StaticTrigger and Kinematic.
    const Case cases[] = {
        {StaticTrigger, Static, false},      {StaticTrigger, StaticTrigger, false},
        {StaticTrigger, Kinematic, true},    {KinematicTrigger, Static, true},
        {Kinematic, Kinematic, false},       {KinematicTrigger, Kinematic, true},
        {KinematicTrigger, KinematicTrigger, true},
    };
    struct Made {
        Collider *a, *b;
        const Case* c;
    };
    std::vector<Made> made;
    float x = 0.f;
    for (const Case& c : cases) {
        Collider& a = make("A", c.a, {x, 0, 0});
        Collider& b = make("B", c.b, {x, 5, 0});
        made.push_back({&a, &b, &c});
        // Pairs stand 10 apart, so when B is later moved to half a metre above its A, it meets its
        // own partner and not another pair.
        x += 10.f;
    }
    steps(1);
    for (Made& m : made) m.b->node().setPosition(m.a->node().position() + Vec3(0, 0.5f, 0));  // overlap
    steps(2);
    for (Made& m : made) {
        SCOPED_TRACE(::testing::Message() << "kinds " << int(m.c->a) << " and " << int(m.c->b));
        // The lists are compared whole after two steps, so a second enter during a lasting overlap
        // would fail as well.
        EXPECT_EQ(recorder(*m.a).calls, m.c->reports ? Calls{"enter:B"} : Calls{});
        EXPECT_EQ(recorder(*m.b).calls, m.c->reports ? Calls{"enter:A"} : Calls{});
    }
}

}  // namespace
}  // namespace vm
