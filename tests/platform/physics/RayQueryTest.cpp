// Ray queries: closest hit, every hit in order, line casts, layer masks and what a hit record says.
#include "PhysicsTestWorld.h"

namespace vm {
namespace {

constexpr int kNpcLayer = 13;
constexpr int kIgnoreRaycastLayer = 2;

// Lines up three obstacles along +z from the eye: Glass at 2, Wall at 5 and Npc at 10, each on its
// own layer. Tests count on these depths and on Glass being on the layer that the default mask
// skips.
class RayQueryTest : public PhysicsWorldTest {
protected:
    RayQueryTest() {
        box("Wall", {0, 1, 5}, {4, 4, 0.5f});
        CapsuleCollider& npc = bodyWith<CapsuleCollider>("Npc", {0, 1, 10}, true, kNpcLayer);
        npc.radius = 0.4f;
        npc.height = 1.8f;
        npc.object().setTag("Enemy");
        box("Glass", {0, 1, 2}, {4, 4, 0.1f}, kIgnoreRaycastLayer);
        // Sizes were written after the colliders were added, so a step runs before any test casts
        // a ray.
        steps(1);
    }
    // Level with the centres of all three obstacles, so a forward ray meets them squarely and
    // distances equal z.
    const Vec3 eye{0, 1, 0};
};

TEST_F(RayQueryTest, MasksChooseWhichLayersTheRaySees) {
    struct Case {
        const char* what;
        LayerMask mask;
        std::vector<std::string> all;
    };
    // Bit n of a mask stands for layer n: layers 2 and 13 give 4 + 8192 = 8196. Expected names are
    // listed nearest first.
    const Case cases[] = {
        {"default skips layer 2", LayerMask(), {"Wall", "Npc"}},
        {"everything", LayerMask::everything(), {"Glass", "Wall", "Npc"}},
        {"npc layer only", LayerMask::only(kNpcLayer), {"Npc"}},
        {"layer 0 only", LayerMask::only(0), {"Wall"}},
        {"layers 2 and 13", LayerMask((1u << 2) | (1u << kNpcLayer)), {"Glass", "Npc"}},
        {"nothing", LayerMask(0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(namesAlong(eye, Vec3::forward(), c.mask), c.all);
        // The single-hit query must agree with the front of the full list, and find nothing when
        // that list is empty.
        EXPECT_EQ(firstAlong(eye, Vec3::forward(), c.mask), c.all.empty() ? "" : c.all.front());
    }
}

TEST_F(RayQueryTest, HitRecordsGivePointNormalDistanceAndCollider) {
    std::vector<RayHit> hits = physics->raycastAll(eye, Vec3::forward());
    ASSERT_EQ(hits.size(), 2u);
    // The wall is 0.5 thick and centred at z = 5, so its near face is at 5 - 0.25 = 4.75.
    EXPECT_NEAR(hits[0].distance, 4.75f, 1e-3f);
    EXPECT_NEAR(hits[0].point.z, 4.75f, 1e-3f);
    EXPECT_NEAR(hits[0].point.y, 1.f, 1e-4f);
    EXPECT_NEAR(hits[0].normal.z, -1.f, 1e-3f);
    EXPECT_EQ(hits[0].collider->object().layer(), 0);

    EXPECT_NEAR(hits[1].distance, 9.6f, 1e-3f);  // capsule surface at radius 0.4
    EXPECT_NEAR(hits[1].normal.z, -1.f, 1e-2f);
    EXPECT_EQ(hits[1].collider->object().layer(), kNpcLayer);
    EXPECT_TRUE(hits[1].collider->object().compareTag("Enemy"));
    EXPECT_EQ(hits[1].collider->attachedBody(), hits[1].collider->object().get<Body>());

    RayHit closest;
    // The distance stays in world units: still 4.75, not a third of it.
    ASSERT_TRUE(physics->raycast(eye, Vec3::forward() * 3.f, closest));  // direction need not be unit
    EXPECT_NEAR(closest.distance, hits[0].distance, 1e-4f);
    EXPECT_EQ(closest.collider, hits[0].collider);
}

TEST_F(RayQueryTest, DistanceLimitsAndLineCasts) {
    RayHit hit;
    // The wall's face at 4.75 lies between the two limits, so 4.5 misses and 5 hits.
    EXPECT_FALSE(physics->raycast(eye, Vec3::forward(), hit, 4.5f));
    EXPECT_TRUE(physics->raycast(eye, Vec3::forward(), hit, 5.f));
    // A limit of 8 falls between the wall at 4.75 and the npc at 9.6.
    EXPECT_EQ(namesAlong(eye, Vec3::forward(), LayerMask(), 8.f), std::vector<std::string>{"Wall"});

    EXPECT_FALSE(physics->linecast(eye, {0, 1, 4}, hit));
    ASSERT_TRUE(physics->linecast(eye, {0, 1, 20}, hit));
    EXPECT_EQ(hit.collider->name(), "Wall");
    ASSERT_TRUE(physics->linecast({0, 1, 20}, {0, 1, 7}, hit));  // from behind: the npc first
    EXPECT_EQ(hit.collider->name(), "Npc");
    // From behind, the ray meets the capsule's far side at z = 10 + 0.4.
    EXPECT_NEAR(hit.distance, 20.f - 10.4f, 1e-3f);
    // A line of no length and a zero direction count as misses, not errors.
    EXPECT_FALSE(physics->linecast(eye, eye, hit));
    EXPECT_FALSE(physics->raycast(eye, Vec3::zero(), hit));
    EXPECT_FALSE(physics->raycast(eye, Vec3::back(), hit));
}

TEST_F(RayQueryTest, RaysSeeTriggerVolumesButNotWhatTheyStartIn) {
    box("Zone", {0, 1, 3.5f}, {2, 2, 1}, 0, true);
    capsule("Player", eye, 0.4f, 1.8f);
    steps(1);
    // The player's own capsule holds the ray's origin and is not hit; the trigger volume is.
    EXPECT_EQ(namesAlong(eye, Vec3::forward()), (std::vector<std::string>{"Zone", "Wall", "Npc"}));
    RayHit hit;
    ASSERT_TRUE(physics->raycast(eye, Vec3::forward(), hit));
    EXPECT_EQ(hit.collider->name(), "Zone");
    // The zone is 1 deep around z = 3.5, so its near face is at 3.
    EXPECT_NEAR(hit.distance, 3.f, 1e-3f);
}

TEST_F(RayQueryTest, LayerChangesCountAtOnce) {
    SceneObject& npc = *engine.find("Npc");
    npc.setLayer(kIgnoreRaycastLayer);
    // No step runs after setLayer: the layer counts at query time, unlike a moved node, which
    // waits for a step or a sync.
    EXPECT_EQ(namesAlong(eye, Vec3::forward()), std::vector<std::string>{"Wall"});
    EXPECT_EQ(namesAlong(eye, Vec3::forward(), LayerMask::only(kNpcLayer)), std::vector<std::string>{});
}

TEST_F(PhysicsWorldTest, EqualDistancesComeInJoiningOrder) {
    // Two boxes with the same front face: the one that joined first comes first.
    box("First", {0, 0, 5}, {1, 1, 1});
    box("Second", {0, 0, 5}, {1, 1, 1});
    steps(1);
    // Both front faces are at z = 4.5, so distance alone cannot order them.
    EXPECT_EQ(namesAlong({0, 0, 0}, Vec3::forward()), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(PhysicsWorldTest, EndlessRaysKeepTheirPrecision) {
    box("Far", {0, 0, 900}, {10, 10, 2});
    steps(1);
    RayHit hit;
    ASSERT_TRUE(physics->raycast({0, 0, 0}, Vec3::forward(), hit));
    // The box is 2 deep, so its face is at 900 - 1. The tolerance of a centimetre must hold even
    // though no distance limit is given.
    EXPECT_NEAR(hit.distance, 899.f, 1e-2f);
    // The box reaches only 5 up, so a ray at height 50 passes over it.
    EXPECT_FALSE(physics->raycast({0, 50, 0}, Vec3::forward(), hit));
}

}  // namespace
}  // namespace vm
