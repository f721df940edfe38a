// The kit's smaller NPC parts: the spawn source keeps its number of NPCs and sets each up before it
// starts; the move trigger sends its NPC on once and turns it on arrival; the NPC gun's fire rate
// and hits; a patrol route made of its children; body removal.
#include <gtest/gtest.h>

#include "npc/NpcTestWorld.h"
#include "platform/kit/npc/BodyRemoval.h"
#include "platform/kit/npc/MoveTrigger.h"
#include "platform/kit/npc/NpcSpawnSource.h"
#include "platform/kit/npc/PatrolRoute.h"

namespace vm {
namespace {

using npctest::NpcWorld;

TEST(NpcSpawnSource, KeepsUpToItsLimitAliveReplacesTheDeadAndStopsAtItsTotal) {
    NpcWorld w;
    w.load();
    SceneObject& soldier = w.npcTemplate("Soldier", 1);
    soldier.get<AI>()->standWatch = true;  // the source clears it
    NpcSpawnSource* source = nullptr;
    PatrolRoute* route = nullptr;
    {
        SceneObject& r = w.engine.create("Route");
        // P0, P1 and P2 stand in a line at x = 0, 6 and 12. The route is given no list, so it
        // takes these children, which are made before the component is added.
        for (int i = 0; i < 3; ++i) w.engine.create(std::string("P").append(std::to_string(i)), &r.node()).node().setPosition({float(i) * 6.f, 0, 25});
        route = r.add<PatrolRoute>();
        SceneObject& s = w.engine.create("Source");
        // Kept inactive while it is set up. The source spawns by itself on starting, and must not
        // do so with half of its fields filled in.
        s.setActive(false);
        s.node().setPosition({-10, 0, 20});
        source = s.add<NpcSpawnSource>();
        source->npcPrefabs.emplace_back(&soldier);
        source->maxActiveNpcs = 2;
        source->totalToSpawn = 3;
        source->spawnDelay = 0.5f;
        source->waypointGroup = route;
        // Counted from 1: 2 means the second waypoint, which is why the NPCs head for P1 below and
        // not for P2.
        source->firstWaypoint = 2;
        s.setActive(true);
    }
    // At a delay of 0.5 s there is time for more than two spawns, so the limit of two active NPCs
    // is what stops the source.
    w.runGameSeconds(2.0);
    EXPECT_EQ(source->activeCount(), 2);
    EXPECT_EQ(source->spawnedCount(), 2);
    std::vector<AI*> made;
    for (AI* ai : w.engine.findAll<AI>()) made.push_back(ai);
    // Two and not three: the search leaves out the AI on the template.
    ASSERT_EQ(made.size(), 2u);
    for (AI* ai : made) {
        EXPECT_TRUE(ai->spawned);
        EXPECT_EQ(ai->spawnSource(), source);
        EXPECT_FALSE(ai->standWatch);
        EXPECT_EQ(ai->waypointGroup.get(), route);
        EXPECT_EQ(ai->firstWaypoint, 2);
        EXPECT_GT(ai->spawnFinishedTime(), 0.f) << "started by the source";
        EXPECT_EQ(ai->currentWaypoint() ? ai->currentWaypoint()->name() : "", "P1");
    }
    EXPECT_FALSE(soldier.get<AI>()->spawned) << "the template is left as it was";
    EXPECT_TRUE(soldier.activeSelf());

    // 500 points kill at once. No attacker is named, so the death has no other party to it.
    made[0]->object().get<NpcDamageReceiver>()->ApplyDamage({500.f, {}, {}, nullptr, false});
    w.runGameSeconds(1.0);
    EXPECT_EQ(source->activeCount(), 2) << "the dead one was replaced";
    // The replacement is the third and last of the total. The count of spawned NPCs does not go
    // down when one dies.
    EXPECT_EQ(source->spawnedCount(), 3);
    // The other NPC from the first pair is still alive, so its pointer holds; the first one's must
    // not be used any more.
    made[1]->object().get<NpcDamageReceiver>()->ApplyDamage({500.f, {}, {}, nullptr, false});
    // Four times the spawn delay, enough for a replacement if the total allowed one.
    w.runGameSeconds(2.0);
    EXPECT_EQ(source->activeCount(), 1) << "its total is reached";
}

TEST(NpcSpawnSource, AHunterItMakesRunsToThePlayer) {
    NpcWorld w;
    w.load();
    SceneObject& soldier = w.npcTemplate("Hunter", 3);
    NpcSpawnSource* source = w.engine.create("Source").add<NpcSpawnSource>();
    source->spawnOnStart = false;
    source->huntPlayer = true;
    source->npcPrefabs.emplace_back(&soldier);
    source->node().setPosition({20, 0, 20});
    AI* hunter = dynamic_cast<AI*>(source->SpawnNpc());
    ASSERT_NE(hunter, nullptr);
    EXPECT_TRUE(hunter->huntPlayer);
    EXPECT_TRUE(hunter->orderedMove);
    // Checked before any frame has run: the order to move, with the player's place as home, is
    // given during SpawnNpc.
    EXPECT_LT(distance(hunter->homePosition(), w.player->node().position()), 1e-4f);
    w.runGameSeconds(0.5);
    // The template was made with faction 3; an NPC that hunts the player ends up in faction 2 once
    // it has started.
    EXPECT_EQ(hunter->factionNum, 2);
    EXPECT_EQ(hunter->target.get(), w.player);
}

TEST(MoveTrigger, ThePlayerEnteringSendsTheNpcOnceAndItTurnsToItsMarkOnArrival) {
    NpcWorld w;
    SceneObject* dest = nullptr;
    SceneObject* mark = nullptr;
    MoveTrigger* trigger = nullptr;
    // The trigger and its two marks are made inside load(), while the NPC can be added only to the
    // loaded world. That is why npcToMove is filled in afterwards, with the player still outside
    // the box.
    w.load([&](NpcWorld& world) {
        dest = &world.engine.create("Destination");
        dest->node().setPosition({15, 0, 20});
        mark = &world.engine.create("Mark");
        mark->node().setPosition({25, 0, 20});
        SceneObject& t = world.engine.create("Trigger");
        t.node().setPosition({0, 1, 10});
        auto* box = t.add<BoxCollider>();
        box->isTrigger = true;
        // With its centre at (0, 1, 10), the box covers x from -2 to 2 and z from 8 to 12.
        box->size = {4, 2, 4};
        trigger = t.add<MoveTrigger>();
        trigger->destination = dest;
        trigger->faceTowards = mark;
    });
    // Starts out true so that the trigger's clearing of it can be seen.
    AI& npc = w.addNpc("Guide", {0, 0, 20}, 1, [](AI& ai) { ai.followOnUse = true; });
    trigger->npcToMove = &npc;
    w.runGameSeconds(0.5);
    EXPECT_FALSE(trigger->triggered);

    w.player->node().setPosition({0, 1, 10});
    w.runGameSeconds(0.2);
    EXPECT_TRUE(trigger->triggered);
    EXPECT_TRUE(npc.leadPlayer);
    EXPECT_TRUE(npc.followed);
    EXPECT_FALSE(npc.followOnUse);
    EXPECT_TRUE(npc.orderedMove);
    EXPECT_EQ(npc.homePosition(), (Vec3{15, 0, 20}));

    // The way is 15 m along x. Arrival is judged with a margin of 2.5 m, as the NPC need not stop
    // on the exact spot.
    ASSERT_TRUE(w.runUntil(8.0, [&] { return distance(npc.node().position(), {15, 0, 20}) < 2.5f; }));
    w.runGameSeconds(3.0);
    // Taken from where the NPC really stopped, with the height left out, since it turns about the
    // vertical axis.
    const Vec3 toMark = Vec3{25, 0, 20} - npc.node().position();
    EXPECT_LT(angleDeg(npc.node().forward(), Vec3{toMark.x, 0, toMark.z}), 10.f);

    // Out and in again: it was sent once.
    npc.GoToPosition({0, 0, 20}, true);
    w.player->node().setPosition({0, 1, -10});
    w.runGameSeconds(0.2);
    w.player->node().setPosition({0, 1, 10});
    w.runGameSeconds(0.2);
    // Home was changed by hand beforehand. Had the second entry sent the NPC again, it would read
    // (15, 0, 20).
    EXPECT_EQ(npc.homePosition(), (Vec3{0, 0, 20}));
}

TEST(NpcGun, FiresAtItsOwnRateAndDamagesWhatItHitsButNeverItsOwnNpc) {
    NpcWorld w;
    // With the hub the NPCs stay dormant, so neither of them aims or fires by itself and all
    // damage comes from the calls below.
    w.withHub = true;
    w.load();
    w.ticks(2);
    AI& shooter = w.addNpc("Shooter", {0, 0, 10}, 2);
    AI& victim = w.addNpc("Victim", {0, 0, 20}, 3);
    w.ticks(2);
    NpcGun* gun = shooter.object().getInChild<NpcGun>();
    gun->fireRate = 0.5f;
    gun->damage = 10.f;
    // The gun aims at the point its NPC last saw the target. The dormant shooter does not update
    // it, so the test does, 1 m above the victim's feet.
    shooter.lastVisibleTargetPosition = victim.node().position() + Vec3{0, 1.f, 0};
    EXPECT_TRUE(gun->Fire());
    // No time has passed since the first shot. The refused call must also do no damage, which the
    // 90 below confirms.
    EXPECT_FALSE(gun->Fire()) << "too soon";
    NpcDamageReceiver* r = victim.object().get<NpcDamageReceiver>();
    EXPECT_FLOAT_EQ(r->hitPoints, 90.f);
    EXPECT_GE(victim.attackedTime, w.now() - 1e-3f);
    // One full interval of the gun's own rate, after which it may fire again.
    w.runGameSeconds(0.5);
    EXPECT_TRUE(gun->Fire());
    EXPECT_FLOAT_EQ(r->hitPoints, 80.f);

    // At the player: the player controller takes the damage.
    w.runGameSeconds(0.5);
    shooter.lastVisibleTargetPosition = w.player->node().position();
    const float before = w.playerController->hitPoints;
    EXPECT_TRUE(gun->Fire());
    EXPECT_FLOAT_EQ(w.playerController->hitPoints, before - 10.f);
    // Three shots have left the gun, which is carried by the shooter, and its own receiver still
    // holds the full 100.
    EXPECT_EQ(shooter.object().get<NpcDamageReceiver>()->hitPoints, 100.f);
}

TEST(PatrolRoute, TakesItsChildrenInOrderWhenLeftEmptyAndAnswersOutsideIndicesWithNothing) {
    Engine e;
    SceneObject& r = e.create("Route");
    // The route reads its children on starting, so it stays inactive until all three are in place.
    r.setActive(false);
    std::vector<SceneObject*> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(&e.create(std::string("W").append(std::to_string(i)), &r.node()));
    PatrolRoute* route = r.add<PatrolRoute>();
    r.setActive(true);
    ASSERT_EQ(route->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(route->waypoint(i), kids[size_t(i)]);
        EXPECT_EQ(route->indexOf(kids[size_t(i)]), i);
    }
    // Indices here count from 0, so with three children -1 and 3 are the first ones outside on
    // either side.
    EXPECT_EQ(route->waypoint(-1), nullptr);
    EXPECT_EQ(route->waypoint(3), nullptr);
    // The route's own object is not one of its waypoints.
    EXPECT_EQ(route->indexOf(&r), -1);
}

TEST(BodyRemoval, RemovesTheWholeBodyAfterItsStayTimeOrKeepsIt) {
    // 1.5 s falls between the checks at 1.4 and 1.6 s. A stay time of 0 does not mean at once but
    // for good.
    for (float stay : {1.5f, 0.f}) {
        Engine e;
        SceneObject& body = e.create("Body");
        SceneObject& part = e.create("Leg", &body.node());
        part.setActive(false);
        // The component sits on the leg while the reference watches the body above it, so the test
        // shows that the whole tree goes. The leg is inactive until the time is set, so that the
        // component starts with the right value.
        part.add<BodyRemoval>()->bodyStayTime = stay;
        part.setActive(true);
        Ref<SceneObject> ref = &body;
        e.runFor(1.4);
        EXPECT_TRUE(ref);
        e.runFor(0.2);
        EXPECT_EQ(bool(ref), stay == 0.f) << "stay " << stay;
    }
}

}  // namespace
}  // namespace vm
