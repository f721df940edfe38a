// The NPC damage receiver: who a hit turns the NPC against (below 65 % of its initial hit points,
// friendly fire, factions, hunters), the hit time, the 32-fold sneak blow with a melee weapon, and
// death: out of the registry and the spawn source, everything stopped, a dead body naming the live
// template, the gun dropped for a while.
#include <gtest/gtest.h>

#include "npc/NpcTestWorld.h"
#include "platform/kit/npc/BodyRemoval.h"
#include "platform/kit/npc/NpcSpawnSource.h"

namespace vm {
namespace {

using npctest::NpcWorld;

struct DamageWorld : NpcWorld {
    // The hub flag must be set before load(), which builds the world according to it.
    DamageWorld() {
        withHub = true;  // NPCs stay dormant: only the receiver acts
        load();
        ticks(2);
    }
    static NpcDamageReceiver& receiverOf(AI& ai) { return *ai.object().get<NpcDamageReceiver>(); }
    // A hit by the player carries his object and the flag for the player's hits; a hit by an NPC
    // carries that NPC's object with the flag false. The direction is the same in both and plays
    // no part in these tests.
    DamageHit byPlayer(float amount) const { return {amount, {}, {0, 0, 1}, player, true}; }
    static DamageHit byNpc(AI& attacker, float amount) { return {amount, {}, {0, 0, 1}, &attacker.object(), false}; }
};

TEST(NpcDamageReceiver, APlayerHitTurnsAFriendAgainstHimOnlyBelow65PercentAndNeverWithFriendlyFireIgnored) {
    DamageWorld w;
    struct Case {
        bool ignoreFriendlyFire, hunter;
        int turnedAtHit;  // 1-based hit that turns it, 0 for never
    };
    // Four hits of 20 lead from 100 to 20. The threshold looks at the hit points before the hit:
    // the second hit leaves 60 but was struck at 80, so the third is the first to turn the NPC.
    // Ignoring friendly fire or being a hunter rules out the turn altogether.
    const Case cases[] = {{false, false, 3}, {true, false, 0}, {false, true, 0}};
    for (const Case& c : cases) {
        // The callback sets the flags while the NPC is being made, before the frame that starts
        // it.
        AI& npc = w.addNpc("Friend", {4, 0, 6}, 1, [&](AI& ai) {
            ai.ignoreFriendlyFire = c.ignoreFriendlyFire;
            ai.huntPlayer = c.hunter;
        });
        w.ticks(1);
        NpcDamageReceiver& r = DamageWorld::receiverOf(npc);
        ASSERT_FLOAT_EQ(r.initialHitPoints(), 100.f);
        // Hit points before each hit: 100, 80, 60 (below 65), 40.
        for (int hit = 1; hit <= 4; ++hit) {
            // Moves the clock on, so the hit times differ and an old stamp cannot pass for a new
            // one.
            w.ticks(1);
            r.ApplyDamage(w.byPlayer(20.f));
            EXPECT_FLOAT_EQ(npc.attackedTime, w.now()) << "every hit marks the time";
            // Once turned, the NPC stays turned for the remaining hits.
            const bool turned = c.turnedAtHit != 0 && hit >= c.turnedAtHit;
            EXPECT_EQ(npc.playerAttacked, turned) << "hit " << hit << " ignore " << c.ignoreFriendlyFire;
            EXPECT_EQ(npc.damaged, turned) << "hit " << hit;
            if (turned) {
                EXPECT_EQ(npc.target.get(), w.player);
                // The player's eye height as a target is a fixed 0.5, unlike an NPC's, which is
                // taken from the attacker.
                EXPECT_FLOAT_EQ(npc.targetEyeHeight, 0.5f);
                EXPECT_FALSE(npc.TargetAIComponent);
            }
        }
        w.engine.destroy(npc.object());
        // Removal takes effect with the frame, so the old NPC is gone before the next case puts
        // another in its place.
        w.ticks(1);
    }
}

TEST(NpcDamageReceiver, ABlastNeverTurnsTheNpcButStillMarksTheHitTime) {
    DamageWorld w;
    AI& npc = w.addNpc("Friend", {4, 0, 6}, 1);
    AI& hostile = w.addNpc("Hostile", {-4, 0, 6}, 2);
    w.ticks(1);
    NpcDamageReceiver& r = DamageWorld::receiverOf(npc);
    r.hitPoints = 50.f;  // already below 65 % of the 100 it started with
    // The loop variable is a copy, which lets the same two hits be marked as explosions here while
    // the one after the loop stays an aimed hit.
    for (DamageHit hit : {w.byPlayer(5.f), DamageWorld::byNpc(hostile, 5.f)}) {
        hit.explosion = true;
        w.ticks(1);
        r.ApplyDamage(hit);
        EXPECT_FLOAT_EQ(npc.attackedTime, w.now());
        EXPECT_FALSE(npc.damaged);
        EXPECT_FALSE(npc.target);
    }
    EXPECT_FLOAT_EQ(r.hitPoints, 40.f) << "the blast still hurts";
    // Struck at 40 of 100, with the same attacker and amount as the first blast. The explosion
    // flag is the one difference, so it alone had held the turn back.
    r.ApplyDamage(w.byPlayer(5.f));
    EXPECT_TRUE(npc.damaged) << "an aimed hit at the same health does turn it";
}

TEST(NpcDamageReceiver, AnNpcHitTurnsItAgainstAnAttackerOfAnotherFactionOnly) {
    DamageWorld w;
    AI& npc = w.addNpc("Victim", {4, 0, 6}, 2);
    AI& sameSide = w.addNpc("Mate", {8, 0, 6}, 2);
    // An eye height of its own, so the check below can tell that the value came from this
    // attacker.
    AI& enemy = w.addNpc("Enemy", {-4, 0, 6}, 3, [](AI& ai) { ai.eyeHeight = 1.7f; });
    w.ticks(1);
    NpcDamageReceiver& r = DamageWorld::receiverOf(npc);
    r.ApplyDamage(DamageWorld::byNpc(sameSide, 40.f));
    // The first hit brings the NPC from 100 to 60, so this one is struck below the 65 % mark and
    // the shared faction alone holds the turn back.
    r.ApplyDamage(DamageWorld::byNpc(sameSide, 10.f));  // at 60 %, but a friend's hit
    EXPECT_FALSE(npc.damaged);
    // An unnamed attacker still costs hit points, here from 50 to 45, but leaves nobody to turn
    // against.
    r.ApplyDamage({5.f, {}, {}, nullptr, false});  // nobody named
    EXPECT_FALSE(npc.damaged);
    r.ApplyDamage(DamageWorld::byNpc(enemy, 5.f));
    EXPECT_TRUE(npc.damaged);
    EXPECT_EQ(npc.target.get(), &enemy.object());
    // Against an NPC, both the object and its AI are kept; against the player, the AI reference
    // stays empty.
    EXPECT_EQ(npc.TargetAIComponent.get(), &enemy);
    EXPECT_FLOAT_EQ(npc.targetEyeHeight, 1.7f);
    // Once turned, later hits do not turn it again.
    r.ApplyDamage(w.byPlayer(5.f));
    EXPECT_EQ(npc.target.get(), &enemy.object());
    EXPECT_FALSE(npc.playerAttacked);
}

TEST(NpcDamageReceiver, ASneakBlowWithAMeleeWeaponDeals32TimesItsDamageUnlessItKillsOutright) {
    DamageWorld w;
    struct Case {
        bool behind, knife, player;
        float amount, hitPointsAfter;
    };
    // The first row meets all the conditions: 2 times 32 is 64, which leaves 36. The others take
    // away one condition at a time, and the plain 2 points leave 98.
    const Case cases[] = {
        {true, true, true, 2.f, 100.f - 64.f},   // sneak blow
        {false, true, true, 2.f, 98.f},          // seen coming
        {true, false, true, 2.f, 98.f},          // a gun
        {true, true, false, 2.f, 98.f},          // an NPC's hit
    };
    for (const Case& c : cases) {
        AI& npc = w.addNpc("Victim", {4, 0, 6}, 2);
        w.ticks(1);
        w.inventory->selectNow(c.knife ? 1 : 0);
        // Set by hand right before the hit, with no frame between that could work the value out
        // anew.
        npc.playerIsBehind = c.behind;
        NpcDamageReceiver& r = DamageWorld::receiverOf(npc);
        // For the NPC's hit the victim is named as its own attacker, which saves a second NPC;
        // what counts is that the player's flag is false.
        r.ApplyDamage(c.player ? w.byPlayer(c.amount) : DamageWorld::byNpc(npc, c.amount));
        EXPECT_FLOAT_EQ(r.hitPoints, c.hitPointsAfter) << "behind " << c.behind << " knife " << c.knife;
        w.engine.destroy(npc.object());
        w.ticks(1);
    }
    // A blow that kills anyway is not multiplied (and kills).
    AI& npc = w.addNpc("Victim", {4, 0, 6}, 2);
    w.ticks(1);
    w.inventory->selectNow(1);
    npc.playerIsBehind = true;
    NpcDamageReceiver& r = DamageWorld::receiverOf(npc);
    r.hitPoints = 10.f;
    r.ApplyDamage(w.byPlayer(12.f));
    // The plain blow takes 12 from 10 and leaves -2. Multiplied, it would have taken 384 and left
    // -374, so the exact value shows that the factor was skipped.
    EXPECT_FLOAT_EQ(r.hitPoints, -2.f);
    EXPECT_TRUE(r.dead);
}

TEST(NpcDamageReceiver, DeathStopsTheNpcLeavesABodyNamingTheLiveTemplateAndDropsItsGunForAWhile) {
    DamageWorld w;
    SceneObject& live = w.npcTemplate("Soldier", 2);
    SceneObject& body = w.engine.createTemplate("DeadSoldier");
    body.setTag("Dead");
    body.add<BoxCollider>()->size = {1, 0.4f, 2};
    // The body template points at the live template, and the copy left at death must still do so.
    body.add<BodyRemoval>()->liveObject = &live;
    SceneObject& gunItem = w.engine.createTemplate("DroppedRifle");
    gunItem.add<BoxCollider>()->isTrigger = true;

    NpcSpawnSource* source = w.engine.create("Source").add<NpcSpawnSource>();
    // Spawning by hand hands the NPC back directly and keeps the source from adding others to the
    // counts.
    source->spawnOnStart = false;
    source->npcPrefabs.emplace_back(&live);
    // The count before the NPC exists. After its death the scheduler must be back at this number.
    const size_t otherRoutines = w.engine.scheduler().routineCount();
    AI* npc = dynamic_cast<AI*>(source->SpawnNpc());
    ASSERT_NE(npc, nullptr);
    NpcDamageReceiver& r = DamageWorld::receiverOf(*npc);
    // Set on the spawned NPC, not on its template.
    r.deadReplacement = &body;
    r.bodyStayTime = 5.f;
    r.gunItem = &gunItem;
    r.gunStayTime = 3.f;
    // Gives the NPC time to start its routines and enter the registry; without them, the checks
    // after death would prove nothing.
    w.runGameSeconds(0.5);
    ASSERT_EQ(source->activeCount(), 1);
    ASSERT_EQ(w.registry->liveCount(), 1);
    const Vec3 at = npc->node().position();
    // A weak reference that turns empty once the object is gone, so it can be tested safely after
    // the removal.
    const Ref<SceneObject> npcObject = &npc->object();
    ASSERT_GT(w.engine.scheduler().routineCount(), otherRoutines);

    r.ApplyDamage(w.byPlayer(150.f));
    EXPECT_TRUE(r.dead);
    // No frame has run since the hit: disabling, leaving registry and source, and stopping agent
    // and routines all happen inside ApplyDamage. The object lives until the next tick, which is
    // why the NPC can still be read here.
    EXPECT_FALSE(npc->enabled());
    EXPECT_EQ(EventManager::FreezeAllies.handlerCount(), 0u) << "its hub handlers went with the disable";
    EXPECT_EQ(w.registry->liveCount(), 0);
    EXPECT_EQ(source->activeCount(), 0);
    EXPECT_TRUE(npc->object().get<NavAgent>()->isStopped());
    EXPECT_EQ(w.engine.scheduler().routineCount(), otherRoutines) << "every routine of the NPC stopped";
    w.ticks(1);
    EXPECT_FALSE(npcObject) << "the live NPC is gone";

    const std::vector<SceneObject*> dead = w.engine.findAllWithTag("Dead");
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_LT(distance(dead[0]->node().position(), at), 1e-3f);
    ASSERT_NE(dead[0]->get<BodyRemoval>(), nullptr);
    EXPECT_EQ(dead[0]->get<BodyRemoval>()->liveObject.get(), &live);
    // The stay time comes from the dead NPC's receiver and is handed to the body's own component.
    EXPECT_FLOAT_EQ(dead[0]->get<BodyRemoval>()->bodyStayTime, 5.f);
    SceneObject* dropped = nullptr;
    // Looks for a name that begins with the template's, so an ending added to the copy's name does
    // no harm.
    for (SceneObject* o : w.engine.objects())
        if (o->name().rfind("DroppedRifle", 0) == 0) dropped = o;
    ASSERT_NE(dropped, nullptr);
    const Ref<SceneObject> droppedRef = dropped, bodyRef = dead[0];

    // The two lifetimes run side by side from the death: at 3.1 s the gun's 3 s are over, and at
    // 5.1 s so are the body's 5.
    w.runGameSeconds(3.1);
    EXPECT_FALSE(droppedRef) << "the dropped gun is removed after its stay time";
    EXPECT_TRUE(bodyRef);
    w.runGameSeconds(2.0);
    EXPECT_FALSE(bodyRef) << "the body after its own";
}

}  // namespace
}  // namespace vm
