// The character add-ons: the injector's scaling (grow, shrink, heal) and the turn towards the player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "npc/LookAtToPlayer.h"
#include "npc/NpcTestWorld.h"
#include "npc/ScalingCharacter.h"
#include "platform/core/TypeRegistry.h"

namespace vm {
namespace {

using npctest::NpcWorld;

struct AddonWorld : NpcWorld {
    AddonWorld() { load(); }

    /// A character without an AI: a damage receiver with `hp` and the scaling, starting at `scale`.
    ScalingCharacter& character(Vec3 scale, float hp, Vec3 scaledSize = {}) {
        SceneObject& o = engine.create("Character");
        // The scale must be set before the first frame, since the smallest size is worked out from
        // the scale found then.
        o.node().setLocalScale(scale);
        o.add<DamageReceiver>()->hitPoints = hp;
        ScalingCharacter* s = o.add<ScalingCharacter>();
        s->scaledSize = scaledSize;
        ticks(1);  // its first frame
        return *s;
    }
    static float hitPoints(const Behaviour& b) { return b.object().get<DamageReceiver>()->hitPoints; }
    // Scaling() takes no argument and reads its mode from the shared Constants::scale, so the mode
    // is written before the calls and stays set after them.
    static void hit(ScalingCharacter& s, const std::string& mode, int times) {
        Constants::scale = mode;
        for (int i = 0; i < times; ++i) s.Scaling();
    }
};

Vec3 all(float v) { return {v, v, v}; }

// ---- scaling ----------------------------------------------------------------------------------

TEST(CharacterAddons, ScalingIsSetUpFromTheSceneAndTakesItsSmallestSizeFromTheStartingScale) {
    const TypeInfo& type = ScalingCharacter::staticType();
    std::vector<std::string> names;
    for (const FieldInfo* f : type.allFields()) names.push_back(f->name);
    // The comparison covers the order as well as the names, so adding, renaming or moving a
    // registered field fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"maxHp", "scaledSize", "scaledDownSize", "increment"}));
    ASSERT_NE(type.method("Scaling"), nullptr);

    AddonWorld w;
    ScalingCharacter& s = w.character({2.f, 1.5f, 1.f}, 100.f);
    EXPECT_EQ(s.maxHp, 300.f);
    EXPECT_EQ(s.increment, 0.25f);
    // Each axis ends 0.5 below its starting scale, which is two steps of the default increment
    // 0.25: 2 becomes 1.5, 1.5 becomes 1 and 1 becomes 0.5.
    EXPECT_EQ(s.scaledDownSize, (Vec3{1.5f, 1.f, 0.5f}));
}

TEST(CharacterAddons, GrowingAndShrinkingStopOnlyAtASizeReachedExactly) {
    struct Case {
        const char* what;
        float start, scaledSize;
        const char* mode;
        int hits;
        float scaleAfter, hpChange;
    };
    // Three axes at 2e-6 each give 1.2e-11, inside the tolerance. The 1.5001 case gives about
    // 3e-8, which is outside it.
    const float nearly = 1.5f + 2e-6f;  // squared difference across the axes below 1e-10
    // A step up adds 0.25 to the scale and 20 hit points, a step down takes 0.25 and 10. From 1
    // towards 1.6 the scale goes 1.25, 1.5, 1.75 and so on, never equals 1.6 and so never stops. A
    // hit that is refused changes no hit points either.
    const Case cases[] = {
        {"two downs reach the smallest size, then it stays", 1.f, 3.f, "down", 4, 0.5f, -20.f},
        {"up to a reachable size, then no more", 1.f, 1.5f, "up", 4, 1.5f, 40.f},
        {"an unreachable size lets it grow with every hit", 1.f, 1.6f, "up", 5, 2.25f, 100.f},
        {"the editor's zero size is never reached from above", 1.f, 0.f, "up", 3, 1.75f, 60.f},
        {"a scale within the tolerance counts as reached", nearly, 1.5f, "up", 2, nearly, 0.f},
        {"a scale just outside the tolerance grows", 1.5001f, 1.5f, "up", 1, 1.7501f, 20.f},
        {"booster leaves the size", 1.f, 3.f, "booster", 1, 1.f, 50.f},
        {"any other mode does nothing", 1.f, 3.f, "sideways", 3, 1.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case keeps the size, hit points and shared mode of one case out of
        // the next.
        AddonWorld w;
        ScalingCharacter& s = w.character(all(c.start), 100.f, all(c.scaledSize));
        AddonWorld::hit(s, c.mode, c.hits);
        const Vec3 scale = s.node().localScale();
        EXPECT_NEAR(scale.x, c.scaleAfter, 1e-6f);
        EXPECT_EQ(scale.x, scale.y);
        EXPECT_EQ(scale.y, scale.z);
        EXPECT_FLOAT_EQ(AddonWorld::hitPoints(s), 100.f + c.hpChange);
    }
}

TEST(CharacterAddons, BoosterStopsAtMaxHpOnlyWhenItLandsOnItExactly) {
    struct Case {
        float hp, maxHp;
        std::vector<float> after;  // hit points after each boost
    };
    // Each boost adds 50 unless the hit points equal maxHp at that moment. From 200 the values 250
    // and 300 end on the limit, while 220 goes 270, 320, 370 and steps over it.
    const Case cases[] = {
        {200.f, 300.f, {250.f, 300.f, 300.f}},
        {220.f, 300.f, {270.f, 320.f, 370.f}},  // not a multiple of 50 below: passes maxHp
        {300.f, 300.f, {300.f}},
        {350.f, 300.f, {400.f}},  // above maxHp it still adds
        {80.f, 180.f, {130.f, 180.f, 180.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        AddonWorld w;
        ScalingCharacter& s = w.character(all(1.f), c.hp);
        // Set after the component's first frame, so the limit has to be read at each boost and not
        // kept from the start.
        s.maxHp = c.maxHp;
        Constants::scale = "booster";
        for (float expected : c.after) {
            s.Scaling();
            EXPECT_FLOAT_EQ(AddonWorld::hitPoints(s), expected);
        }
        EXPECT_EQ(s.node().localScale(), all(1.f));
    }
}

TEST(CharacterAddons, AnNpcGainsAndLosesHalfAMetreOfShootingRangePerStepThatChangesItsSize) {
    AddonWorld w;
    // The scaling is added in the configure step, before the NPC is first enabled, and the frame
    // after it lets the component take its smallest size from scale 1.
    AI& npc = w.addNpc("Ally", {4, 0, 4}, 1, [](AI& ai) { ai.object().add<ScalingCharacter>()->scaledSize = all(1.5f); });
    w.ticks(1);
    ScalingCharacter& s = *npc.object().get<ScalingCharacter>();
    const float range = npc.shootRange;
    const float hp = AddonWorld::hitPoints(npc);

    // The sizes are 1.25 and 1.5, and the third hit is refused, so the range grows by 2 x 0.5 m
    // and the hit points by 2 x 20.
    AddonWorld::hit(s, "up", 3);  // two steps to 1.5, then nothing
    EXPECT_FLOAT_EQ(npc.shootRange, range + 1.f);
    EXPECT_FLOAT_EQ(AddonWorld::hitPoints(npc), hp + 40.f);
    // From 1.5 the sizes are 1.25, 1, 0.75 and 0.5, then two hits are refused. Four steps take 2
    // m, leaving the range 1 m below its start, and 4 x 10 hit points cancel the 40 gained.
    AddonWorld::hit(s, "down", 6);  // four steps down to 0.5, then nothing
    EXPECT_EQ(npc.node().localScale(), all(0.5f));
    EXPECT_FLOAT_EQ(npc.shootRange, range - 1.f);
    EXPECT_FLOAT_EQ(AddonWorld::hitPoints(npc), hp);
    AddonWorld::hit(s, "booster", 1);
    EXPECT_FLOAT_EQ(npc.shootRange, range - 1.f);
}

TEST(CharacterAddons, ShrinkingBelowZeroHitPointsKillsNobody) {
    AddonWorld w;
    AI& npc = w.addNpc("Ally", {4, 0, 4}, 1, [](AI& ai) { ai.object().add<ScalingCharacter>(); });
    w.ticks(1);
    auto* health = npc.object().get<NpcDamageReceiver>();
    health->hitPoints = 15.f;
    // The reference turns empty if the NPC is destroyed. It must be checked before health is used
    // again, because that plain pointer would then dangle.
    Ref<SceneObject> alive = &npc.object();

    AddonWorld::hit(*npc.object().get<ScalingCharacter>(), "down", 2);
    EXPECT_FLOAT_EQ(health->hitPoints, -5.f);
    w.runGameSeconds(1.0);
    ASSERT_TRUE(alive);
    EXPECT_FALSE(health->dead);
    EXPECT_TRUE(npc.enabled());
}

// The step up must work without hit points to add to, and the booster, which has nothing else to
// change, must pass without effect. The result is one step, 1 to 1.25.
TEST(CharacterAddons, ACharacterWithoutDamageReceiverStillChangesSize) {
    AddonWorld w;
    SceneObject& o = w.engine.create("Statue");
    ScalingCharacter* s = o.add<ScalingCharacter>();
    s->scaledSize = all(2.f);
    w.ticks(1);
    AddonWorld::hit(*s, "up", 1);
    AddonWorld::hit(*s, "booster", 1);
    EXPECT_EQ(o.node().localScale(), all(1.25f));
}

// ---- turning to the player ----------------------------------------------------------------------

TEST(CharacterAddons, LookAtToPlayerTurnsOnlyAboutTheVerticalOnceASecondFromTheFirstSecond) {
    AddonWorld w;
    SceneObject& watcher = w.engine.create("Watcher");
    watcher.node().setPosition({6, 3, 8});  // well above the player: a full look would tilt it
    auto* look = watcher.add<LookAtToPlayer>();
    w.ticks(1);
    ASSERT_EQ(look->playerTransform.get(), w.player) << "found through the scene's player controller";
    // Measured after the first frame, in which the component finds the player; the first turn is
    // due one second from here.
    const float start = w.now();

    w.runGameSeconds(0.9);
    EXPECT_EQ(watcher.node().rotation(), Quat::identity());
    w.runUntil(0.2, [&] { return watcher.node().rotation() != Quat::identity(); });
    EXPECT_NEAR(w.now() - start, 1.f, 0.02f);
    // The height difference is left out of the expected direction, which is {-0.6, 0, -0.8}. A dot
    // product above 0.9999 allows an error of about 0.8 degrees.
    const Vec3 toPlayer = Vec3{0 - 6.f, 0, 0 - 8.f}.normalized();
    EXPECT_GT(dot(watcher.node().forward(), toPlayer), 0.9999f);
    EXPECT_NEAR(watcher.node().forward().y, 0.f, 1e-5f);
    EXPECT_NEAR(watcher.node().up().y, 1.f, 1e-5f);

    // The player moves: the next look, a second after the last, follows.
    w.player->node().setPosition({16, 1, 8});
    // Still within the second after the last look, so the old direction must hold. The next 0.3 s
    // cross the mark, and the player is then straight along +x.
    w.runGameSeconds(0.8);
    EXPECT_GT(dot(watcher.node().forward(), toPlayer), 0.9999f);
    w.runGameSeconds(0.3);
    EXPECT_GT(dot(watcher.node().forward(), Vec3::right()), 0.9999f);
}

TEST(CharacterAddons, LookAtToPlayerKeepsTheNodeTheSceneGaveIt) {
    AddonWorld w;
    SceneObject& target = w.engine.create("Flag");
    target.node().setPosition({-5, 0, 0});
    SceneObject& watcher = w.engine.create("Watcher");
    auto* look = watcher.add<LookAtToPlayer>();
    // Assigned before the first frame, when the component would otherwise look for the player. The
    // player exists in this world too, so the check shows that a given node wins.
    look->playerTransform = &target;
    w.runGameSeconds(1.1);
    EXPECT_EQ(look->playerTransform.get(), &target);
    EXPECT_GT(dot(watcher.node().forward(), Vec3::left()), 0.9999f);
}

// A bare engine has no player to find, so playerTransform stays empty; the component must get
// through 150 frames with that and leave the rotation alone.
TEST(CharacterAddons, LookAtToPlayerWithNeitherANodeNorAPlayerNeverTurns) {
    Engine bare;
    SceneObject& lonely = bare.create("Watcher");
    lonely.add<LookAtToPlayer>();
    for (int i = 0; i < 150; ++i) bare.tick();
    EXPECT_EQ(lonely.node().rotation(), Quat::identity());
}

}  // namespace
}  // namespace vm
