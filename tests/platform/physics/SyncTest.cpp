// Placement nodes and the world in step: moves, re-parenting, scale, field changes, activation,
// destruction; world bounds; a missing or late physics service.
#include "PhysicsTestWorld.h"

namespace vm {
namespace {

using Names = std::vector<std::string>;

// Probes the world from y = 50 straight down, so what a test wants found must lie below that
// height. Results come from physics queries, not from the nodes, which is how a stale collider
// shows up.
class SyncTest : public PhysicsWorldTest {
protected:
    /// What a ray straight down at (x, z) hits first.
    std::string below(float x, float z) { return firstAlong({x, 50, z}, Vec3::down()); }
    float heightBelow(float x, float z) {
        RayHit hit;
        // A miss gives a height far below anything in the tests, so a comparison with a real
        // height fails.
        return physics->raycast({x, 50, z}, Vec3::down(), hit) ? hit.point.y : -1e9f;
    }
};

TEST_F(SyncTest, MovedStaticCollidersAreFoundWhereTheyAre) {
    BoxCollider& pad = box("Pad", {0, 0, 0}, {1, 1, 1});
    steps(1);
    EXPECT_EQ(below(0, 0), "Pad");
    pad.node().setPosition({10, 0, 0});
    EXPECT_EQ(below(0, 0), "Pad");  // queries see the last step...
    physics->syncTransforms();        // ...or an explicit sync
    EXPECT_EQ(below(0, 0), "");
    EXPECT_EQ(below(10, 0), "Pad");
    // The same move again, this time taken in by a step instead of an explicit sync.
    pad.node().setPosition({20, 0, 0});
    steps(1);
    EXPECT_EQ(below(20, 0), "Pad");
    EXPECT_EQ(below(10, 0), "");
}

TEST_F(SyncTest, ChildCollidersFollowTheirParentAndItsReparenting) {
    SceneObject& cart = object("Cart", {0, 0, 0});
    // With a parent given, the position is local, so the crate sits 2 along the cart's x axis.
    SceneObject& crateObj = object("Crate", {2, 0, 0}, 0, &cart.node());
    crateObj.add<BoxCollider>();
    SceneObject& other = object("Other", {-30, 0, 0});
    steps(1);
    EXPECT_EQ(below(2, 0), "Crate");
    cart.node().setPosition({0, 0, 5});
    cart.node().setLocalEulerAngles({0, 90, 0});  // the child's offset turns with the parent
    steps(1);
    // The quarter turn takes the offset (2, 0, 0) to (0, 0, -2); added to the cart's z of 5, that
    // gives 3.
    EXPECT_EQ(below(0, 3), "Crate");
    EXPECT_EQ(below(2, 0), "");
    crateObj.node().setParent(&other.node(), false);  // keeps the local offset under the new parent
    steps(1);
    // The local offset of 2 now counts from the new parent: -30 + 2 = -28.
    EXPECT_EQ(below(-28, 0), "Crate");
    other.node().setPosition({-40, 0, 0});
    steps(1);
    EXPECT_EQ(below(-38, 0), "Crate");
}

TEST_F(SyncTest, ReparentingUnderABodyJoinsItAndOutOfItLeavesIt) {
    box("Ground", {0, -0.5f, 0}, {40, 1, 40});
    SceneObject& faller = object("Faller", {0, 5, 0});
    faller.add<Body>();
    faller.add<SphereCollider>()->radius = 0.25f;
    BoxCollider& plank = box("Plank", {10, 5, 0}, {2, 0.2f, 2});
    steps(1);
    EXPECT_EQ(plank.attachedBody(), nullptr);
    // Unlike the call with false as second argument, this one keeps the world placement, so the
    // plank ends up 10 to the side of the body.
    plank.node().setParent(&faller.node());  // keeps its world placement, now carried by the body
    steps(1);
    EXPECT_EQ(plank.attachedBody(), faller.get<Body>());
    steps(100);
    EXPECT_LT(plank.node().position().y, 1.f);
    // The plank is rigidly carried, so it keeps its sideways offset of 10 while falling, with 5 cm
    // allowed for tilting.
    EXPECT_NEAR(plank.node().position().x - faller.node().position().x, 10.f, 0.05f);
    float restY = plank.node().position().y;
    plank.node().setParent(nullptr);  // static again: it stays where it was left
    plank.node().setPosition({10, 3, 0});
    // A second of steps would show a clear fall if the plank were still tied to the body.
    steps(50);
    EXPECT_EQ(plank.attachedBody(), nullptr);
    EXPECT_NEAR(plank.node().position().y, 3.f, 1e-5f);
    // The plank is 0.2 thick, so its top is 0.1 above its centre at 3.
    EXPECT_NEAR(heightBelow(10, 0), 3.1f, 1e-3f);
    (void)restY;
}

TEST_F(SyncTest, ActivationEnablingAndDestructionTakeCollidersInAndOut) {
    BoxCollider& pad = box("Pad", {0, 0, 0}, {1, 1, 1});
    SceneObject& group = object("Group", {5, 0, 0});
    SceneObject& member = object("Member", {0, 0, 0}, 0, &group.node());
    member.add<SphereCollider>();
    steps(1);
    // Each case pairs a way to take a collider out with the way to bring it back, plus the name
    // and x at which a ray must find it.
    struct Case {
        const char* what;
        std::function<void()> out, in;
        const char* where;
        float x;
    };
    const Case cases[] = {
        {"collider disabled", [&] { pad.setEnabled(false); }, [&] { pad.setEnabled(true); }, "Pad", 0},
        {"object deactivated", [&] { pad.object().setActive(false); }, [&] { pad.object().setActive(true); }, "Pad", 0},
        {"parent deactivated", [&] { group.setActive(false); }, [&] { group.setActive(true); }, "Member", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(below(c.x, 0), c.where);
        c.out();
        EXPECT_EQ(below(c.x, 0), "");  // leaving is immediate
        c.in();
        // Coming back is immediate too: no step runs between in() and this query.
        EXPECT_EQ(below(c.x, 0), c.where);
    }
    // Moved while inactive: it comes back where its node is now.
    group.setActive(false);
    group.node().setPosition({-5, 0, 0});
    group.setActive(true);
    // No step is needed after the move, because the collider rejoins at its node's current
    // placement.
    EXPECT_EQ(below(-5, 0), "Member");
    engine.destroy(group);
    EXPECT_EQ(below(-5, 0), "Member");  // destruction takes effect at the end of the frame
    steps(1);
    EXPECT_EQ(below(-5, 0), "");
    // Takes the collider out on the spot, without waiting for the end of the frame as destroy()
    // does.
    engine.destroyImmediate(pad);
    EXPECT_EQ(below(0, 0), "");
    // Pad and Member were the only colliders, so any left in the count would be a leftover of the
    // destruction.
    EXPECT_EQ(physics->stats().colliders, 0u);
}

TEST_F(SyncTest, ScaleAndShapeFieldsChangeTheShape) {
    BoxCollider& pad = box("Pad", {0, 0, 0}, {1, 1, 1});
    steps(1);
    EXPECT_NEAR(heightBelow(0, 0), 0.5f, 1e-4f);
    pad.node().setLocalScale({1, 4, 1});
    steps(1);
    // The size is still 1, but the scale of 4 makes the box 4 high, so its top is at 2.
    EXPECT_NEAR(heightBelow(0, 0), 2.f, 1e-4f);
    // The fields are written directly with no call to announce it; the next step has to notice the
    // change.
    pad.size = {3, 1, 1};
    pad.center = {0, 0.25f, 0};  // in local space: scaled to one metre up
    steps(1);
    // The centre offset scales to 0.25 * 4 = 1 and half the height is 2, so the top is at 3.
    EXPECT_NEAR(heightBelow(0, 0), 3.f, 1e-4f);
    // A width of 3 reaches to x = 1.5; with the former width of 1 this ray would miss.
    EXPECT_EQ(below(1.4f, 0), "Pad");
    pad.isTrigger = true;  // still seen by rays, now as a volume
    steps(1);
    EXPECT_EQ(below(1.4f, 0), "Pad");
}

TEST_F(SyncTest, DynamicBodiesWriteTheirPlacementBackAndCanBeTeleported) {
    box("Ground", {0, -0.5f, 0}, {40, 1, 40});
    SceneObject& ball = object("Ball", {0, 5, 0});
    auto* body = ball.add<Body>();
    ball.add<SphereCollider>()->radius = 0.5f;
    steps(25);  // half a second of free fall: about 1.2 m
    // 25 steps of 0.02 make 0.5 s, so the fall is 0.5 * 9.81 * 0.25, about 1.23, leaving the ball
    // near 3.77.
    EXPECT_NEAR(ball.node().position().y, 5.f - 0.5f * 9.81f * 0.25f, 0.1f);
    EXPECT_NEAR(body->velocity().y, -9.81f * 0.5f, 0.1f);
    // Its own writes are not pushed back (the velocity keeps building up); a game move is.
    ball.node().setPosition({10, 6, 0});
    steps(1);
    EXPECT_NEAR(ball.node().position().x, 10.f, 1e-4f);
    EXPECT_LT(ball.node().position().y, 6.f);
    // The teleport keeps the velocity: about 4.9 after half a second, plus 0.2 from this step,
    // passes 5. Had the move reset it, only the 0.2 would remain.
    EXPECT_LT(body->velocity().y, -5.f);
    EXPECT_EQ(below(10, 0), "Ball");
    steps(200);
    // The ground's top is at y = 0, so the ball comes to rest with its centre one radius above it.
    EXPECT_NEAR(ball.node().position().y, 0.5f, 0.02f);
}

TEST_F(SyncTest, SwitchingKinematicOnAndOff) {
    box("Ground", {0, -0.5f, 0}, {40, 1, 40});
    BoxCollider& c = bodyWith<BoxCollider>("Lift", {0, 3, 0}, true);
    Body& b = bodyOf(c);
    steps(50);
    EXPECT_NEAR(c.node().position().y, 3.f, 1e-5f);  // kinematic: stays with its node
    // Only the field is changed; the steps that follow must turn the body dynamic.
    b.isKinematic = false;
    steps(100);
    EXPECT_NEAR(c.node().position().y, 0.5f, 0.02f);  // dynamic: falls
    // The box rests on the ground by now. Once kinematic again, it must go to the node's new
    // height and stay there without falling back.
    b.isKinematic = true;
    c.node().setPosition({0, 4, 0});
    steps(20);
    EXPECT_NEAR(c.node().position().y, 4.f, 1e-5f);
}

// Checks worldBounds against boxes worked out by hand. Each shape is placed first and given its
// collider after, and no tick runs before the bounds are read, so they must come from the node and
// fields as they stand.
TEST(ColliderBounds, FollowScaleRotationAndCentre) {
    Engine engine;  // no physics needed
    struct Case {
        const char* what;
        std::function<Collider*(SceneObject&)> make;
        Vec3 position, eulerDegrees, scale;
        Vec3 min, max;
    };
    const Case cases[] = {
        {"box turned a quarter about y, stretched in y",
         [](SceneObject& o) {
             auto* c = o.add<BoxCollider>();
             // Half sizes are 1, 0.5 and 2. The y scale makes the second 1, and the quarter turn
             // swaps x and z: x spans 10 - 2 to 10 + 2 and z spans -1 to 1.
             c->size = {2, 1, 4};
             return c;
         },
         {10, 0, 0}, {0, 90, 0}, {1, 2, 1}, {8, -1, -1}, {12, 1, 1}},
        {"box with a centre offset, scaled",
         [](SceneObject& o) {
             auto* c = o.add<BoxCollider>();
             // The offset is scaled along with the box: the centre moves to 2 and the half size
             // becomes 1, so x spans 1 to 3.
             c->center = {1, 0, 0};
             return c;
         },
         {0, 0, 0}, {0, 0, 0}, {2, 2, 2}, {1, -1, -1}, {3, 1, 1}},
        {"sphere takes the largest scale",
         [](SceneObject& o) { return o.add<SphereCollider>(); }, {0, 1, 0}, {0, 0, 0}, {1, 3, 2},
         {-1.5f, -0.5f, -1.5f}, {1.5f, 2.5f, 1.5f}},
        {"capsule laid on its side",
         [](SceneObject& o) {
             auto* c = o.add<CapsuleCollider>();
             c->radius = 0.5f;
             // The height includes the caps, so half of it is 1.5. Turning a quarter about z lays
             // that length along x and leaves the radius of 0.5 on the other two axes.
             c->height = 3.f;
             return c;
         },
         {0, 0, 0}, {0, 0, 90}, {1, 1, 1}, {-1.5f, -0.5f, -0.5f}, {1.5f, 0.5f, 0.5f}},
        {"capsule: y scales the height, x and z the radius",
         [](SceneObject& o) { return o.add<CapsuleCollider>(); }, {0, 0, 0}, {0, 0, 0}, {2, 2, 1},
         {-1, -2, -1}, {1, 2, 1}},
        {"capsule shorter than its caps is a sphere",
         [](SceneObject& o) {
             auto* c = o.add<CapsuleCollider>();
             // Less than the 1.0 that the two caps alone take up, so no straight part is left and
             // the bounds are those of a sphere of radius 0.5.
             c->height = 0.2f;
             return c;
         },
         {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneObject& o = engine.create("shape");
        o.node().setPosition(c.position);
        o.node().setLocalEulerAngles(c.eulerDegrees);
        o.node().setLocalScale(c.scale);
        Collider* col = c.make(o);
        Vec3 mn, mx;
        col->worldBounds(mn, mx);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((&mn.x)[i], (&c.min.x)[i], 1e-4f) << "min axis " << i;
            EXPECT_NEAR((&mx.x)[i], (&c.max.x)[i], 1e-4f) << "max axis " << i;
        }
    }
}

TEST(PhysicsService, WithoutOneCollidersDoNothingAndItIsLoggedOnce) {
    Engine engine;
    SceneObject& a = engine.create("A");
    auto* c = a.add<BoxCollider>();
    a.add<Body>();
    engine.create("B").add<SphereCollider>();
    // Both colliders have had their chance to report the missing service by the end of this tick.
    engine.tick();
    EXPECT_FALSE(c->isInWorld());
    // A collider finds its body through the scene objects, so this works without a physics world.
    EXPECT_EQ(c->attachedBody(), a.get<Body>());
    size_t notes = 0;
    // Counts by part of the message's wording, so a reworded log line needs this text changed too.
    for (const LogLine& l : engine.log().lines())
        if (l.text.find("no Physics service") != std::string::npos) ++notes;
    EXPECT_EQ(notes, 1u);
}

TEST(PhysicsService, AddedLateItTakesInWhatIsAlreadyThere) {
    Engine engine;
    SceneObject& a = engine.create("A");
    a.add<Body>()->isKinematic = true;
    auto* c = a.add<SphereCollider>();
    engine.create("B").add<BoxCollider>()->isTrigger = true;
    // Everything above exists before the service does. The checks that follow run with no tick
    // between, so adding the service must itself take the colliders and the body in.
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    EXPECT_TRUE(c->isInWorld());
    EXPECT_EQ(physics->stats().colliders, 2u);
    // Only A has a body; B is a collider on its own.
    EXPECT_EQ(physics->stats().bodies, 1u);
    EXPECT_EQ(c->attachedBody(), a.get<Body>());
    RayHit hit;
    EXPECT_TRUE(physics->raycast({0, 0, -5}, Vec3::forward(), hit));
}

TEST(PhysicsService, StepsOnlyWhenGameTimeRuns) {
    Engine engine;
    engine.setFrameDelta(0.02);
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    SceneObject& ball = engine.create("Ball");
    ball.add<Body>();
    ball.add<SphereCollider>();
    // Ticks still run at a time scale of 0, but no game time passes, so no physics step may be
    // due.
    engine.setTimeScale(0.f);
    for (int i = 0; i < 10; ++i) engine.tick();
    EXPECT_EQ(physics->stats().steps, 0u);
    EXPECT_FLOAT_EQ(ball.node().position().y, 0.f);
    engine.setTimeScale(1.f);
    for (int i = 0; i < 10; ++i) engine.tick();
    // Each tick brings 0.02 of game time, which makes one step. The ten paused ticks must not be
    // caught up on, or the count would be higher.
    EXPECT_EQ(physics->stats().steps, 10u);
    EXPECT_LT(ball.node().position().y, 0.f);
}

TEST(PhysicsService, SceneLoadsClearTheWorldWithoutCallsIntoTheOldScene) {
    Engine engine;
    engine.setFrameDelta(0.02);
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    // Filled in by the scene's builder, which captures it by reference, so it has a value only
    // once Level is loaded.
    PhysicsRecorder* zoneRecorder = nullptr;
    engine.addScene("Level", [&](Engine& e) {
        SceneObject& zone = e.create("Zone");
        zone.add<BoxCollider>()->isTrigger = true;
        zoneRecorder = zone.add<PhysicsRecorder>();
        SceneObject& npc = e.create("Npc");
        npc.add<Body>()->isKinematic = true;
        npc.add<CapsuleCollider>();
    });
    engine.addScene("Empty", [](Engine&) {});
    engine.loadSceneNow("Level");
    engine.tick();
    engine.tick();
    // Two ticks give a single enter: a pair that goes on touching is not reported again.
    ASSERT_EQ(zoneRecorder->calls, std::vector<std::string>{"enter:Npc"});
    // Taken while the recorder is alive. After the next load the raw pointer must not be used, and
    // only this Ref can tell that the recorder is gone.
    Ref<PhysicsRecorder> zoneRef(zoneRecorder);
    engine.loadSceneNow("Empty");
    EXPECT_FALSE(zoneRef);
    EXPECT_EQ(physics->stats().colliders, 0u);
    // The zone and the npc were still touching when the scene was replaced, so the pair has to be
    // dropped along with the colliders.
    EXPECT_EQ(physics->stats().touchingPairs, 0u);
}

}  // namespace
}  // namespace vm
