// The trigger zones: the player's own handling of cars and portals, the failure volume, the immortal
// gun's protection zone (allies only, 15 s, and the flags it restores when it expires) and the
// volume that switches a climbing trigger on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/EdgeClimbTriggerActivate.h"
#include "game/GameController.h"
#include "game/GameFailedTrigger.h"
#include "game/GameUIController.h"
#include "game/ImmortalArea.h"
#include "game/PlayerTriggers.h"
#include "npc/AI.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "GameSceneTestWorld.h"

namespace vm {
namespace {

const Vec3 kAway{0, 1, -50};

/// The player (a kinematic body with its capsule and PlayerTriggers), the gameplay screen with the
/// widgets the zones open, and the scene controller. Things are moved in and out of volumes by hand.
struct ZoneScene : testing::GameSceneTest {
    Physics* physics = engine.addService(std::make_unique<Physics>(engine));
    SceneObject* player = nullptr;
    GameUIController* ui = nullptr;
    GameController* controller = nullptr;

    void SetUp() override {
        addAnalyticsFacade();
        player = &engine.create("Player");
        player->setTag("Player");
        player->node().setPosition(kAway);
        player->add<Body>()->isKinematic = true;
        player->add<CapsuleCollider>()->height = 2.f;
        player->add<PlayerTriggers>();
        SceneObject& canvas = engine.create("Canvas");
        ui = canvas.add<GameUIController>();
        for (auto [field, name] : {std::pair{&GameUIController::carInOutButton, "CarInOutButton"},
                                   std::pair{&GameUIController::portalPermissionVideoDialogue, "PortalDialogue"},
                                   std::pair{&GameUIController::failedPanel, "FailedPanel"}}) {
            SceneObject& w = engine.create(name, &canvas.node());
            w.setActive(false);
            ui->*field = &w;
        }
        controller = engine.create("GameController").add<GameController>();
        engine.tick();
    }

    /// A trigger volume tagged `tag`, 4 m on a side, at `at`, under `parent` when given.
    SceneObject& volume(const char* name, const std::string& tag, Vec3 at, SceneObject* parent = nullptr) {
        SceneObject& v = engine.create(name, parent ? &parent->node() : nullptr);
        v.setTag(tag);
        v.node().setPosition(at);
        auto* box = v.add<BoxCollider>();
        box->size = {4, 4, 4};
        box->isTrigger = true;
        return v;
    }
    void moveTo(SceneObject& o, Vec3 at) {
        o.node().setPosition(at);
        engine.tick();
        engine.tick();
    }
    size_t eventCount(const std::string& name) const {
        size_t n = 0;
        for (const auto& e : analytics->events()) n += e.name == name;
        return n;
    }
};

TEST_F(ZoneScene, ACarsVolumeShowsTheButtonAndRemembersTheLastCarEntered) {
    SceneObject& red = engine.create("RedCar");
    SceneObject& redVolume = volume("Trigger", "Car", {10, 1, 0}, &red);
    SceneObject& blue = engine.create("BlueCar");
    volume("Trigger", "Car", {-10, 1, 0}, &blue);
    (void)redVolume;

    moveTo(*player, {10, 1, 0});
    EXPECT_TRUE(ui->carInOutButton->activeSelf());
    EXPECT_EQ(controller->carTarget.get(), &red);
    moveTo(*player, kAway);
    EXPECT_FALSE(ui->carInOutButton->activeSelf());
    EXPECT_EQ(controller->carTarget.get(), &red);  // kept after leaving
    moveTo(*player, {10, 1, 0});                   // left and entered again
    EXPECT_TRUE(ui->carInOutButton->activeSelf());
    moveTo(*player, kAway);
    moveTo(*player, {-10, 1, 0});
    EXPECT_TRUE(ui->carInOutButton->activeSelf());
    EXPECT_EQ(controller->carTarget.get(), &blue);
    EXPECT_FALSE(ui->portalPermissionVideoDialogue->activeSelf());
}

TEST_F(ZoneScene, APortalSelectsItsEnvironmentAndOpensTheVideoDialogue) {
    struct Case {
        const char* tag;
        int env;
    };
    float x = 0.f;
    for (Case c : {Case{"forest", 2}, Case{"landscape", 0}, Case{"city", 1}, Case{"forest", 2}}) {
        SCOPED_TRACE(c.tag);
        x += 10.f;
        volume("Portal", c.tag, {x, 1, 20});
        moveTo(*player, {x, 1, 20});
        EXPECT_EQ(Constants::envSelected, c.env);
        EXPECT_TRUE(ui->portalPermissionVideoDialogue->activeSelf());
        ui->portalPermissionVideoDialogue->setActive(false);  // closed without a video
        moveTo(*player, kAway);
        EXPECT_EQ(Constants::envSelected, c.env);  // the choice holds
    }
    // Closed without a video in the forest: a failure now reports the forest.
    ui->GameFailed();
    EXPECT_EQ(modeEvents().back(), (std::pair<std::string, std::string>{"level_end", "forest"}));

    // Other tags select nothing.
    Constants::envSelected = 1;
    volume("Sign", "building", {0, 1, 40});
    moveTo(*player, {0, 1, 40});
    EXPECT_EQ(Constants::envSelected, 1);
    EXPECT_FALSE(ui->portalPermissionVideoDialogue->activeSelf());
}

TEST_F(ZoneScene, TheFailureVolumeFailsThePlayerAndCarsOnEveryEntryAndRemovesCharacters) {
    SceneObject& pit = engine.create("FailZone");
    pit.node().setPosition({0, -20, 0});
    auto* box = pit.add<BoxCollider>();
    box->size = {40, 4, 40};
    box->isTrigger = true;
    pit.add<GameFailedTrigger>();

    moveTo(*player, {0, -20, 0});
    EXPECT_TRUE(ui->failedPanel->activeSelf());
    EXPECT_EQ(engine.timeScale(), 0.f);
    EXPECT_EQ(eventCount("level_end"), 1u);
    engine.setTimeScale(1.f);  // physics steps again
    moveTo(*player, kAway);
    moveTo(*player, {0, -20, 0});  // the second entry fails again
    EXPECT_EQ(eventCount("level_end"), 2u);
    engine.setTimeScale(1.f);

    // A car's volume fails too; a character's hit volume is removed; anything else is left alone.
    SceneObject& car = engine.create("Car");
    car.add<Body>()->isKinematic = true;
    SceneObject& carVolume = volume("Trigger", "Car", {30, 0, 0}, &car);
    SceneObject& deer = engine.create("Deer");
    deer.setTag("Flesh");
    deer.node().setPosition({-30, 0, 0});
    deer.add<Body>()->isKinematic = true;
    deer.add<SphereCollider>();
    SceneObject& crate = engine.create("Crate");
    crate.node().setPosition({30, 0, 30});
    crate.add<Body>()->isKinematic = true;
    crate.add<SphereCollider>();
    moveTo(carVolume, {5, -20, 0});
    EXPECT_EQ(eventCount("level_end"), 3u);
    engine.setTimeScale(1.f);
    moveTo(deer, {-5, -20, 0});
    moveTo(crate, {0, -20, 5});
    EXPECT_FALSE(engine.find("Deer"));
    EXPECT_TRUE(engine.find("Crate"));
    EXPECT_EQ(eventCount("level_end"), 3u);
}

/// A character: a kinematic body, its hit volume tagged "Flesh", a damage receiver and an (idle)
/// NPC agent of `faction`.
struct Character {
    SceneObject* object;
    DamageReceiver* receiver;
};
Character character(Engine& e, const char* name, int faction, Vec3 at) {
    SceneObject& o = e.create(name);
    o.setTag("Flesh");
    o.node().setPosition(at);
    o.add<Body>()->isKinematic = true;
    o.add<CapsuleCollider>()->height = 1.8f;
    AI* ai = o.add<AI>();
    ai->factionNum = faction;
    ai->setEnabled(false);  // standing still: only its faction matters here
    return {&o, o.add<DamageReceiver>()};
}

struct ProtectionZone : ZoneScene {
    SceneObject* zone = nullptr;
    /// The zone's behaviour after its volume (as the shipped template has it), or before.
    void plant(Vec3 at, bool behaviourFirst = false) {
        zone = &engine.create("ImmortalZone");
        zone->node().setPosition(at);
        if (behaviourFirst) zone->add<ImmortalArea>();
        auto* box = zone->add<BoxCollider>();
        box->size = {4, 4, 4};
        box->isTrigger = true;
        if (!behaviourFirst) zone->add<ImmortalArea>();
    }
};

TEST_F(ProtectionZone, AlliesInsideTakeNoDamageOthersDo) {
    plant({0, 0, 0});
    Character ally = character(engine, "Ranger", 1, {20, 0, 0});
    Character raider = character(engine, "Raider", 2, {-20, 0, 0});
    Character mutant = character(engine, "Mutant", 3, {0, 0, 20});
    moveTo(*ally.object, {0, 0, 0});
    moveTo(*raider.object, {0.5f, 0, 0});
    moveTo(*mutant.object, {-0.5f, 0, 0});
    EXPECT_FALSE(ally.receiver->takeDamage);
    EXPECT_TRUE(raider.receiver->takeDamage);
    EXPECT_TRUE(mutant.receiver->takeDamage);
    ally.receiver->ApplyDamageAmount(30);
    raider.receiver->ApplyDamageAmount(30);
    EXPECT_FLOAT_EQ(ally.receiver->hitPoints, 100.f);
    EXPECT_FLOAT_EQ(raider.receiver->hitPoints, 70.f);

    moveTo(*ally.object, {20, 0, 0});  // out again
    EXPECT_TRUE(ally.receiver->takeDamage);
    moveTo(*raider.object, {-20, 0, 0});
    EXPECT_TRUE(raider.receiver->takeDamage);
}

TEST(ProtectionZoneExpiry, TheZoneLastsFifteenSecondsAndItsExpiryGivesBackOnlyTheFlagsItCleared) {
    // Whichever way round the zone's parts go away, the flags come out the same.
    for (bool behaviourFirst : {false, true}) {
        SCOPED_TRACE(behaviourFirst ? "behaviour before its volume" : "volume before its behaviour");
        struct Run : ProtectionZone {
            void TestBody() override {}
        } w;
        w.SetUp();
        Engine& engine = w.engine;
        w.plant({0, 0, 0}, behaviourFirst);
        Character inside = character(engine, "Ranger", 1, {0, 0, 0});
        Character left = character(engine, "Scout", 1, {1, 0, 0});
        Character guarded = character(engine, "Guard", 1, {20, 0, 0});
        guarded.receiver->takeDamage = false;  // immune already, for another reason
        Character raider = character(engine, "Raider", 2, {-1, 0, 0});
        engine.tick();
        w.moveTo(*guarded.object, {0, 0, 1});
        ASSERT_FALSE(inside.receiver->takeDamage);
        ASSERT_FALSE(left.receiver->takeDamage);
        w.moveTo(*left.object, {30, 0, 0});
        ASSERT_TRUE(left.receiver->takeDamage);
        w.moveTo(*left.object, {1, 0, 0});  // back in: immune again
        ASSERT_FALSE(left.receiver->takeDamage);
        w.moveTo(*left.object, {30, 0, 0});

        w.runGameSeconds(14.8);
        EXPECT_TRUE(engine.find("ImmortalZone"));
        EXPECT_FALSE(inside.receiver->takeDamage);
        w.runGameSeconds(0.3);
        EXPECT_FALSE(engine.find("ImmortalZone"));
        EXPECT_TRUE(inside.receiver->takeDamage);  // not immune for good
        inside.receiver->ApplyDamageAmount(40);
        EXPECT_FLOAT_EQ(inside.receiver->hitPoints, 60.f);
        EXPECT_TRUE(left.receiver->takeDamage);
        EXPECT_FALSE(guarded.receiver->takeDamage);  // this zone never made it immune
        EXPECT_TRUE(raider.receiver->takeDamage);
    }
}

TEST_F(ZoneScene, ReachingAnEdgeSwitchesItsClimbingTriggerOn) {
    SceneObject& edge = volume("EdgeTrigger", "Untagged", {0, 1, 10});
    SceneObject& climb = engine.create("ClimbTrigger");
    climb.node().setPosition({0, 4, 12});
    auto* target = climb.add<BoxCollider>();
    target->isTrigger = true;
    target->setEnabled(false);
    edge.add<EdgeClimbTriggerActivate>()->triggerToActivate = target;
    engine.tick();
    EXPECT_FALSE(target->enabled());
    moveTo(*player, {0, 1, 10});
    EXPECT_TRUE(target->enabled());
    moveTo(*player, kAway);
    EXPECT_TRUE(target->enabled());  // stays on
}

}  // namespace
}  // namespace vm
