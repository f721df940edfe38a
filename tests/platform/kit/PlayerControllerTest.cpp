/*
 * Runs the player controller inside the full KitRig scene and checks damage and death, the use
 * control, the reticle and the stored game type. The fixture registers RecordingHooks as the
 * KitHooks service before SetUp builds the scene; the hooks note each callback and supply the
 * sprite offered for an object named "Pickup". Tests change the scene or the input, advance frames
 * with ticks or runGameSeconds, then read the controller's fields and the recorded calls.
 */
#include <gtest/gtest.h>

#include "KitTestRig.h"
#include "platform/kit/KitHooks.h"

namespace vm {
namespace {

using testing::KitRig;

struct RecordingHooks : KitHooks {
    std::vector<double> fadeCompletes;
    std::vector<std::string> used;
    const Sprite* offered = nullptr;
    // Keeping the time as well as the call lets the death test check both the length of the fade
    // and that it completes once.
    void deathFadeComplete(PlayerController& p) override { fadeCompletes.push_back(p.engine().gameTime()); }
    void usedOnNpc(PlayerController&, SceneObject& o) override { used.push_back(o.name()); }
    const Sprite* reticleFor(const SceneObject& o) override { return o.name() == "Pickup" ? offered : nullptr; }
};

struct PlayerControllerTest : ::testing::Test, KitRig {
    // Registered under the base type, which is why the result needs a cast back to reach the
    // recorded fields. KitRig is a base class, so engine exists before this member is initialised.
    RecordingHooks* hooks = static_cast<RecordingHooks*>(engine.addService<KitHooks>(std::make_unique<RecordingHooks>()));
    void SetUp() override {
        addAll();
        ticks(2);
    }
    SceneObject& addBlock(const std::string& name, Vec3 at, int layer = 0) {
        SceneObject& o = engine.create(name);
        o.setLayer(layer);
        o.node().setPosition(at);
        o.add<BoxCollider>();
        return o;
    }
};

TEST_F(PlayerControllerTest, DeathFadesToBlackOverItsTimeThenCallsTheHookAndHidesTheFadeLater) {
    playerController->ApplyDamage(40.f);
    EXPECT_FLOAT_EQ(playerController->hitPoints, 60.f);
    EXPECT_FALSE(playerController->dead);
    const double diedAt = engine.gameTime();
    // 100 is more than the 60 points left, so this also checks that hitPoints stops at 0 instead
    // of going to -40.
    playerController->ApplyDamage(100.f);
    EXPECT_TRUE(playerController->dead);
    EXPECT_FLOAT_EQ(playerController->hitPoints, 0.f);
    EXPECT_FALSE(walker->enabled());
    EXPECT_FALSE(inventory->enabled());
    EXPECT_TRUE(fadeObject->activeSelf());
    EXPECT_EQ(fadeObject->layer(), 14);
    EXPECT_EQ(fadeImage->color, (Color{0, 0, 0, 0}));

    // Half of the 1.2 second fade, hence an alpha near 0.5. The next run brings the total to 1.25
    // seconds, just past the end.
    runGameSeconds(0.6);
    EXPECT_NEAR(fadeImage->color.a, 0.5f, 0.02f);
    EXPECT_TRUE(hooks->fadeCompletes.empty());
    runGameSeconds(0.65);
    ASSERT_EQ(hooks->fadeCompletes.size(), 1u);
    // The hook can only run on a frame, so it may come up to one 60 Hz frame after the 1.2 second
    // mark.
    EXPECT_NEAR(hooks->fadeCompletes[0] - diedAt, 1.2, 1.0 / 60 + 1e-6);
    EXPECT_FLOAT_EQ(fadeImage->color.a, 1.f);
    EXPECT_TRUE(fadeObject->activeSelf());
    runGameSeconds(1.05);
    EXPECT_FALSE(fadeObject->activeSelf());

    // Dead is dead: no more damage, no second death.
    playerController->ApplyDamage(10.f);
    playerController->HealPlayer(50.f);
    EXPECT_FLOAT_EQ(playerController->hitPoints, 0.f);
    runGameSeconds(2.0);
    EXPECT_EQ(hooks->fadeCompletes.size(), 1u);
}

TEST_F(PlayerControllerTest, UseControlReachesOnlyNpcBodiesWithinRange) {
    struct Case {
        const char* name;
        float z;
        int layer;
        bool used;
    };
    // The two failing cases each break one condition: FarSoldier has the NPC layer but is out of
    // range, and Crate is in range but on layer 0.
    for (const Case& c : {Case{"Soldier", 2.f, 13, true}, Case{"FarSoldier", 5.f, 13, false}, Case{"Crate", 2.f, 0, false}}) {
        SCOPED_TRACE(c.name);
        hooks->used.clear();
        SceneObject& o = addBlock(c.name, {0, 1.85f, c.z}, c.layer);
        ticks(1);
        input->pressButton("Use");
        ticks(1);
        // Without this release the next case's press would find the button already down and make
        // no new edge.
        input->releaseButton("Use");
        ticks(1);
        EXPECT_EQ(hooks->used, c.used ? std::vector<std::string>{c.name} : std::vector<std::string>{});
        // Clears the line of sight; a block left at z = 2 would stand in front of FarSoldier and
        // share its place with Crate.
        o.setActive(false);
    }
}

TEST_F(PlayerControllerTest, ReticleShowsWhatTheGameOffersForTheObjectInView) {
    const Sprite* cross = engine.addSprite("Crosshair");
    const Sprite* gunReticle = engine.addSprite("GunReticle");
    playerController->crosshair = cross;
    SceneObject& reticle = engine.create("Reticle");
    playerController->reticleImage = reticle.add<Image>();
    hooks->offered = gunReticle;
    ticks(1);
    // A sprite is already on offer here, but nothing named "Pickup" is in view, so the crosshair
    // stays.
    EXPECT_EQ(playerController->currentReticle(), cross);
    SceneObject& pickup = addBlock("Pickup", {0, 1.85f, 2});
    ticks(2);
    EXPECT_EQ(playerController->aimedObject(), &pickup);
    EXPECT_EQ(playerController->currentReticle(), gunReticle);
    EXPECT_EQ(playerController->reticleImage->sprite, gunReticle);
    pickup.setActive(false);
    ticks(2);
    EXPECT_EQ(playerController->currentReticle(), cross);
}

TEST(PlayerControllerPrefs, ReadsTheGameTypeKeyOnItsFirstFrame) {
    for (int stored : {0, 2}) {
        KitRig rig;
        // The key has to be stored before the first tick, when it is read. For 0 nothing is
        // written, which makes that case check the value used when the key is absent.
        if (stored) rig.engine.prefs()->setInt(PlayerController::kGameTypeKey, stored);
        rig.addAll();
        rig.ticks(1);
        EXPECT_EQ(rig.playerController->gameType, stored);
    }
}

}  // namespace
}  // namespace vm
