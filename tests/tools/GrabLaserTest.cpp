// The grab laser: a press of "Spider" on a pickable character lifts it on a dummy hung from the
// camera, the laser joins muzzle and pick point, a release lets it fall and removes the laser 0.1 s
// later; a landing, a building or the dummy on the ground ends a carry at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ToolsTestRig.h"
#include "platform/kit/BeamLine.h"
#include "platform/nav/NavAgent.h"
#include "platform/nav/Navigation.h"
#include "tools/DragObjects.h"
#include "tools/DummyObjectToMovement.h"
#include "tools/ObjectPickAble.h"

namespace vm {
namespace {

using testing::ToolsRig;

struct StopListener {
    int count = 0;
    void onStop(Vec3, bool) { ++count; }
};

/// A scene with flat ground, a building, the player rig looking north (+z), the grab weapon with its
/// dummy and laser templates, and pickable characters standing 10 m ahead.
struct GrabLaserTest : ::testing::Test, ToolsRig {
    Navigation* nav = engine.addService(std::make_unique<Navigation>(engine));
    SceneObject* weapon = nullptr;
    SceneObject* muzzle = nullptr;
    DragObjects* drag = nullptr;
    SceneObject* building = nullptr;
    StopListener stops;

    void SetUp() override {
        engine.addScene("Grab", [this](Engine& e) {
            addAll();
            building = &e.create("Shed");
            building->setTag("building");
            building->node().setPosition({8, 2, 10});
            building->add<BoxCollider>()->size = {4, 4, 4};

            SceneObject& dummy = e.createTemplate("Dummy");
            Body* b = dummy.add<Body>();
            b->useGravity = false;
            dummy.add<SphereCollider>()->radius = 0.2f;
            dummy.add<DummyObjectToMovement>();
            SceneObject& beam = e.createTemplate("Beam");
            beam.add<BeamLine>()->setEnabled(false);
            e.create("StartPoint", &beam.node());
            e.create("EndPoint", &beam.node());
            weapon = &e.create("GrabLaser", &weapons->node());
            muzzle = &e.create("Muzzle", &weapon->node());
            muzzle->node().setLocalPosition({0.15f, -0.15f, 0.6f});
            drag = weapon->add<DragObjects>();
            drag->dummyObject = &dummy;
            drag->laserPrefab = &beam;
            drag->rayPoint = muzzle;
            drag->smoothMouseLook = look;
            addCharacter("Npc", {0, 0, 10});
        });
        engine.loadSceneNow("Grab");
        look->sensitivity = 4.f;
        EventManager::StopMovement.add<&StopListener::onStop>(&stops);
        ticks(5);
        aimAt(npc("Npc").node().position() + Vec3{0, 1.2f, 0});
        ticks(1);
    }

    /// A character like the shipped ones: a kinematic body, a "Flesh" capsule standing on the
    /// ground, a navigation agent, the pickable and its pick point 1.2 m up.
    SceneObject& addCharacter(const std::string& name, Vec3 at) {
        SceneObject& c = engine.create(name);
        c.setTag("Flesh");
        c.node().setPosition(at);
        Body* b = c.add<Body>();
        b->isKinematic = true;
        b->useGravity = false;
        b->mass = 80.f;
        auto* capsule = c.add<CapsuleCollider>();
        capsule->radius = 0.4f;
        capsule->height = 1.8f;
        capsule->center = {0, 0.9f, 0};
        c.add<NavAgent>()->radius = 0.4f;
        c.add<ObjectPickAble>();
        engine.create("pickPoint", &c.node()).node().setLocalPosition({0, 1.2f, 0});
        return c;
    }
    SceneObject& npc(const std::string& name) const { return *engine.find(name); }
    ObjectPickAble& pickable(const std::string& name) const { return *npc(name).get<ObjectPickAble>(); }
    Body& bodyOf(const std::string& name) const { return *npc(name).get<Body>(); }
    NavAgent& agentOf(const std::string& name) const { return *npc(name).get<NavAgent>(); }

    void aimAt(Vec3 p) {
        const Vec3 d = p - camera->node().position();
        const float yaw = std::atan2(d.x, d.z) * 57.29578f;
        const float pitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * 57.29578f;
        look->setAngles(yaw, pitch);
    }
    void press() {
        input->pressButton(DragObjects::kButton);
        ticks(1);
    }
    void letGo() {
        input->releaseButton(DragObjects::kButton);
        ticks(1);
    }
    bool logged(const std::string& text) const {
        for (const auto& l : const_cast<Engine&>(engine).log().lines())
            if (l.text == text) return true;
        return false;
    }
};

TEST_F(GrabLaserTest, AGrabLiftsTheCharacterOnTheDummyAndTheLaserJoinsMuzzleAndPickPoint) {
    ASSERT_TRUE(agentOf("Npc").isOnNavMesh());
    EXPECT_FALSE(Constants::objectInhand);
    press();
    EXPECT_TRUE(Constants::objectInhand);
    EXPECT_EQ(drag->held(), &pickable("Npc"));
    EXPECT_TRUE(pickable("Npc").isHeld());
    // The agent is off, the body dynamic without gravity.
    EXPECT_FALSE(agentOf("Npc").enabled());
    EXPECT_FALSE(bodyOf("Npc").isKinematic);
    EXPECT_FALSE(bodyOf("Npc").useGravity);
    EXPECT_TRUE(logged("agent disable here "));
    // The dummy hangs from the camera where the pick point was; the laser is a child of the muzzle.
    ASSERT_NE(drag->dummy(), nullptr);
    EXPECT_EQ(drag->dummy()->node().parent(), &camera->node());
    EXPECT_LT(distance(drag->dummy()->node().position(), Vec3{0, 1.2f, 10}), 0.05f);
    ASSERT_NE(drag->laser(), nullptr);
    EXPECT_EQ(drag->laser()->node().parent(), &muzzle->node());
    const BeamLine* line = drag->laser()->get<BeamLine>();
    ASSERT_TRUE(line && line->enabled());

    // Carried: the character closes on the dummy; each frame the laser runs from the muzzle to the
    // pick point, and its end markers sit there.
    ticks(30);
    const SceneObject& pick = *pickable("Npc").pickPoint;
    EXPECT_LT(distance(npc("Npc").node().position(), drag->dummy()->node().position()), 0.05f);
    EXPECT_LT(distance(line->position(0), muzzle->node().position()), 1e-3f);
    EXPECT_LT(distance(line->position(1), pick.node().position()), 1e-3f);
    EXPECT_LT(distance(drag->laser()->findChild("EndPoint")->node().position(), pick.node().position()), 1e-3f);
    EXPECT_LT(distance(drag->laser()->findChild("StartPoint")->node().position(), muzzle->node().position()), 1e-3f);

    // Turning the view carries the character round with it.
    aimAt({-10, 1.8f, 0});
    ticks(30);
    EXPECT_LT(npc("Npc").node().position().x, -5.f);
    EXPECT_TRUE(Constants::objectInhand);
    EXPECT_EQ(stops.count, 0);
}

TEST_F(GrabLaserTest, ReleasingDropsTheCharacterTheLaserGoesAfterATenthAndTheLandingGivesTheAgentBack) {
    press();
    ticks(20);
    look->sensitivityAmt = 1.f;  // lowered while carrying by someone else; every release restores it
    letGo();
    EXPECT_FALSE(Constants::objectInhand);
    EXPECT_TRUE(bodyOf("Npc").useGravity);
    EXPECT_FALSE(pickable("Npc").isHeld());
    EXPECT_FLOAT_EQ(look->sensitivityAmt, 4.f);
    EXPECT_EQ(drag->dummy(), nullptr);  // gone at the end of the release frame
    ASSERT_NE(drag->laser(), nullptr);
    runGameSeconds(0.07);
    EXPECT_NE(drag->laser(), nullptr);
    runGameSeconds(0.05);
    EXPECT_EQ(drag->laser(), nullptr);
    EXPECT_EQ(drag->held(), &pickable("Npc")) << "remembered until StopMovement";

    // It falls 1.2 m and lands on the ground: agent on, body kinematic, the carry forgotten.
    runGameSeconds(1.5);
    EXPECT_EQ(stops.count, 1);
    EXPECT_TRUE(agentOf("Npc").enabled());
    EXPECT_TRUE(agentOf("Npc").isOnNavMesh());
    EXPECT_TRUE(bodyOf("Npc").isKinematic);
    EXPECT_EQ(drag->held(), nullptr);
    EXPECT_TRUE(drag->idle());
    EXPECT_NEAR(npc("Npc").node().position().y, 0.f, 0.2f);
}

TEST_F(GrabLaserTest, TouchingABuildingEndsTheCarryAtOnce) {
    press();
    ticks(20);
    aimAt(building->node().position());  // swings the character into the shed
    bool ended = false;
    for (int i = 0; i < 60 && !ended; ++i) {
        engine.tick();
        ended = stops.count > 0;
        EXPECT_EQ(Constants::objectInhand, drag->dummy() != nullptr);  // exactly while carried
    }
    ASSERT_TRUE(ended);
    EXPECT_FALSE(Constants::objectInhand);
    EXPECT_TRUE(bodyOf("Npc").useGravity);
    EXPECT_FALSE(pickable("Npc").isHeld());
    ticks(1);
    EXPECT_EQ(drag->dummy(), nullptr);
    EXPECT_EQ(drag->laser(), nullptr) << "no 0.1 s linger";
    EXPECT_EQ(drag->held(), nullptr);
    EXPECT_TRUE(input->button(DragObjects::kButton)) << "still held: the building ended it";
}

TEST_F(GrabLaserTest, ACharacterDroppedEarlierEndsTheNextCarryWhenItLands) {
    addCharacter("Other", {-3, 0, 10});
    ticks(2);
    aimAt(npc("Other").node().position() + Vec3{0, 1.2f, 0});
    ticks(1);
    press();
    ASSERT_EQ(drag->held(), &pickable("Other"));
    ticks(10);
    aimAt(npc("Other").node().position() + Vec3{0, 4.f, 0});  // raise it
    ticks(40);
    letGo();  // it falls from about 4 m
    aimAt(npc("Npc").node().position() + Vec3{0, 1.2f, 0});
    ticks(1);
    press();
    ASSERT_EQ(drag->held(), &pickable("Npc"));
    ASSERT_TRUE(Constants::objectInhand);
    runGameSeconds(2.0);
    EXPECT_GE(stops.count, 1);
    EXPECT_FALSE(Constants::objectInhand);
    EXPECT_FALSE(pickable("Npc").isHeld()) << "the other's landing dropped it";
    EXPECT_TRUE(bodyOf("Npc").useGravity);
    EXPECT_TRUE(input->button(DragObjects::kButton));
}

TEST_F(GrabLaserTest, TheDummyOnTheGroundEndsTheCarry) {
    press();
    ticks(10);
    aimAt({0, -1.f, 3});  // the view down at the ground in front: the dummy goes into it
    runGameSeconds(0.5);
    EXPECT_GE(stops.count, 1);
    EXPECT_FALSE(Constants::objectInhand);
    EXPECT_EQ(drag->dummy(), nullptr);
}

TEST_F(GrabLaserTest, ARayOnSomethingElseOrAReleaseWithoutAGrabDoesNothing) {
    aimAt(building->node().position());
    press();
    EXPECT_EQ(drag->laser(), nullptr);
    EXPECT_EQ(drag->held(), nullptr);
    letGo();
    aimAt({0, 50, 10});  // the sky
    press();
    letGo();
    EXPECT_EQ(drag->laser(), nullptr);
    EXPECT_FALSE(Constants::objectInhand);
    EXPECT_TRUE(agentOf("Npc").enabled());
    EXPECT_TRUE(bodyOf("Npc").isKinematic);
}

TEST_F(GrabLaserTest, AFleshHitWithoutAPickableDrawsTheLaserAndGrabsNothing) {
    SceneObject& deer = engine.create("Deer");
    deer.setTag("Flesh");
    deer.node().setPosition({-5, 0.8f, 10});
    deer.add<CapsuleCollider>()->radius = 0.4f;
    ticks(2);
    aimAt(deer.node().position());
    press();
    ASSERT_NE(drag->laser(), nullptr);
    EXPECT_EQ(drag->held(), nullptr);
    EXPECT_FALSE(Constants::objectInhand);
    const BeamLine* line = drag->laser()->get<BeamLine>();
    EXPECT_LT(distance(line->position(1), deer.node().position()), 0.5f);
}

TEST(ObjectPickAble, EachPhysicsStepCoversAFifthOfTheRemainingDistance) {
    ToolsRig rig;
    SceneObject& c = rig.engine.create("Crate");
    Body* b = c.add<Body>();
    c.add<SphereCollider>()->radius = 0.2f;
    auto* p = c.add<ObjectPickAble>();
    SceneObject& target = rig.engine.create("Target");
    target.node().setPosition({10, 0, 0});
    rig.ticks(1);
    p->Grab(&target);
    EXPECT_FALSE(b->useGravity);
    const double t0 = rig.engine.gameTime();
    while (rig.engine.gameTime() < t0 + 0.015) rig.engine.tick();  // the first physics step
    rig.engine.tick();
    const float x = c.node().position().x;
    // 1/60 s frames: one or two steps; after n steps 10 * (1 - 0.8^n) is covered.
    EXPECT_TRUE(std::abs(x - 2.f) < 0.01f || std::abs(x - 3.6f) < 0.01f) << x;
    p->Drop();
    EXPECT_TRUE(b->useGravity);
}

}  // namespace
}  // namespace vm
