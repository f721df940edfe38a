// Bodies: falling and landing with a contact report, gravity off, velocity changes, sleeping,
// kinematic moves, ignored pairs, and colliders of child objects forming one body.
#include "PhysicsTestWorld.h"

namespace vm {
namespace {

using Calls = std::vector<std::string>;

class BodyTest : public PhysicsWorldTest {
protected:
    BodyTest() {
        ground = &box("Ground", {0, -0.5f, 0}, {20, 1, 20});  // top face at y = 0
        recorder(*ground);
    }
    BoxCollider& crate(Vec3 at) {
        BoxCollider& c = bodyWith<BoxCollider>("Crate", at, false);
        recorder(c);
        return c;
    }
    BoxCollider* ground = nullptr;
};

TEST_F(BodyTest, AFallingBoxLandsOnTheGroundAndReportsOneContactStart) {
    BoxCollider& c = crate({0, 3, 0});
    steps(150);  // three seconds: falls 2.5 m, lands, settles
    EXPECT_NEAR(c.node().position().y, 0.5f, 0.02f);
    EXPECT_EQ(recorder(c).calls, Calls{"contact:Ground"});
    EXPECT_EQ(recorder(*ground).calls, Calls{"contact:Crate"});

    ASSERT_EQ(recorder(c).contacts.size(), 1u);
    const auto& seen = recorder(c).contacts[0];
    EXPECT_EQ(seen.self, "Crate");
    ASSERT_FALSE(seen.points.empty());
    for (const ContactPoint& p : seen.points) {
        EXPECT_NEAR(p.point.y, 0.f, 1e-3f);  // on the ground's top face, under the crate
        EXPECT_LE(std::fabs(p.point.x), 0.51f);
        EXPECT_LE(std::fabs(p.point.z), 0.51f);
        EXPECT_GT(p.normal.y, 0.99f);  // from the ground towards the crate
        EXPECT_LT(p.separation, 0.01f);
    }
    EXPECT_LT(seen.relativeVelocity.y, -6.f);  // it hit at about 7 m/s

    // The ground is told the points on the crate's underside, which had sunk in by up to one
    // step's fall (about 14 cm at 7 m/s) when the touch was found.
    const auto& other = recorder(*ground).contacts.at(0);
    EXPECT_EQ(other.other, "Crate");
    ASSERT_EQ(other.points.size(), seen.points.size());
    for (size_t i = 0; i < other.points.size(); ++i) {
        EXPECT_LT(other.points[i].normal.y, -0.99f);
        EXPECT_NEAR(other.points[i].point.y, seen.points[i].separation, 1e-3f);
        EXPECT_NEAR(other.points[i].point.x, seen.points[i].point.x, 1e-3f);
    }
    EXPECT_GT(other.relativeVelocity.y, 6.f);
}

TEST_F(BodyTest, GravityOffFloatsAndAVelocityChangeLiftsWhateverTheMass) {
    for (float mass : {1.f, 80.f}) {
        SCOPED_TRACE(mass);
        BoxCollider& c = crate({mass, 3, 0});
        Body& b = bodyOf(c);
        b.mass = mass;
        b.useGravity = false;
        steps(100);  // two seconds floating
        EXPECT_NEAR(c.node().position().y, 3.f, 1e-3f);
        EXPECT_NEAR(b.velocity().y, 0.f, 1e-4f);
        b.addVelocityChange({0, 2, 0});
        b.addVelocityChange({0, 1, 0});
        EXPECT_NEAR(b.velocity().y, 3.f, 1e-4f);
        steps(25);  // half a second at 3 m/s
        EXPECT_NEAR(c.node().position().y, 4.5f, 0.02f);
        b.useGravity = true;
        steps(50);
        EXPECT_LT(b.velocity().y, 0.f);
        engine.destroyImmediate(c.object());
    }
}

TEST_F(BodyTest, VelocitySetBeforeJoiningTheWorldIsKept) {
    SceneObject& o = object("Thrown", {0, 2, 0});
    o.setActive(false);
    auto* b = o.add<Body>();
    b->useGravity = false;
    o.add<SphereCollider>()->radius = 0.2f;
    b->setVelocity({1, 0, 0});
    EXPECT_FALSE(b->isInWorld());
    o.setActive(true);
    EXPECT_TRUE(b->isInWorld());
    steps(50);
    EXPECT_NEAR(o.node().position().x, 1.f, 0.02f);
}

TEST_F(BodyTest, ASleepingBodyStaysPutUntilWoken) {
    BoxCollider& c = crate({0, 3, 0});
    Body& b = bodyOf(c);
    steps(1);
    b.setSleeping(true);
    EXPECT_TRUE(b.isSleeping());
    float y = c.node().position().y;
    steps(50);
    EXPECT_FLOAT_EQ(c.node().position().y, y);
    b.setSleeping(false);
    EXPECT_FALSE(b.isSleeping());
    steps(20);
    EXPECT_LT(c.node().position().y, y - 0.5f);
    steps(200);  // lands and, after two quiet seconds, falls asleep by itself
    EXPECT_TRUE(b.isSleeping());
    b.addVelocityChange({0, 5, 0});  // a velocity change wakes it
    EXPECT_FALSE(b.isSleeping());
    steps(10);
    EXPECT_GT(c.node().position().y, 1.f);
}

TEST_F(BodyTest, ASleepingCrateFallsWhenTheFloorUnderItGoesOrMoves) {
    BoxCollider& low = box("Low", {0, -5.5f, 0}, {20, 1, 20});
    BoxCollider& c = crate({0, 0.5f, 0});
    steps(200);
    ASSERT_TRUE(bodyOf(c).isSleeping());
    engine.destroyImmediate(ground->object());
    steps(100);
    EXPECT_NEAR(c.node().position().y, -4.5f, 0.05f);  // fell onto the lower floor
    steps(200);
    ASSERT_TRUE(bodyOf(c).isSleeping());
    low.node().setPosition({0, -7.5f, 0});  // the floor drops away: the crate follows
    steps(100);
    EXPECT_NEAR(c.node().position().y, -6.5f, 0.05f);
}

TEST_F(BodyTest, IgnoredPairsPassThroughEachOther) {
    struct Case {
        bool ignore;
        bool restsOnGround;
    };
    for (Case k : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(k.ignore);
        BoxCollider& c = crate({0, 2, 0});
        steps(1);
        physics->ignoreCollision(c, *ground, k.ignore);
        EXPECT_EQ(physics->isIgnoringCollision(*ground, c), k.ignore);
        recorder(*ground).calls.clear();
        steps(100);
        EXPECT_EQ(c.node().position().y > 0.4f, k.restsOnGround) << c.node().position().y;
        EXPECT_EQ(recorder(*ground).calls.empty(), k.ignore);
        engine.destroyImmediate(c.object());
    }
}

TEST_F(BodyTest, IgnoringWhileRestingDropsThroughAndRestoringCatchesAgain) {
    BoxCollider& c = crate({0, 0.5f, 0});
    BoxCollider& floor2 = box("Floor2", {0, -10.5f, 0}, {20, 1, 20});
    steps(60);
    ASSERT_NEAR(c.node().position().y, 0.5f, 0.02f);
    physics->ignoreCollision(c, *ground);
    steps(30);
    EXPECT_LT(c.node().position().y, -0.5f);
    steps(100);  // lands on the lower floor
    EXPECT_NEAR(c.node().position().y, -9.5f, 0.05f);
    (void)floor2;
    c.node().setPosition({0, 2, 0});  // back above the ground, now colliding with it again
    physics->ignoreCollision(c, *ground, false);
    steps(100);
    EXPECT_NEAR(c.node().position().y, 0.5f, 0.02f);
}

TEST_F(BodyTest, IgnoresLastAcrossDisableAndEnableUntilUndoneOrDestroyed) {
    // A crate resting on the ground that ignores it falls through; the pair must survive either
    // side being switched off and on (the environment set-up does this to every pickup).
    BoxCollider& floor2 = box("Floor2", {0, -10.5f, 0}, {20, 1, 20});
    (void)floor2;
    struct Case {
        const char* name;
        bool crateSide;     // switch the crate's collider, else the ground's
        bool byObject;      // deactivate the object, else disable the component
        bool beforeIgnore;  // switched off before the ignore was asked for
    };
    for (Case k : {Case{"crate disabled", true, false, false}, Case{"ground deactivated", false, true, false},
                   Case{"crate deactivated first", true, true, true}}) {
        SCOPED_TRACE(k.name);
        BoxCollider& c = crate({0, 0.5f, 0});
        steps(60);
        ASSERT_NEAR(c.node().position().y, 0.5f, 0.02f);
        Collider& side = k.crateSide ? static_cast<Collider&>(c) : static_cast<Collider&>(*ground);
        auto off = [&](bool on) { k.byObject ? side.object().setActive(on) : side.setEnabled(on); };
        if (!k.beforeIgnore) physics->ignoreCollision(c, *ground);
        off(false);
        if (k.beforeIgnore) physics->ignoreCollision(c, *ground);
        EXPECT_TRUE(physics->isIgnoringCollision(c, *ground));
        off(true);
        EXPECT_TRUE(physics->isIgnoringCollision(c, *ground));
        steps(30);
        EXPECT_LT(c.node().position().y, -0.5f) << "the crate still passes through the ground";
        physics->ignoreCollision(c, *ground, false);
        EXPECT_FALSE(physics->isIgnoringCollision(c, *ground));
        engine.destroyImmediate(c.object());
    }
    // Destroying either side ends the pair.
    BoxCollider& c = crate({5, 0.5f, 0});
    BoxCollider& other = box("Other", {5, 3, 0}, {1, 1, 1});
    physics->ignoreCollision(c, other);
    other.setEnabled(false);
    engine.destroyImmediate(other.object());
    BoxCollider& again = box("Again", {5, 3, 0}, {1, 1, 1});
    EXPECT_FALSE(physics->isIgnoringCollision(c, again));
}

TEST_F(BodyTest, KinematicBodiesFollowMovePositionAndPushDynamicOnes) {
    CapsuleCollider& mover = bodyWith<CapsuleCollider>("Mover", {0, 1, -3}, true);
    mover.radius = 0.5f;
    mover.height = 2.f;
    Body& kb = bodyOf(mover);
    BoxCollider& c = crate({0, 0.5f, 0});
    steps(30);
    for (int i = 0; i < 100; ++i) {
        kb.movePosition({0, 1, -3.f + 0.05f * float(i + 1)});  // 2.5 m/s
        EXPECT_NEAR(mover.node().position().z, -3.f + 0.05f * float(i), 1e-4f);  // not before the step
        steps(1);
        EXPECT_NEAR(mover.node().position().z, -3.f + 0.05f * float(i + 1), 1e-4f);
    }
    EXPECT_NEAR(kb.velocity().z, 2.5f, 1e-2f);
    EXPECT_GT(c.node().position().z, 1.5f);  // shoved along ahead of the mover
    EXPECT_EQ(recorder(c).calls.front(), "contact:Ground");
    EXPECT_NE(std::find(recorder(c).calls.begin(), recorder(c).calls.end(), "contact:Mover"), recorder(c).calls.end());
    steps(1);
    EXPECT_NEAR(kb.velocity().z, 0.f, 1e-4f);  // it stopped
}

TEST_F(BodyTest, ChildCollidersJoinTheirBodyAsOneShape) {
    // A dumbbell: a body on the root, two spheres on child objects, one child with a trigger.
    SceneObject& root = object("Dumbbell", {0, 3, 0});
    root.add<Body>();
    auto& rootRecorder = *root.add<PhysicsRecorder>();
    for (float x : {-1.f, 1.f}) {
        SceneObject& end = object(x < 0 ? "Left" : "Right", {x, 0, 0}, 0, &root.node());
        end.add<SphereCollider>()->radius = 0.5f;
    }
    SceneObject& sensor = object("Sensor", {0, 0, 0}, 0, &root.node());
    auto* sensorShape = sensor.add<SphereCollider>();
    sensorShape->isTrigger = true;
    sensorShape->radius = 0.3f;  // inside the body, clear of the ground
    steps(1);
    EXPECT_EQ(firstAlong({1, 10, 0}, Vec3::down()), "Right");
    EXPECT_EQ(firstAlong({-1, 10, 0}, Vec3::down()), "Left");
    for (Collider* c : root.getInChildren<Collider>()) EXPECT_EQ(c->attachedBody(), root.get<Body>());
    steps(150);
    // It fell as one piece and rests on both spheres, level; its children kept their places.
    EXPECT_NEAR(root.node().position().y, 0.5f, 0.03f);
    EXPECT_NEAR(engine.find("Left")->node().position().y, 0.5f, 0.03f);
    EXPECT_NEAR(engine.find("Right")->node().position().x - engine.find("Left")->node().position().x, 2.f, 1e-3f);
    EXPECT_EQ(firstAlong({1, 10, 0}, Vec3::down()), "Right");
    engine.find("Right")->setLayer(2);  // masks test each child collider's own layer
    EXPECT_EQ(firstAlong({1, 10, 0}, Vec3::down()), "Ground");
    EXPECT_EQ(firstAlong({1, 10, 0}, Vec3::down(), LayerMask::only(2)), "Right");
    // Each sphere's landing reaches the body's object; the sensor never reports its own body.
    EXPECT_EQ(rootRecorder.calls, (Calls{"contact:Ground", "contact:Ground"}));
}

}  // namespace
}  // namespace vm
