// The target registry: the grid search gives exactly the walk's answer (random crowds, moves,
// removals, faction changes, ties, far callers, huge ranges); target choice by faction and by the
// player's stance; the move order; the last-NPC-gone hook.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "npc/NpcTestWorld.h"
#include "platform/kit/KitHooks.h"

namespace vm {
namespace {

using npctest::NpcWorld;

/// A stand-in NPC: only its faction and position matter to the search.
struct Marker : NpcAgent {
    // Tests write this directly to change sides. The registry hears nothing of the write, so
    // within a frame it has to be followed by factionChanged().
    int f = 1;
    int faction() const override { return f; }
    float eyeLift() const override { return 1.f; }
    Vec3 aimPoint() const override { return {}; }
    AudioSource* voice() const override { return nullptr; }
    bool heardThePlayer() const override { return false; }
    bool huntsThePlayer() const override { return false; }
    float sneakRangeFactor() const override { return 0.4f; }
    void registryChosePlayer(SceneObject&, float) override {}
    void registryChoseNpc(NpcAgent&) override {}
    bool answersMoveOrder() const override { return false; }
    void moveOrdered(Vec3) override {}
    void speakMoveOrder() override {}
    bool turnedByDamage() const override { return false; }
    bool ignoresFriendlyFire() const override { return false; }
    void turnAgainstPlayer(SceneObject&, float) override {}
    void turnAgainstNpc(NpcAgent&) override {}
    void noteHit(float) override {}
    bool playerIsBehindIt() const override { return false; }
    NpcSpawnSource* spawnSource() const override { return nullptr; }
    TargetRegistry* targetRegistry() const override { return nullptr; }
    void prepareSpawn(const SpawnOrders&) override {}
    void startSpawn() override {}
    void goToPosition(Vec3, bool) override {}
    void ledByMoveTrigger() override {}
    void turnTowards(Vec3, float, float) override {}
};

struct CountingHooks : KitHooks {
    int lastNpcGoneCalls = 0;
    void lastNpcGone() override { ++lastNpcGoneCalls; }
};

struct Crowd {
    Engine engine;
    // Made with the engine in its initializer, so engine must stay declared above it.
    TargetRegistry* registry = engine.create(TargetRegistry::kObjectName).add<TargetRegistry>();
    // Entries are not erased, so a marker's index stays its own. After a destruction get() gives
    // null, which the loops below check for.
    std::vector<Ref<Marker>> markers;  // weak: some are destroyed along the way
    // The fixed seed repeats the same crowd and searches on each run, so a failing search number
    // can be reproduced.
    std::mt19937 rng{7};

    // Position and faction are set before the marker is registered. The order of these calls is
    // the order of registration, which decides between equally near NPCs.
    Marker& add(Vec3 at, int faction) {
        SceneObject& o = engine.create(std::string("M").append(std::to_string(markers.size())));
        o.node().setPosition(at);
        Marker* m = o.add<Marker>();
        m->f = faction;
        registry->AddNpc(m);
        markers.emplace_back(m);
        return *m;
    }
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    Vec3 somewhere(float half) { return {uniform(-half, half), uniform(-1.f, 3.f), uniform(-half, half)}; }

    /// Random searches: the grid and the walk must agree on the NPC and its distance.
    void expectSameAsWalk(int searches, float half) {
        for (int i = 0; i < searches; ++i) {
            // Every 17th search starts outside the crowd: with half = 150 it lies at z = 450 and x
            // between -600 and 600.
            const bool far = i % 17 == 0;
            const Vec3 p = far ? Vec3{uniform(-4 * half, 4 * half), 0, 3 * half} : somewhere(half);
            // Every 11th search has a range that takes in the whole crowd, even the lone marker at
            // (900, 0, -900).
            const float range = i % 11 == 0 ? 5000.f : uniform(0.5f, 60.f);
            const int faction = 1 + i % 4;  // 4: nobody's enemy
            // The caller is picked apart from the search point, so it may stand far from p. It is
            // null when its marker has been destroyed, which both searches must accept.
            const NpcAgent* caller = markers.empty() ? nullptr : markers[size_t(i) % markers.size()].get();
            float dGrid = 0, dWalk = 0;
            NpcAgent* byGrid = registry->closestHostile(caller, p, range, faction, &dGrid);
            NpcAgent* byWalk = registry->closestHostileByWalk(caller, p, range, faction, &dWalk);
            // A failed ASSERT leaves this function but not the test that called it. The distances
            // are compared exactly, so both searches must compute them to the same bits.
            ASSERT_EQ(byGrid, byWalk) << "search " << i << " range " << range << " faction " << faction;
            ASSERT_EQ(dGrid, dWalk) << "search " << i;
        }
    }
};

TEST(TargetRegistry, TheGridSearchFindsExactlyWhatAWalkOverTheListFinds) {
    Crowd c;
    for (int i = 0; i < 1500; ++i) c.add(c.somewhere(150.f), 1 + i % 3);
    // A tight clump, a lone NPC far out, and NPCs of no faction.
    for (int i = 0; i < 100; ++i) c.add(Vec3{c.uniform(20, 22), 0, c.uniform(-2, 0)}, 1 + i % 3);
    c.add({900, 0, -900}, 2);
    for (int i = 0; i < 10; ++i) c.add(c.somewhere(50.f), 0);
    c.expectSameAsWalk(3000, 150.f);

    // Moves, faction changes, destroyed and removed NPCs between frames.
    for (int round = 0; round < 5; ++round) {
        // The strides 7, 13, 29 and 31 pick different, partly overlapping markers, so some are
        // moved, change sides and are later removed as well.
        for (size_t i = 0; i < c.markers.size(); i += 7)
            if (Marker* m = c.markers[i].get()) m->node().setPosition(c.somewhere(150.f));
        for (size_t i = 3; i < c.markers.size(); i += 13)
            if (Marker* m = c.markers[i].get()) m->f = 1 + int(i + size_t(round)) % 3;
        // These markers stay null in the list for the rounds that follow, so later searches also
        // run without a caller.
        if (round == 2)
            for (size_t i = 5; i < c.markers.size(); i += 29)
                if (Marker* m = c.markers[i].get()) c.engine.destroy(m->object());
        // Unlike the destroyed ones, these live on. They still move, change faction and serve as
        // callers, but neither search may return them.
        if (round == 3)
            for (size_t i = 11; i < c.markers.size(); i += 31)
                if (Marker* m = c.markers[i].get()) c.registry->RemoveNpc(m);
        // The moves and faction writes above are not reported to the registry. The new frame is
        // what has to bring them into the grid.
        c.engine.tick();
        c.expectSameAsWalk(1500, 150.f);
    }
}

TEST(TargetRegistry, AmongEquallyNearNpcsTheOneRegisteredFirstWins) {
    Crowd c;
    c.add({50, 0, 50}, 1);  // the caller's friend, far
    // Four enemies stand exactly 5 m from the origin on different sides. This one was registered
    // before the other three, so it must win whichever part of the grid is visited first.
    Marker& first = c.add({0, 0, -5}, 2);
    c.add({5, 0, 0}, 3);
    c.add({-5, 0, 0}, 2);
    c.add({0, 0, 5}, 3);
    float d = 0;
    EXPECT_EQ(c.registry->closestHostile(nullptr, {}, 30.f, 1, &d), &first);
    EXPECT_EQ(d, 5.f);
    // Exactly at the range is not inside it.
    EXPECT_EQ(c.registry->closestHostile(nullptr, {}, 5.f, 1, &d), nullptr);
    EXPECT_EQ(d, 5.f);
}

TEST(TargetRegistry, InAFrameTheGridIsBuiltOnceAndAFactionChangeRebuildsIt) {
    Crowd c;
    for (int i = 0; i < 50; ++i) c.add(c.somewhere(40.f), 1 + i % 3);
    // A behaviour searching many times in one frame.
    struct Searcher : Behaviour {
        TargetRegistry* registry = nullptr;
        Marker* turncoat = nullptr;
        NpcAgent* before = nullptr;
        NpcAgent* after = nullptr;
        uint64_t builds = 0;
        // All the searches run inside this one call, so no new frame can renew the grid between
        // them.
        void onFrame() override {
            const uint64_t start = registry->gridBuilds();
            for (int i = 0; i < 20; ++i) registry->closestHostile(nullptr, {float(i), 0, 0}, 80.f, 2);
            // The difference leaves out grids built before this call.
            builds = registry->gridBuilds() - start;
            // The other markers lie within 40 m of the origin along x and z, so within 0.5 m of
            // (100, 0, 100) the turncoat is the only possible answer.
            before = registry->closestHostile(nullptr, turncoat->node().position(), 0.5f, 2);
            turncoat->f = 3;
            // The grid for this frame already exists with the old faction in it. Without this call
            // the next search could still use it and miss the turncoat.
            registry->factionChanged();
            after = registry->closestHostile(nullptr, turncoat->node().position(), 0.5f, 2);
        }
    };
    Marker& turncoat = c.add({100, 0, 100}, 2);
    Searcher* s = c.engine.create("Searcher").add<Searcher>();
    // Both pointers must be set before the tick, because onFrame uses them unchecked.
    s->registry = c.registry;
    s->turncoat = &turncoat;
    c.engine.tick();
    // At most one, since a grid already built earlier in the frame would leave nothing to build.
    EXPECT_LE(s->builds, 1u);
    EXPECT_EQ(s->before, nullptr) << "same faction";
    EXPECT_EQ(s->after, &turncoat) << "changed sides this frame and is found";
}

struct ChoiceWorld : NpcWorld {
    ChoiceWorld() {
        withHub = true;
        load();
        ticks(2);
    }
};

TEST(TargetRegistry, TargetChoiceFollowsFactionsAndThePlayersStance) {
    ChoiceWorld w;
    const Vec3 p{10, 0, 0};  // the player stands 10.05 m away (his position is 1 m up)
    AI& caller = w.addNpc("Caller", p, 2);
    w.addNpc("Two", {13, 0, 0}, 2);   // 3 m
    AI& three = w.addNpc("Three", {10, 0, 7}, 3);
    w.addNpc("One", {10, 0, -20}, 1);  // 20 m
    w.ticks(2);

    struct Case {
        int faction;
        float range;
        bool crouched, prone, heard, hunter;
        float sneak;
        float threeAt;  // distance of Three from the caller
        const char* expected;
    };
    // The player is 10.05 m from the caller. Crouching multiplies the range by sneak: 30 x 0.4 =
    // 12 m still reaches him, 30 x 0.3 = 9 m does not, and One at 20 m is taken. Going prone cuts
    // the range to 9 m even at 0.4, but a player who was heard counts at the full 30 m. The hunter
    // row puts Three at 2 m, so the player wins there although an enemy is nearer.
    const Case cases[] = {
        {2, 30, false, false, false, false, 0.4f, 7, "Three"},    // the nearest enemy NPC
        {2, 30, false, false, false, false, 0.4f, 25, "Player"},  // the player is nearer than any enemy
        {2, 30, true, false, false, false, 0.4f, 25, "Player"},   // crouched: seen within 12 m
        {2, 30, true, false, false, false, 0.3f, 25, "One"},      // crouched, sneakier: 9 m
        {2, 30, false, true, false, false, 0.4f, 25, "One"},      // prone: 9 m
        {2, 30, false, true, true, false, 0.4f, 25, "Player"},    // heard: the full range
        {2, 30, false, false, false, true, 0.4f, 2, "Player"},    // a hunter takes the player
        {1, 30, false, false, false, false, 0.4f, 7, "Two"},      // faction 1: never the player
        {3, 30, false, false, false, false, 0.4f, 1, "Two"},      // faction 3 skips its own side
        {4, 30, false, false, false, false, 0.4f, 1, "Player"},   // no enemy NPC for faction 4
        {4, 9, false, false, false, false, 0.4f, 1, "-"},         // ... and the player out of range
        {2, 2.5f, false, false, false, false, 0.4f, 7, "-"},      // nothing in range: nothing changes
    };
    for (const Case& c : cases) {
        // A search that finds nothing leaves the old target in place, so without this reset the
        // "-" rows would show the target of the row before.
        caller.target = nullptr;
        caller.TargetAIComponent = nullptr;
        caller.factionNum = c.faction;
        caller.heardPlayer = c.heard;
        caller.huntPlayer = c.hunter;
        caller.sneakRangeMod = c.sneak;
        // The stance is written straight to the walker, with no button pressed.
        w.walker->crouched = c.crouched;
        w.walker->prone = c.prone;
        three.node().setPosition(p + Vec3{0, 0, c.threeAt});
        // Three has just been moved, and the tick starts a new frame in which the search sees its
        // new place.
        w.ticks(1);
        w.registry->FindClosestTarget(&caller.object(), &caller, caller.node().position(), c.range, c.faction);
        const std::string got = caller.target ? caller.target->name() : "-";
        EXPECT_EQ(got, c.expected) << "faction " << c.faction << " range " << c.range << " crouched " << c.crouched
                                   << " prone " << c.prone << " heard " << c.heard << " hunter " << c.hunter;
        if (got == "Player") {
            // A target without an AI component is how the caller tells the player from an NPC. He
            // gets a fixed eye height, while an NPC target brings its own.
            EXPECT_FALSE(caller.TargetAIComponent);
            EXPECT_FLOAT_EQ(caller.targetEyeHeight, 0.5f);
        } else if (caller.target) {
            // Must stop the test when null, as the lines below read through it.
            ASSERT_TRUE(caller.TargetAIComponent);
            EXPECT_EQ(&caller.TargetAIComponent->object(), caller.target.get());
            EXPECT_FLOAT_EQ(caller.targetEyeHeight, caller.TargetAIComponent->eyeHeight);
            // The search also fills in the last seen position: the target's own position raised by
            // its eye height.
            const Vec3 aim = caller.target->node().position() + Vec3{0, caller.TargetAIComponent->eyeHeight, 0};
            EXPECT_LT(distance(caller.lastVisibleTargetPosition, aim), 1e-4f);
        }
    }
    // Nothing found keeps the previous target.
    caller.target = w.player;
    // Faction 4 has no enemy NPC and the player is outside 1 m, so this search has nothing to
    // choose.
    w.registry->FindClosestTarget(&caller.object(), &caller, caller.node().position(), 1.f, 4);
    EXPECT_EQ(caller.target.get(), w.player);
}

TEST(TargetRegistry, TheMoveOrderSendsFollowingFriendsButNotLeadersAndTheFirstSpeaks) {
    ChoiceWorld w;
    const AudioClip* line = w.engine.addClip("moveTo", 1.0);
    // Both line slots get the same clip, so it does not matter which of them is spoken.
    auto withLines = [&](AI& ai) { ai.sounds.write().moveToFx1 = ai.sounds.write().moveToFx2 = line; };
    AI& follower = w.addNpc("Follower", {5, 0, 5}, 1, [&](AI& ai) {
        withLines(ai);
        ai.followPlayer = true;
    });
    AI& ordered = w.addNpc("Ordered", {-5, 0, 5}, 1, [&](AI& ai) {
        withLines(ai);
        ai.orderedMove = true;
    });
    AI& leader = w.addNpc("Leader", {5, 0, -5}, 1, [&](AI& ai) {
        withLines(ai);
        ai.followPlayer = ai.leadPlayer = true;
    });
    AI& idle = w.addNpc("Idle", {-5, 0, -5}, 1, withLines);
    AI& enemy = w.addNpc("Enemy", {8, 0, 8}, 2, [&](AI& ai) {
        withLines(ai);
        ai.followPlayer = true;
    });
    w.ticks(2);
    const Vec3 spot{20, 0, 20};
    // Follower qualifies through followPlayer and Ordered through an earlier order. Leader follows
    // but also leads, Idle does neither, and Enemy follows but is of faction 2, so those three
    // keep their home positions.
    w.registry->MoveFollowers(spot);
    for (AI* ai : {&follower, &ordered}) {
        EXPECT_EQ(ai->homePosition(), spot) << ai->name();
        EXPECT_TRUE(ai->orderedMove);
        EXPECT_FALSE(ai->followPlayer);
    }
    for (AI* ai : {&leader, &idle, &enemy}) EXPECT_NE(ai->homePosition(), spot) << ai->object().name();
    EXPECT_TRUE(leader.followPlayer);
    // Follower was added before Ordered, so it is the one to answer, and Ordered obeys in silence.
    EXPECT_EQ(follower.vocalFx->played().size(), 1u) << "the first answering NPC speaks";
    EXPECT_TRUE(ordered.vocalFx->played().empty());
}

TEST(TargetRegistry, TheHookRunsWhenTheLastNpcLeavesWhetherItDiesOrIsDestroyed) {
    NpcWorld w;
    // Added before load(), so the hooks are in place before the first NPC exists.
    auto* hooks = w.engine.addService<KitHooks>(std::make_unique<CountingHooks>());
    auto* counting = static_cast<CountingHooks*>(hooks);
    w.load();
    AI& a = w.addNpc("A", {5, 0, 5}, 1);
    AI& b = w.addNpc("B", {-5, 0, 5}, 1);
    w.ticks(2);
    ASSERT_EQ(w.registry->liveCount(), 2);
    // A dies by damage here and B is destroyed outright below, so both ways of leaving have to
    // lower the live count.
    a.object().get<NpcDamageReceiver>()->ApplyDamage({500.f, {}, {}, nullptr, false});
    w.ticks(1);
    EXPECT_EQ(w.registry->liveCount(), 1);
    EXPECT_EQ(counting->lastNpcGoneCalls, 0) << "one of two left";
    w.engine.destroy(b.object());
    w.ticks(1);
    EXPECT_EQ(w.registry->liveCount(), 0);
    // Exactly one call: the count reaching zero must run the hook once and not again.
    EXPECT_EQ(counting->lastNpcGoneCalls, 1);
}

}  // namespace
}  // namespace vm
