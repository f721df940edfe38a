// The special weapons: the spawn gun creates the chosen character on the ground and flashes its
// beam, the injector gun scales NPCs, the revive gun turns a dead body back into its live character,
// the immortal gun plants its object at the scene's top level; anything else a special weapon hits
// is left alone.
#include <gtest/gtest.h>

#include <string>

#include "npc/NpcTestWorld.h"
#include "npc/ScalingCharacter.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/BeamLine.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/npc/BodyRemoval.h"
#include "tools/ToolsTestRig.h"

namespace vm {
namespace {

using testing::ToolsRig;

/// The player rig with the scene controller (its current character "Soldier"), a gun whose beam
/// sits on the weapon object above it (switched off), and a wall ahead that can take damage.
struct SpecialRig : ToolsRig {
    GameWeaponUnit* gun = nullptr;
    SceneObject* muzzle = nullptr;
    BeamLine* beam = nullptr;
    SceneObject* soldier = nullptr;
    SceneObject* wall = nullptr;
    DamageReceiver* wallHealth = nullptr;
    SceneObject* mark = nullptr;

    SpecialRig() {
        addAll();
        addSceneController();
        beam = weapons->add<BeamLine>();
        beam->setEnabled(false);
        gun = &addWeapon<GameWeaponUnit>("SpecialGun", true);
        muzzle = &engine.create("Muzzle", &gun->node());
        muzzle->node().setLocalPosition({0.15f, -0.15f, 0.6f});
        gun->muzzleFlash = muzzle;
        mark = &engine.createTemplate("Mark");
        gun->impactMark = mark;
        soldier = &engine.createTemplate("Soldier");
        controller->objectToInstantiate = soldier;
        wall = &engine.create("Wall");
        wall->setTag("building");
        wall->node().setPosition({0, 1.5f, 6});
        wall->add<BoxCollider>()->size = {6, 3, 0.5f};
        wallHealth = wall->add<DamageReceiver>();
        ticks(2);
    }

    void setFlags(bool spawn, bool injector, bool revive, bool immortal) {
        gun->isAliasWeapon = spawn;
        gun->isInjectorWeapon = injector;
        gun->isReviveWeapon = revive;
        gun->isImmortalWeapon = immortal;
    }
    /// A hit record on the first collider of `o` at `point`.
    static RayHit hitOn(SceneObject& o, Vec3 point) { return {point, Vec3::up(), 1.f, o.get<Collider>()}; }
    RayHit groundAt(Vec3 point) const { return hitOn(*ground, point); }
    size_t spawned() const { return controller->node().childCount(); }

    /// A dead body at `at`: a top-level object tagged "Dead" with its body removal (live template
    /// `live`) and a torso child carrying the collider the shots hit.
    SceneObject& deadBody(Vec3 at, SceneObject* live) {
        SceneObject& body = engine.create("DeadSoldier");
        body.setTag("Dead");
        body.node().setPosition(at);
        auto* removal = body.add<BodyRemoval>();
        removal->bodyStayTime = 0.f;
        removal->liveObject = live;
        SceneObject& torso = engine.create("Torso", &body.node());
        torso.setTag("Dead");
        torso.node().setLocalPosition({0, 0.3f, 0});
        torso.add<BoxCollider>()->size = {0.5f, 0.3f, 1.8f};
        return torso;
    }
};

// ---- spawn gun ----------------------------------------------------------------------------------

TEST(SpecialWeapons, SpawnGunFiredAtTheGroundCreatesTheCharacterThereAndFlashesTheBeamForAFifthOfASecond) {
    SpecialRig rig;
    rig.setFlags(true, false, false, false);
    rig.look->setAngles(0.f, 45.f);  // down at the ground ahead
    rig.ticks(1);

    const Vec3 eye = rig.camera->node().position();
    rig.gun->FireStep();

    ASSERT_EQ(rig.spawned(), 1u);
    const SceneObject& character = rig.controller->node().child(0)->object();
    EXPECT_EQ(character.name(), "Soldier");
    const Vec3 at = character.node().position();
    EXPECT_NEAR(at.y, 0.f, 1e-3f);
    EXPECT_NEAR(at.z - eye.z, eye.y, 0.02f);  // 45 degrees down: as far ahead as the eye is high
    EXPECT_EQ(character.node().rotation(), Quat::identity());

    // The beam runs from the muzzle to the hit point, on for 0.2 s of game time.
    EXPECT_TRUE(rig.beam->enabled());
    EXPECT_LT(distance(rig.beam->position(0), rig.muzzle->node().position()), 1e-4f);
    EXPECT_LT(distance(rig.beam->position(1), at), 1e-4f);
    rig.runGameSeconds(0.15);
    EXPECT_TRUE(rig.beam->enabled());
    rig.runGameSeconds(0.07);
    EXPECT_FALSE(rig.beam->enabled());

    // The shot did no damage and left no mark on the ground.
    EXPECT_EQ(rig.ground->node().childCount(), 0u);
}

TEST(SpecialWeapons, SpawnGunFiredAtAWallDoesNothingAtAll) {
    SpecialRig rig;
    rig.setFlags(true, false, false, false);
    rig.gun->FireStep();  // level view: the wall ahead

    EXPECT_EQ(rig.spawned(), 0u);
    EXPECT_FALSE(rig.beam->enabled());
    EXPECT_FLOAT_EQ(rig.wallHealth->hitPoints, 100.f);
    EXPECT_EQ(rig.wall->node().childCount(), 0u);  // no impact mark

    // The same shot from an ordinary gun damages the wall and marks it: the ray did reach it.
    rig.setFlags(false, false, false, false);
    rig.gun->FireStep();
    EXPECT_LT(rig.wallHealth->hitPoints, 100.f);
    EXPECT_EQ(rig.wall->node().childCount(), 1u);
}

TEST(SpecialWeapons, SpawnGunWithoutSceneControllerSpawnsNothingAndWithoutBeamStillSpawns) {
    {
        SCOPED_TRACE("no scene controller");
        SpecialRig rig;
        rig.setFlags(true, false, false, false);
        rig.engine.destroyImmediate(*rig.controller);
        ASSERT_FALSE(GameController::instance);
        rig.gun->HitObject(rig.groundAt({1, 0, 3}), Vec3::forward(), false);
        EXPECT_EQ(rig.engine.find("Soldier"), nullptr);
        EXPECT_FALSE(rig.beam->enabled());
    }
    {
        SCOPED_TRACE("no line component");
        SpecialRig rig;
        rig.setFlags(true, false, false, false);
        rig.engine.destroyImmediate(*rig.beam);
        rig.gun->HitObject(rig.groundAt({1, 0, 3}), Vec3::forward(), false);
        EXPECT_EQ(rig.spawned(), 1u);
        rig.runGameSeconds(0.3);
    }
}

TEST(SpecialWeapons, ShootLaserIsBoundByNameAndEachFlashSwitchesTheLineOff) {
    SpecialRig rig;
    const MethodInfo* m = GameWeaponUnit::staticType().method("ShootLaser");
    ASSERT_NE(m, nullptr);
    m->invoke(*rig.gun, Value());
    EXPECT_TRUE(rig.beam->enabled());
    rig.runGameSeconds(0.1);
    rig.gun->ShootLaser();  // a second flash while the first runs: the first one ends both
    rig.runGameSeconds(0.12);
    EXPECT_FALSE(rig.beam->enabled());
    rig.beam->setEnabled(true);
    rig.runGameSeconds(0.1);
    EXPECT_FALSE(rig.beam->enabled());  // the second flash's own end
}

TEST(SpecialWeapons, PuttingTheSpawnGunAwayMidFlashSwitchesTheBeamOff) {
    SpecialRig rig;
    rig.setFlags(true, false, false, false);
    rig.gun->HitObject(rig.groundAt({1, 0, 3}), Vec3::forward(), false);
    rig.runGameSeconds(0.1);
    ASSERT_TRUE(rig.beam->enabled());
    rig.gun->object().setActive(false);  // another weapon taken in hand
    EXPECT_FALSE(rig.beam->enabled());
    rig.runGameSeconds(0.5);
    EXPECT_FALSE(rig.beam->enabled());

    // Back in hand, the next shot flashes for its full 0.2 s again.
    rig.gun->object().setActive(true);
    rig.gun->HitObject(rig.groundAt({1, 0, 3}), Vec3::forward(), false);
    rig.runGameSeconds(0.15);
    EXPECT_TRUE(rig.beam->enabled());
    rig.runGameSeconds(0.07);
    EXPECT_FALSE(rig.beam->enabled());
    EXPECT_EQ(rig.spawned(), 2u);
}

// ---- injector gun -------------------------------------------------------------------------------

TEST(SpecialWeapons, InjectorScalesOnlyAnNpcBodyOnLayer13WithAnAi) {
    npctest::NpcWorld w;
    SceneObject* propObj = nullptr;
    SceneObject* layerOnly = nullptr;
    w.load([&](npctest::NpcWorld& world) {
        propObj = &world.engine.create("Barrel");
        propObj->node().setPosition({3, 0.5f, 4});
        propObj->add<BoxCollider>();
        propObj->add<DamageReceiver>();
        propObj->add<ScalingCharacter>()->scaledSize = {3, 3, 3};
        layerOnly = &world.engine.create("Statue");
        layerOnly->setLayer(npctest::kNpcLayer);
        layerOnly->node().setPosition({-3, 0.5f, 4});
        layerOnly->add<BoxCollider>();
        layerOnly->add<DamageReceiver>();
        layerOnly->add<ScalingCharacter>()->scaledSize = {3, 3, 3};
    });
    AI& npc = w.addNpc("Ally", {0, 0, 6}, 1, [](AI& ai) { ai.object().add<ScalingCharacter>()->scaledSize = {3, 3, 3}; });
    // A collider on a part of the NPC (on the NPC layer too): the AI and the scaling sit above it.
    SceneObject& arm = w.engine.create("Arm", &npc.node());
    arm.setLayer(npctest::kNpcLayer);
    arm.node().setLocalPosition({0.6f, 1.2f, 0});
    arm.add<BoxCollider>()->size = {0.2f, 0.6f, 0.2f};
    w.ticks(2);
    Constants::scale = "up";
    w.rifle->isInjectorWeapon = true;

    struct Case {
        const char* what;
        SceneObject* target;
        bool scales;
    };
    const Case cases[] = {
        {"prop on another layer", propObj, false},
        {"NPC layer without an AI", layerOnly, false},
        {"NPC body", &npc.object(), true},
        {"part of an NPC", &arm, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneObject& scaled = c.target == &arm ? npc.object() : *c.target;
        const Vec3 before = scaled.node().localScale();
        const float hp = scaled.get<DamageReceiver>()->hitPoints;
        w.rifle->HitObject(SpecialRig::hitOn(*c.target, c.target->node().position()), Vec3::forward(), false);
        EXPECT_EQ(scaled.node().localScale().x - before.x, c.scales ? 0.25f : 0.f);
        EXPECT_FLOAT_EQ(scaled.get<DamageReceiver>()->hitPoints, hp + (c.scales ? 20.f : 0.f));
    }
}

TEST(SpecialWeapons, InjectorShotThroughTheViewGrowsTheNpcInSight) {
    npctest::NpcWorld w;
    w.load();
    AI& npc = w.addNpc("Ally", {0, 0, 6}, 1, [](AI& ai) { ai.object().add<ScalingCharacter>()->scaledSize = {2, 2, 2}; });
    w.ticks(2);
    Constants::scale = "up";
    w.rifle->isInjectorWeapon = true;
    const float range = npc.shootRange;
    const float hp = npc.object().get<DamageReceiver>()->hitPoints;

    const Vec3 chest = npc.node().position() + Vec3{0, 1.f, 0};
    w.camera->node().setRotation(Quat::lookRotation(chest - w.camera->node().position()));
    w.rifle->FireStep();

    EXPECT_FLOAT_EQ(npc.node().localScale().y, 1.25f);
    EXPECT_FLOAT_EQ(npc.object().get<DamageReceiver>()->hitPoints, hp + 20.f);  // written, not a hit
    EXPECT_FLOAT_EQ(npc.shootRange, range + 0.5f);
}

// ---- revive gun ---------------------------------------------------------------------------------

TEST(SpecialWeapons, ReviveGunTurnsADeadBodyBackIntoItsCharacterOrJustRemovesIt) {
    struct Case {
        const char* what;
        bool withLive;
        bool revives;
    };
    for (const Case& c : {Case{"live template set", true, true}, Case{"live template empty", false, false}}) {
        SCOPED_TRACE(c.what);
        SpecialRig rig;
        rig.setFlags(false, false, true, false);
        SceneObject& torso = rig.deadBody({2, 0, 4}, c.withLive ? rig.soldier : nullptr);
        Ref<SceneObject> body = &torso.node().parent()->object();
        rig.ticks(1);

        const Vec3 point{2.1f, 0.45f, 4.2f};
        rig.gun->HitObject(SpecialRig::hitOn(torso, point), Vec3::forward(), false);
        ASSERT_EQ(rig.spawned(), c.revives ? 1u : 0u);
        if (c.revives) {
            const SceneObject& revived = rig.controller->node().child(0)->object();
            EXPECT_EQ(revived.name(), "Soldier");
            EXPECT_LT(distance(revived.node().position(), point), 1e-4f);
        }
        rig.ticks(1);
        EXPECT_FALSE(body) << "the whole body is removed";
    }
}

TEST(SpecialWeapons, ReviveGunLeavesWhatIsNoDeadBodyAlone) {
    SpecialRig rig;
    rig.setFlags(false, false, true, false);

    // A living character: a damage receiver above the collider, even one tagged "Dead".
    SceneObject& living = rig.engine.create("Soldier");
    living.add<DamageReceiver>();
    living.add<BodyRemoval>()->liveObject = rig.soldier;
    SceneObject& limb = rig.engine.create("Limb", &living.node());
    limb.setTag("Dead");
    limb.add<BoxCollider>();
    // A body without its removal component.
    SceneObject& bare = rig.engine.create("Bones");
    bare.setTag("Dead");
    bare.add<BoxCollider>();
    // A removal component on something that is not tagged as a body.
    SceneObject& crate = rig.engine.create("Crate");
    crate.add<BodyRemoval>()->liveObject = rig.soldier;
    crate.add<BoxCollider>();
    rig.ticks(1);

    for (SceneObject* target : {&limb, &bare, &crate}) {
        SCOPED_TRACE(target->name());
        rig.gun->HitObject(SpecialRig::hitOn(*target, target->node().position()), Vec3::forward(), false);
    }
    rig.gun->HitObject(rig.groundAt({1, 0, 1}), Vec3::forward(), false);
    rig.ticks(1);
    EXPECT_EQ(rig.spawned(), 0u);
    EXPECT_NE(rig.engine.find("Soldier"), nullptr);
    EXPECT_NE(rig.engine.find("Bones"), nullptr);
    EXPECT_NE(rig.engine.find("Crate"), nullptr);
    EXPECT_FLOAT_EQ(living.get<DamageReceiver>()->hitPoints, 100.f);
}

TEST(SpecialWeapons, ReviveGunKeepsTheBodyWhenNoSceneControllerCanTakeTheCharacter) {
    SpecialRig rig;
    rig.setFlags(false, false, true, false);
    SceneObject& torso = rig.deadBody({2, 0, 4}, rig.soldier);
    rig.engine.destroyImmediate(*rig.controller);
    ASSERT_FALSE(GameController::instance);
    rig.ticks(1);
    rig.gun->HitObject(SpecialRig::hitOn(torso, {2, 0.45f, 4}), Vec3::forward(), false);
    rig.ticks(1);
    EXPECT_NE(rig.engine.find("DeadSoldier"), nullptr);
    EXPECT_EQ(rig.engine.find("Soldier"), nullptr);
}

// ---- immortal gun -------------------------------------------------------------------------------

TEST(SpecialWeapons, ImmortalGunPlantsItsObjectOnTheGroundAtTheTopLevelWhereClearingLeavesIt) {
    SpecialRig rig;
    rig.setFlags(false, false, false, true);
    SceneObject& rock = rig.engine.createTemplate("Rock");
    rock.node().setRotation(Quat::euler(0, 30, 0));
    rig.gun->immortalPrefab = &rock;

    rig.gun->HitObject(SpecialRig::hitOn(*rig.wall, {0, 1, 5.75f}), Vec3::forward(), false);
    EXPECT_EQ(rig.engine.find("Rock"), nullptr) << "only the ground takes it";

    rig.gun->HitObject(rig.groundAt({3, 0, 7}), Vec3::forward(), false);
    SceneObject* planted = rig.engine.find("Rock");
    ASSERT_NE(planted, nullptr);
    EXPECT_EQ(planted->node().parent(), nullptr);
    EXPECT_EQ(planted->node().position(), (Vec3{3, 0, 7}));
    EXPECT_EQ(planted->node().rotation(), Quat::identity());
    EXPECT_EQ(rig.spawned(), 0u);

    rig.engine.create("Spawned", &rig.controller->node());
    rig.controller->DestroyAllSpawnedCharacters();
    rig.ticks(1);
    EXPECT_EQ(rig.spawned(), 0u);
    EXPECT_NE(rig.engine.find("Rock"), nullptr);

    // Without a template the shot does nothing.
    rig.gun->immortalPrefab.reset();
    const size_t before = rig.engine.objectCount();
    rig.gun->HitObject(rig.groundAt({-3, 0, 7}), Vec3::forward(), false);
    EXPECT_EQ(rig.engine.objectCount(), before);
}

// ---- more than one flag ---------------------------------------------------------------------------

TEST(SpecialWeapons, AUnitWithSeveralFlagsActsOnlyAsTheFirstInTheOrderSpawnInjectorReviveImmortal) {
    struct Case {
        const char* what;
        bool spawn, injector, revive, immortal;
        const char* target;  // "ground" or "dead"
        size_t spawned;
        bool planted, bodyRemoved;
    };
    const Case cases[] = {
        {"spawn and immortal at the ground", true, false, false, true, "ground", 1, false, false},
        {"all four at the ground", true, true, true, true, "ground", 1, false, false},
        {"injector and revive at a body", false, true, true, false, "dead", 0, false, false},
        {"revive and immortal at the ground", false, false, true, true, "ground", 0, false, false},
        {"revive and immortal at a body", false, false, true, true, "dead", 1, false, true},
        {"spawn and revive at a body", true, false, true, false, "dead", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpecialRig rig;
        rig.gun->immortalPrefab = &rig.engine.createTemplate("Rock");
        SceneObject& torso = rig.deadBody({2, 0, 4}, rig.soldier);
        rig.ticks(1);
        rig.setFlags(c.spawn, c.injector, c.revive, c.immortal);
        const RayHit hit = std::string(c.target) == "ground" ? rig.groundAt({-2, 0, 3}) : SpecialRig::hitOn(torso, {2, 0.45f, 4});
        rig.gun->HitObject(hit, Vec3::forward(), false);
        rig.ticks(1);
        EXPECT_EQ(rig.spawned(), c.spawned);
        EXPECT_EQ(rig.engine.find("Rock") != nullptr, c.planted);
        EXPECT_EQ(rig.engine.find("DeadSoldier") == nullptr, c.bodyRemoved);
        EXPECT_FLOAT_EQ(rig.wallHealth->hitPoints, 100.f);
    }
}

}  // namespace
}  // namespace vm
