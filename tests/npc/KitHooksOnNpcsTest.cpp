// The game's kit hooks that reach NPCs: the use control gives a friendly NPC the follow/stay command,
// and the gun a dying NPC drops is removed by its pickup's own DestroyWeapon routine.
#include <gtest/gtest.h>

#include "npc/NpcTestWorld.h"
#include "tools/FirstPersonKitHooks.h"
#include "tools/WeaponPickup.h"

namespace vm {
namespace {

using npctest::NpcWorld;

struct HookWorld : NpcWorld {
    HookWorld() {
        withHub = true;  // NPCs stay dormant until the first shot: only the hooks act
        FirstPersonKitHooks::install(engine);
        load();
        camera->node().setPosition({0, 1.2f, 0});  // eye level with an NPC's chest
        ticks(2);
    }
    void use() {
        input->pressButton("Use");
        ticks(1);
        input->releaseButton("Use");
        ticks(1);
    }
};

TEST(UseHook, OnlyAnEnabledFriendThatFollowsOnUseTakesTheCommand) {
    HookWorld w;
    struct Case {
        const char* name;
        int faction;
        bool followOnUse, enabled, commanded;
    };
    const Case cases[] = {
        {"Friend", 1, true, true, true},
        {"Hostile", 2, true, true, false},
        {"Stubborn", 1, false, true, false},
        {"Disabled", 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AI& npc = w.addNpc(c.name, {0, 0, 2}, c.faction, [&](AI& ai) { ai.followOnUse = c.followOnUse; });
        w.ticks(1);
        npc.setEnabled(c.enabled);
        w.runGameSeconds(0.6);  // past the half-second between two commands
        w.use();
        EXPECT_EQ(npc.followPlayer, c.commanded);
        if (c.commanded) {
            w.runGameSeconds(0.6);
            w.use();
            EXPECT_FALSE(npc.followPlayer) << "the second use makes it stay";
        }
        w.engine.destroy(npc.object());
        w.ticks(1);
    }
}

TEST(DroppedGunHook, TheDroppedPickupRemovesItselfAfterTheGunStayTime) {
    HookWorld w;
    SceneObject& gunItem = w.engine.createTemplate("DroppedRifle");
    gunItem.add<SphereCollider>()->isTrigger = true;
    gunItem.add<WeaponPickup>()->weaponNumber = 0;
    AI& npc = w.addNpc("Soldier", {6, 0, 6}, 2);
    w.ticks(1);
    auto* receiver = npc.object().get<NpcDamageReceiver>();
    receiver->gunItem = &gunItem;
    receiver->gunStayTime = 2.f;
    receiver->ApplyDamage({500.f, {}, {0, 0, 1}, w.player, true});
    w.ticks(1);

    WeaponPickup* dropped = nullptr;
    for (SceneObject* o : w.engine.objects())
        if (o->name() == "DroppedRifle") dropped = o->get<WeaponPickup>();
    ASSERT_NE(dropped, nullptr);
    const Ref<WeaponPickup> ref = dropped;
    EXPECT_GT(w.engine.scheduler().routineCount(), 0u);
    w.runGameSeconds(1.8);
    EXPECT_TRUE(ref) << "still there before the stay time";
    w.runGameSeconds(0.4);
    EXPECT_FALSE(ref) << "gone once the stay time has passed";
}

}  // namespace
}  // namespace vm
