/*
 * Exercises the shared run state and the static event hub on a bare engine. Both outlive a single
 * test, so the fixture resets the constants before and after each case and drops the handlers
 * afterwards; otherwise the hub would keep pointing at a listener on a finished test's stack. The
 * cases read the starting values, load a scene twice to see what the hub's first frame changes,
 * and drive the button relays both directly and by reflected name, with a small listener recording
 * what arrives.
 */
#include <gtest/gtest.h>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {
namespace {

struct HubListener {
    SceneObject* chosen = nullptr;
    std::vector<int> weapons;
    void onClone(SceneObject* t) { chosen = t; }
    void onWeapon(int w) { weapons.push_back(w); }
};

struct EventManagerTest : ::testing::Test {
    void SetUp() override { Constants::resetRunState(); }
    void TearDown() override {
        EventManager::clearAllHandlers();
        Constants::resetRunState();
    }
    Engine engine;
};

TEST_F(EventManagerTest, SharedStateStartsAtItsProgramStartValues) {
    EXPECT_EQ(Constants::envSelected, 1);  // no environment chosen yet: the city
    EXPECT_TRUE(Constants::firstFire);
    EXPECT_TRUE(Constants::flying);
    EXPECT_EQ(Constants::scale, "up");
    EXPECT_EQ(Constants::soundsPref, "soundsPref");
    EXPECT_EQ(Constants::flyAmount, "flyAmount");
    EXPECT_EQ(Constants::totalCoins, "totalCoins");
    EXPECT_EQ(Constants::lastGunSelected, "lastGunSelected");
    EXPECT_EQ(Constants::GunPref, "gun");
}

TEST_F(EventManagerTest, FirstFrameMakesNpcAgentsDormantAgainOnEverySceneLoad) {
    engine.addScene("GamePlay", [](Engine& e) { e.create("EventManager").add<EventManager>(); });
    engine.loadSceneNow("GamePlay");
    EXPECT_TRUE(Constants::firstFire);  // until its first frame
    engine.tick();
    EXPECT_FALSE(Constants::firstFire);
    // Put back to true by hand so that the second load has something to change; the false seen
    // below then comes from the new scene's hub.
    Constants::firstFire = true;  // the first ordinary shot
    Constants::envSelected = 2;
    engine.loadScene("GamePlay");
    engine.tick();
    engine.tick();
    EXPECT_FALSE(Constants::firstFire);
    EXPECT_EQ(Constants::envSelected, 2);  // scene loads never reset shared state
}

TEST_F(EventManagerTest, ButtonRelaysRaiseTheirEventsAndBindByName) {
    SceneObject& hub = engine.create("EventManager");
    EventManager* em = hub.add<EventManager>();
    SceneObject& templ = engine.createTemplate("Soldier");
    HubListener l;
    EventManager::createClone.add<&HubListener::onClone>(&l);
    EventManager::WeaponChange.add<&HubListener::onWeapon>(&l);

    em->CreateCloneByWeapon(&templ);
    EXPECT_EQ(l.chosen, &templ);
    const MethodInfo* m = em->typeInfo().method("WeaponChangeOnSelection");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->arg, ValueKind::Int);
    // 16 is the only weapon the listener ends up with, because the direct call above raised
    // createClone and not WeaponChange.
    m->invoke(*em, Value(16));
    const MethodInfo* c = em->typeInfo().method("CreateCloneByWeapon");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->arg, ValueKind::Object);
    // A null object still has to reach the handler: chosen held &templ until now, so finding it
    // null proves that the event was raised.
    c->invoke(*em, Value(Ref<SceneObject>(nullptr)));
    EXPECT_EQ(l.chosen, nullptr);
    EXPECT_EQ(l.weapons, std::vector<int>{16});
    EventManager::ActiveAi.raise();  // nobody listens: nothing happens
}

}  // namespace
}  // namespace vm
