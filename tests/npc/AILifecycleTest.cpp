// The NPC agent's life: dormant until the player's first ordinary shot and woken by it, started at
// once when placed after it, the random spawn chance, the freeze, the navigation mesh retry, the
// hunter switch, and routines and hub handlers of an NPC destroyed mid-routine.
#include <gtest/gtest.h>

#include <cmath>

#include "NpcTestWorld.h"
#include "game/GameController.h"
#include "game/GameUIController.h"
#include "platform/core/TypeRegistry.h"
#include "tools/FirstPersonKitHooks.h"

namespace vm {
namespace {

using npctest::NpcWorld;

/// The gameplay scene pieces the wake-up needs: the hub, the scene controller (whose children are
/// the characters the player spawned) with an NPC template, and the gameplay screen's hourglass.
struct WakeWorld : NpcWorld {
    GameController* controller = nullptr;
    GameUIController* ui = nullptr;
    SceneObject* hourGlass = nullptr;
    SceneObject* soldier = nullptr;

    WakeWorld() {
        withHub = true;
        load([this](NpcWorld& w) {
            Engine& e = w.engine;
            soldier = &w.npcTemplate("Soldier", 2);
            controller = e.create("GameController").add<GameController>();
            controller->objectToInstantiate = soldier;
            SceneObject& screen = e.create("GameUI");
            hourGlass = &e.create("HourGlass", &screen.node());
            ui = screen.add<GameUIController>();
            ui->hourGlassUI = hourGlass;
        });
        ticks(2);  // the hub's first frame: new NPCs now wait for the first shot
    }
    AI& spawnByPlayer(Vec3 at) {
        controller->InstantiaeObject(at);
        const auto& kids = controller->node().children();
        return *kids.back()->object().get<AI>();
    }
};

TEST(AILifecycle, DormantFacingThePlayerUntilTheFirstOrdinaryShotThenWokenWithinATenthOfASecond) {
    WakeWorld w;
    ASSERT_FALSE(Constants::firstFire);
    AI& npc = w.spawnByPlayer({6, 0, 8});
    w.runGameSeconds(2.0);

    // Dormant: no spawn routine ran, it stands idle facing the player (horizontally).
    EXPECT_EQ(npc.spawnFinishedTime(), 0.f);
    EXPECT_EQ(NpcWorld::animState(npc), 0);
    const Vec3 toPlayer = Vec3{0, 0, 0} - Vec3{6, 0, 8};
    EXPECT_GT(dot(npc.node().forward(), toPlayer.normalized()), 0.999f);
    EXPECT_FALSE(w.hourGlass->activeSelf());

    // Special weapons never wake the NPCs.
    for (int flag = 0; flag < 4; ++flag) {
        w.rifle->isAliasWeapon = flag == 0;
        w.rifle->isReviveWeapon = flag == 1;
        w.rifle->isInjectorWeapon = flag == 2;
        w.rifle->isImmortalWeapon = flag == 3;
        w.rifle->FireStep();
        w.runGameSeconds(0.3);
        EXPECT_FALSE(Constants::firstFire) << "special weapon " << flag;
        EXPECT_EQ(npc.spawnFinishedTime(), 0.f);
    }
    w.rifle->isImmortalWeapon = false;

    const float shot = w.now();
    w.rifle->FireStep();
    EXPECT_TRUE(Constants::firstFire);
    EXPECT_TRUE(w.hourGlass->activeSelf());
    ASSERT_TRUE(w.runUntil(1.0, [&] { return npc.spawnFinishedTime() > 0.f; }));
    EXPECT_NEAR(npc.spawnFinishedTime() - shot, 0.1f, 0.02f);
}

TEST(AILifecycle, AnNpcPlacedAfterTheFirstShotStartsAtOnceAndShowsTheHourglass) {
    WakeWorld w;
    AI& first = w.spawnByPlayer({6, 0, 8});
    w.ticks(1);
    w.rifle->FireStep();
    ASSERT_TRUE(Constants::firstFire);
    w.runGameSeconds(0.5);
    ASSERT_GT(first.spawnFinishedTime(), 0.f);

    w.hourGlass->setActive(false);
    const float placed = w.now();
    AI& later = w.spawnByPlayer({-6, 0, 8});
    EXPECT_TRUE(w.hourGlass->activeSelf());
    ASSERT_TRUE(w.runUntil(1.0, [&] { return later.spawnFinishedTime() > 0.f; }));
    EXPECT_NEAR(later.spawnFinishedTime() - placed, 0.1f, 0.02f);
}

TEST(AILifecycle, RandomSpawnChanceOneKeepsEveryNpcAndZeroRemovesThem) {
    for (float chance : {1.f, 0.f}) {
        NpcWorld w;
        w.load();
        std::vector<Ref<SceneObject>> made;
        for (int i = 0; i < 12; ++i)
            made.emplace_back(&w.addNpc(std::string("N").append(std::to_string(i)), {float(i) * 2.f - 12.f, 0, 10}, 1,
                                        [&](AI& ai) { ai.randomSpawnChance = chance; })
                                   .object());
        w.ticks(3);
        int alive = 0;
        for (const Ref<SceneObject>& o : made) alive += bool(o);
        EXPECT_EQ(alive, chance == 1.f ? 12 : 0) << "chance " << chance;
        EXPECT_EQ(w.registry->liveCount(), alive);
        // The spawn routines started on enable never ran against the removed NPCs.
        w.runGameSeconds(0.5);
        EXPECT_EQ(w.logLines("Navmesh"), 0);
    }
}

TEST(AILifecycle, FreezeZeroesTheSpeedsAndTheReleaseRestoresThoseOfTheFirstFrame) {
    NpcWorld w;
    w.load();
    AI& npc = w.addNpc("N", {5, 0, 5}, 1, [](AI& ai) {
        ai.runSpeed = 5.f;
        ai.walkSpeed = 2.f;
        ai.walkAnimSpeed = 1.5f;
        ai.runAnimSpeed = 2.5f;
    });
    w.ticks(2);  // first frame read the originals
    npc.runSpeed = 9.f;
    npc.walkSpeed = 3.f;
    EventManager::FreezeAllies.raise(true);
    EXPECT_TRUE(npc.isFrozen());
    EXPECT_EQ(npc.runSpeed, 0.f);
    EXPECT_EQ(npc.walkSpeed, 0.f);
    EXPECT_EQ(npc.walkAnimSpeed, 0.f);
    EXPECT_EQ(npc.runAnimSpeed, 0.f);

    // An NPC made during the freeze subscribed after it: not frozen.
    AI& late = w.addNpc("Late", {-5, 0, 5}, 1);
    EXPECT_FALSE(late.isFrozen());

    EventManager::FreezeAllies.raise(false);
    EXPECT_FALSE(npc.isFrozen());
    EXPECT_EQ(npc.runSpeed, 5.f);
    EXPECT_EQ(npc.walkSpeed, 2.f);
    EXPECT_EQ(npc.walkAnimSpeed, 1.5f);
    EXPECT_EQ(npc.runAnimSpeed, 2.5f);
}

TEST(AILifecycle, AFrozenNpcTurnsTowardsThePlayerButNeverShoots) {
    NpcWorld w;
    w.load();
    AI& npc = w.addNpc("Guard", {3, 0, 8}, 2);
    w.ticks(2);
    EventManager::FreezeAllies.raise(true);
    npc.node().setEulerAngles({0, 90, 0});  // facing sideways (a player behind a calm NPC goes unseen)
    w.runGameSeconds(4.0);
    const Vec3 toPlayer = (w.player->node().position() - npc.node().position());
    const Vec3 flat = Vec3{toPlayer.x, 0, toPlayer.z}.normalized();
    EXPECT_GT(dot(npc.node().forward(), flat), 0.99f) << "it turned towards the player";
    EXPECT_EQ(npc.object().getInChild<NpcGun>()->shotsFired(), 0);
    EXPECT_LT(distance(npc.node().position(), {3, 0, 8}), 0.5f) << "it did not walk";

    EventManager::FreezeAllies.raise(false);
    ASSERT_TRUE(w.runUntil(6.0, [&] { return npc.object().getInChild<NpcGun>()->shotsFired() > 0; }));
}

TEST(AILifecycle, OffTheMeshTheSpawnRoutineRetriesWithItsLogLineAndNothingElseRuns) {
    NpcWorld w;
    w.load();
    AI& npc = w.addNpc("Lost", {200, 0, 200}, 1);
    w.runGameSeconds(1.0);
    const int lines = w.logLines(AI::kNavmeshMissing);
    // One try every 0.1 s plus a frame: about eight in a second.
    EXPECT_GE(lines, 7);
    EXPECT_LE(lines, 10);
    EXPECT_EQ(npc.spawnFinishedTime(), 0.f);
    // Put back near the mesh, the next try succeeds and the retries stop.
    npc.node().setPosition({10, 0, 10});
    ASSERT_TRUE(w.runUntil(1.0, [&] { return npc.spawnFinishedTime() > 0.f; }));
    const int after = w.logLines(AI::kNavmeshMissing);
    w.runGameSeconds(1.0);
    EXPECT_EQ(w.logLines(AI::kNavmeshMissing), after);
}

TEST(AILifecycle, AHunterSwitchesToFactionTwoWithAHugeRangeAndChasesThePlayer) {
    NpcWorld w;
    w.load();
    AI& hunter = w.addNpc("Hunter", {20, 0, 20}, 1, [](AI& ai) { ai.huntPlayer = true; });
    w.runGameSeconds(0.5);
    EXPECT_EQ(hunter.factionNum, 2);
    EXPECT_EQ(hunter.attackRange, 2048.f);
    EXPECT_EQ(hunter.target.get(), w.player);
    EXPECT_FLOAT_EQ(hunter.targetEyeHeight, 0.5f);
    const float start = distance(hunter.node().position(), w.player->node().position());
    w.runGameSeconds(2.0);
    EXPECT_LT(distance(hunter.node().position(), w.player->node().position()), start - 3.f);
}

// ---- an NPC destroyed mid-routine ---------------------------------------------------------------

TEST(AILifecycle, RoutinesAndHubHandlersOfAnNpcDestroyedMidRoutineNeverRunAgainstIt) {
    for (bool immediate : {false, true}) {
        NpcWorld w;
        w.load();
        // Two enemies close enough to shoot: each ends up in its attack, shot and turn routines.
        AI& a = w.addNpc("A", {1, 0, 10}, 2, [](AI& ai) { ai.delayShootTime = 0.5f; });
        AI& b = w.addNpc("B", {-1, 0, 16}, 3, [](AI& ai) { ai.delayShootTime = 0.5f; });
        Ref<AI> aRef = &a;
        ASSERT_TRUE(w.runUntil(8.0, [&] { return a.shotInProgress(); })) << "a shot under way";
        ASSERT_TRUE(b.target.get() == &a.object() || a.target.get() == &b.object());

        if (immediate) w.engine.destroyImmediate(a.object());
        else w.engine.destroy(a.object());
        w.ticks(1);
        ASSERT_FALSE(aRef);
        // Hub events reach nobody destroyed.
        EventManager::FreezeAllies.raise(true);
        EventManager::FreezeAllies.raise(false);
        EventManager::ActiveAi.raise();
        EXPECT_EQ(EventManager::FreezeAllies.handlerCount(), 1u) << "only B is still subscribed";
        // B's references to A test missing; its attack ends and it goes on with its watch.
        EXPECT_FALSE(b.TargetAIComponent);
        w.runGameSeconds(3.0);
        EXPECT_TRUE(!b.target || b.target.get() == w.player) << "B dropped A";
        EXPECT_FALSE(b.heardTarget);
        EXPECT_EQ(w.registry->liveCount(), 1);
        EXPECT_EQ(w.logLines("exception"), 0);

    }
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

TEST(AILifecycle, TheSoundsAreSetByNameAndTheCopiesOfATemplateShareThemUntilOneIsWritten) {
    NpcWorld w;
    SceneObject* soldier = nullptr;
    w.load([&](NpcWorld& world) { soldier = &world.npcTemplate("Soldier", 2); });
    using Line = const AudioClip* AISounds::*;
    using Lines = std::vector<const AudioClip*> AISounds::*;
    const std::pair<const char*, Line> single[] = {
        {"stayFx1", &AISounds::stayFx1},     {"stayFx2", &AISounds::stayFx2},     {"followFx1", &AISounds::followFx1},
        {"followFx2", &AISounds::followFx2}, {"moveToFx1", &AISounds::moveToFx1}, {"moveToFx2", &AISounds::moveToFx2},
        {"jokeFx", &AISounds::jokeFx},       {"jokeFx2", &AISounds::jokeFx2}};
    const std::pair<const char*, Lines> lists[] = {
        {"tauntSnds", &AISounds::tauntSnds}, {"alertSnds", &AISounds::alertSnds}, {"footSteps", &AISounds::footSteps}};
    const TypeInfo& type = AI::staticType();
    AI& original = *soldier->get<AI>();
    std::string why;
    for (const auto& [name, member] : single) {
        const AudioClip* clip = w.engine.addClip(name, 1.0);
        ASSERT_TRUE(type.field(name)->set(original, Value(clip), why)) << name << ": " << why;
    }
    for (const auto& [name, member] : lists) {
        const AudioClip* clip = w.engine.addClip(name, 1.0);
        ASSERT_TRUE(type.field(name)->set(original, Value(ValueArray{clip, clip}), why)) << name << ": " << why;
    }

    AI& first = *w.engine.instantiate(*soldier, Vec3{4, 0, 8}, Quat::identity()).get<AI>();
    AI& second = *w.engine.instantiate(*soldier, Vec3{-4, 0, 8}, Quat::identity()).get<AI>();
    for (const AI* ai : {&original, &first, &second}) {
        for (const auto& [name, member] : single) {
            EXPECT_EQ(((*ai->sounds).*member)->name, name);
            EXPECT_EQ(*type.field(name)->get(*ai).as<const AudioClip*>(), (*ai->sounds).*member) << name;
        }
        for (const auto& [name, member] : lists) {
            ASSERT_EQ(((*ai->sounds).*member).size(), 2u) << name;
            EXPECT_EQ(((*ai->sounds).*member)[1]->name, name);
        }
    }
    EXPECT_TRUE(first.sounds.sameAs(original.sounds));
    EXPECT_TRUE(second.sounds.sameAs(original.sounds));

    // Written by name on one copy: the template and the other copy keep their footsteps.
    const AudioClip* gravel = w.engine.addClip("gravel", 0.2);
    ASSERT_TRUE(type.field("footSteps")->set(first, Value(ValueArray{gravel}), why)) << why;
    EXPECT_EQ(first.sounds->footSteps, std::vector<const AudioClip*>{gravel});
    EXPECT_EQ(first.sounds->jokeFx->name, "jokeFx");
    for (const AI* ai : {&original, &second}) {
        ASSERT_EQ(ai->sounds->footSteps.size(), 2u);
        EXPECT_EQ(ai->sounds->footSteps[0]->name, "footSteps");
    }
}

TEST(AILifecycle, ADisabledNpcLeavesTheRegistryAndRejoinsWhenEnabledAgain) {
    WakeWorld w;
    FirstPersonKitHooks::install(w.engine);
    AI& hostile = w.addNpc("Hostile", {0, 0, 10}, 2);
    AI& friendly = w.addNpc("Friend", {3, 0, 10}, 1);
    w.ticks(2);
    ASSERT_EQ(w.registry->liveCount(), 2);
    w.hourGlass->setActive(true);

    // Switched off (as the scene controller does with the environments not chosen): out of the
    // list, so it is no one's target, and the hourglass stays while another NPC is left.
    friendly.object().setActive(false);
    EXPECT_EQ(w.registry->liveCount(), 1);
    w.registry->FindClosestTarget(&hostile.object(), &hostile, hostile.node().position(), 30.f, 2);
    EXPECT_NE(hostile.target.get(), &friendly.object());
    EXPECT_TRUE(w.hourGlass->activeSelf());

    hostile.object().setActive(false);
    EXPECT_EQ(w.registry->liveCount(), 0);
    EXPECT_FALSE(w.hourGlass->activeSelf()) << "the last NPC gone hides the hourglass";

    friendly.object().setActive(true);
    hostile.object().setActive(true);
    EXPECT_EQ(w.registry->liveCount(), 2) << "each rejoins once";
    hostile.target = nullptr;
    w.registry->FindClosestTarget(&hostile.object(), &hostile, hostile.node().position(), 30.f, 2);
    EXPECT_EQ(hostile.target.get(), &friendly.object());

    // Death takes it out once; the disable that follows changes nothing more.
    friendly.object().get<NpcDamageReceiver>()->ApplyDamage({500.f, {}, {0, 0, 1}, w.player, true});
    EXPECT_EQ(w.registry->liveCount(), 1);
}

}  // namespace
}  // namespace vm
