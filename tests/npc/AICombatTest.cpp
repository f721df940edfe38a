// The NPC agent's combat and commands: no shot at exactly the shooting range, the shot routine's
// animation and hold, voice lines while attacking, a hunter that never gives up beside one that
// does, the follow/stay command and the joke on the 34th rapid use.
#include <gtest/gtest.h>

#include <algorithm>

#include "NpcTestWorld.h"

namespace vm {
namespace {

using npctest::NpcWorld;

// The gun sits on a child object and is used without a null check, so this helper works just for
// NPCs that carry one.
int shots(const AI& ai) { return ai.object().getInChild<NpcGun>()->shotsFired(); }

TEST(AICombat, AVisibleTargetAtExactlyTheShootingRangeIsFacedButNotShot) {
    // A fresh world for both passes: first exactly at the limit, then 1 cm inside it. The second
    // pass shows that the missing shot in the first comes from the strict comparison and not from
    // a blocked view.
    for (float extra : {0.f, 0.01f}) {
        NpcWorld w;
        w.load();
        AI& npc = w.addNpc("Guard", {3, 0, 8}, 2);
        w.runGameSeconds(0.3);
        // The range is measured from where the two stand now, not from the spawn point, because
        // the test needs exact equality. A small shift in height or place after spawning would
        // spoil it.
        npc.shootRange = distance(npc.node().position(), w.player->node().position()) + extra;
        w.runGameSeconds(5.0);
        EXPECT_TRUE(npc.targetVisible);
        const Vec3 to = w.player->node().position() - npc.node().position();
        EXPECT_LT(angleDeg(npc.node().forward(), Vec3{to.x, 0, to.z}), 3.f) << "it turned to the player";
        if (extra == 0.f) EXPECT_EQ(shots(npc), 0) << "d == shootRange";
        else EXPECT_GT(shots(npc), 0) << "d < shootRange";
    }
}

TEST(AICombat, AShotPlaysTheAttackAnimationFiresOnceAfterTheDelayAndHoldsTheNpcForTwoSeconds) {
    NpcWorld w;
    w.load();
    // The clip is longer than the 0.5 s between aim and shot, so a taunt begun shortly before the
    // aim cannot run out by itself before the shot.
    const AudioClip* taunt = w.engine.addClip("taunt", 3.0);
    AI& npc = w.addNpc("Guard", {3, 0, 8}, 2, [&](AI& ai) {
        ai.delayShootTime = 0.5f;
        ai.cancelAttackTaunt = true;
        ai.sounds.write().tauntSnds = {taunt};
        ai.tauntChance = 1.f;
        ai.tauntDelay = 0.f;  // taunts from the first look on, so one is playing when the shot starts
    });
    ASSERT_TRUE(w.runUntil(6.0, [&] { return npc.shotInProgress(); }));
    const float started = w.now();
    // Without a taunt under way here, the silence checked after the shot would prove nothing.
    ASSERT_TRUE(npc.vocalFx->isPlaying()) << "a taunt plays while the NPC takes aim";
    const Animator* anim = npc.object().get<Animator>();
    EXPECT_EQ(anim->getInteger("AnimState"), 3);
    EXPECT_TRUE(anim->isTriggerSet("Attack"));
    EXPECT_EQ(npc.object().get<ClipPlayer>()->currentClip(), "Attack");
    EXPECT_EQ(shots(npc), 0);
    ASSERT_TRUE(w.runUntil(1.0, [&] { return shots(npc) == 1; }));
    EXPECT_NEAR(w.now() - started, 0.5f, 0.02f);
    // attackTime holds the end of the hold, not the moment of the shot: a shot at 5.0 s leaves it
    // at 7.0.
    EXPECT_NEAR(npc.attackTime, w.now() + 2.f, 0.02f);
    EXPECT_FALSE(npc.vocalFx->isPlaying()) << "the shot cut the taunt off";
    // The pause after the shot: the delay again plus 0 to 2.75 s.
    ASSERT_TRUE(w.runUntil(4.0, [&] { return !npc.shotInProgress(); }));
    // Measured from the shot, which came 0.5 s after the start. With this delay the pause lies
    // between 0.5 and 3.25 s, so the 4 s limit of the wait above leaves some room.
    const float pause = w.now() - started - 0.5f;
    EXPECT_GE(pause, 0.5f - 0.02f);
    EXPECT_LE(pause, 0.5f + 2.75f + 0.02f);
    EXPECT_EQ(npc.object().get<ClipPlayer>()->currentClip(), "Idle");
}

TEST(AICombat, AnAttackSaysItsAlertLineOnceThenTauntsNoMoreOftenThanTheDelay) {
    NpcWorld w;
    w.load();
    const AudioClip* alert = w.engine.addClip("alert", 0.5);
    const AudioClip* taunt = w.engine.addClip("taunt", 0.5);
    AI& npc = w.addNpc("Guard", {3, 0, 8}, 2, [&](AI& ai) {
        ai.sounds.write().alertSnds = {alert};
        ai.sounds.write().tauntSnds = {taunt};
        ai.tauntChance = 1.f;
        ai.tauntDelay = 2.f;
        // The two volumes differ so that a line played with the other kind's volume is noticed.
        ai.alertVol = 0.9f;
        ai.tauntVol = 0.6f;
    });
    w.runGameSeconds(9.0);
    int alerts = 0, taunts = 0;
    // Far enough in the past for the first taunt to pass the gap check: even one at time 0 is 10 s
    // after it.
    double lastTaunt = -10;
    for (const AudioSource::Played& p : npc.vocalFx->played()) {
        EXPECT_GE(p.pitch, 0.94f);
        EXPECT_LE(p.pitch, 1.f);
        EXPECT_EQ(p.spatialBlend, 1.f);
        if (p.clip == alert) {
            ++alerts;
            EXPECT_FLOAT_EQ(p.volume, 0.9f);
        } else if (p.clip == taunt) {
            ++taunts;
            EXPECT_FLOAT_EQ(p.volume, 0.6f);
            EXPECT_GT(p.gameTime - lastTaunt, 2.0);
            lastTaunt = p.gameTime;
        }
    }
    EXPECT_EQ(alerts, 1);
    EXPECT_GE(taunts, 2);
}

TEST(AICombat, AHunterNeverGivesUpWhileAnOrdinaryNpcGivesUpAndGoesHome) {
    NpcWorld w;
    w.load([](NpcWorld& world) {
        // A walled pen the player is put in later: no way in, no view in.
        world.addWall({-12, 2, -8 + 3}, {6.5f, 4, 0.5f});
        world.addWall({-12, 2, -8 - 3}, {6.5f, 4, 0.5f});
        // The walls stand 3 m from the pen's middle and are 6.5 m long, so they reach 3.25 m to
        // both sides, as far as the outer faces of their 0.5 m thick neighbours. The corners are
        // therefore closed.
        world.addWall({-12 + 3, 2, -8}, {0.5f, 4, 6.5f});
        world.addWall({-12 - 3, 2, -8}, {0.5f, 4, 6.5f});
    });
    const Vec3 homeA{6, 0, 6}, homeB{-6, 0, 6};
    AI& ordinary = w.addNpc("Ordinary", homeA, 2, [](AI& ai) { ai.walkSpeed = 3.f; });
    AI& hunter = w.addNpc("Hunter", homeB, 2, [](AI& ai) { ai.huntPlayer = true; });
    ASSERT_TRUE(w.runUntil(6.0, [&] { return ordinary.targetVisible && ordinary.target.get() == w.player; }));

    w.player->node().setPosition({-12, 1, -8});  // into the pen, still within the attack range
    // The player was moved through its node, so physics has to be told before the NPCs look again;
    // otherwise a sight check could still find the player at the old place.
    w.physics->syncTransforms();
    float searchedAway = 0.f;
    // The condition returns false on purpose: the run lasts the full 16 s and the lambda just
    // samples the distance along the way.
    w.runUntil(16.0, [&] {
        // The largest distance is kept because the NPC is home again at the end, where its
        // position no longer shows that it went searching.
        searchedAway = std::max(searchedAway, distance(ordinary.node().position(), homeA));
        return false;
    });
    EXPECT_GT(searchedAway, 8.f) << "it ran to where the player went while still alert";
    EXPECT_LT(distance(ordinary.node().position(), homeA), 3.f) << "gave up after 6 s unseen and went home";
    EXPECT_FALSE(ordinary.heardPlayer);
    EXPECT_EQ(hunter.target.get(), w.player) << "a hunter keeps its target";
    EXPECT_LT(distance(hunter.node().position(), {-12, 0, -8}), 6.f) << "and keeps heading for the player";
}

TEST(AICombat, FollowAndStayToggleAtMostEveryHalfSecondAndTheJokePlaysOnThe34thRapidUse) {
    NpcWorld w;
    w.load();
    const AudioClip* follow1 = w.engine.addClip("follow1", 1.0);
    const AudioClip* stay1 = w.engine.addClip("stay1", 1.0);
    const AudioClip* jokeClip = w.engine.addClip("joke", 5.0);
    AI& npc = w.addNpc("Buddy", {4, 0, 6}, 1, [&](AI& ai) {
        ai.followOnUse = true;
        AISounds& lines = ai.sounds.write();
        // Both variants share one clip, so the counts below hold whichever of the two is picked.
        lines.followFx1 = lines.followFx2 = follow1;
        lines.stayFx1 = lines.stayFx2 = stay1;
        lines.jokeFx = jokeClip;
    });
    w.runGameSeconds(1.0);
    auto count = [&](const AudioClip* c) {
        int n = 0;
        for (const AudioSource::Played& p : npc.vocalFx->played()) n += p.clip == c;
        return n;
    };

    npc.CommandNPC();
    EXPECT_TRUE(npc.followPlayer);
    EXPECT_EQ(count(follow1), 1);
    w.runGameSeconds(0.3);
    npc.CommandNPC();  // too soon: no toggle
    EXPECT_TRUE(npc.followPlayer);
    // This makes 0.9 s since the accepted use and 0.6 s since the refused one, beyond the
    // half-second limit either way.
    w.runGameSeconds(0.6);
    npc.CommandNPC();
    EXPECT_FALSE(npc.followPlayer);
    EXPECT_EQ(count(stay1), 1);
    EXPECT_LT(distance(npc.homePosition(), npc.node().position()), 1e-4f) << "where it stays is its new home";

    // Rapid uses: the count restarted with the last slow one; 34 in a row play the joke once.
    w.runGameSeconds(1.0);
    // Uses 0.1 s apart keep the count going, although most of them come too soon to toggle
    // anything.
    for (int i = 1; i <= 34; ++i) {
        npc.CommandNPC();
        EXPECT_EQ(count(jokeClip), i == 34 ? 1 : 0) << "use " << i;
        w.runGameSeconds(0.1);
    }
    const int commandLines = count(follow1) + count(stay1);
    // These 34 uses take 3.4 s, less than the 5 s joke started just before, so the whole run falls
    // within it.
    for (int i = 0; i < 34; ++i) {
        npc.CommandNPC();
        w.runGameSeconds(0.1);
    }
    EXPECT_EQ(count(jokeClip), 2) << "counted again from zero";
    EXPECT_EQ(count(follow1) + count(stay1), commandLines) << "no command line while the joke plays";

    // A use after a pause starts counting anew.
    w.runGameSeconds(1.0);
    for (int i = 0; i < 20; ++i) {
        npc.CommandNPC();
        w.runGameSeconds(0.1);
    }
    w.runGameSeconds(0.6);
    // Together the two runs make 40 uses. Had the pause not reset the count, the joke would play
    // on the 14th use of this run.
    for (int i = 0; i < 20; ++i) {
        npc.CommandNPC();
        w.runGameSeconds(0.1);
    }
    EXPECT_EQ(count(jokeClip), 2);

    // Only a friend that takes commands answers.
    npc.factionNum = 2;
    const bool before = npc.followPlayer;
    // Waiting a second rules out the half-second limit as the reason for the refusal.
    w.runGameSeconds(1.0);
    npc.CommandNPC();
    EXPECT_EQ(npc.followPlayer, before);
}

TEST(AICombat, ChangingFactionDropsTheTargetAndAnOrderedMoveEndsARunningTurn) {
    NpcWorld w;
    w.withHub = true;
    w.load();
    w.ticks(2);
    AI& npc = w.addNpc("N", {3, 0, 8}, 1);
    npc.target = w.player;
    npc.ChangeFaction(3);
    EXPECT_EQ(npc.factionNum, 3);
    EXPECT_FALSE(npc.target);

    // The turn is given 5 s, so when it is over a few frames later, the order must have ended it
    // and not its own time limit.
    npc.turnTowards({10, 0, 0}, 1.f, 5.f);
    w.ticks(2);
    ASSERT_TRUE(npc.isTurning());
    npc.GoToPosition({0, 0, 20}, true);
    // The order sets a request that the running turn acts on, so frames have to pass before the
    // turn is over and the request cleared.
    w.ticks(2);
    EXPECT_FALSE(npc.isTurning());
    EXPECT_FALSE(npc.cancelRotate) << "the turn's end clears the request";
    EXPECT_TRUE(npc.orderedMove);
    EXPECT_EQ(npc.homePosition(), (Vec3{0, 0, 20}));
}

}  // namespace
}  // namespace vm
