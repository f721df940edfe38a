#pragma once
// The gameplay event record of a run (events.jsonl): one JSON line per thing that happened in the
// game that a designer balancing it wants to count: a character spawned, damage dealt, a death with
// its killer and weapon, a revive, a change of scale, a pickup, a weapon change, a purchase or an
// unlock, a change of the coin balance, the boss challenge's course, a portal, a level's start and
// end, an ad shown or rewarded:
//
//   {"time": 12.350, "real": 12.350, "event": "death", "victim": {"id": 41, "name": "Raider", "faction": 2},
//    "killer": {"id": 7, "name": "Mutant", "faction": 3}, "weapon": "Mutant/Gun"}
//
// time is game time, real the unscaled time since the run started (seconds, 3 decimals, the
// simulated clocks: the same seed gives the same bytes). Characters are named by a number that is
// theirs for the whole run (given the first time one is mentioned, in order), their object's name
// and their faction (1 to 3; 0 the player; -1 anything else). The format is in docs/scripts.md.
//
// It is a record only: it draws no random numbers, writes no log lines and changes nothing the game
// reads, so a run's other outputs are the same bytes with or without it. Game code reports through
// the static helpers, which cost one service lookup and do nothing when no record is installed:
//
//   GameEvents::spawned(engine(), copy, "spawner");
//
// The record also keeps the counts the run summary shows: per faction the characters spawned,
// their deaths, the survivors at the end and the damage dealt and taken; shots and hits per weapon.
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class GameEvents : public Service {
  public:
    static constexpr std::string_view kFile = "events.jsonl";

    /// The record of `engine`, or null when none is installed.
    static GameEvents* of(const Engine& engine) { return engine.service<GameEvents>(); }
    /// Installs a record on `engine` unless it has one (it writes into the engine's output files,
    /// and adds the "factions" and "weapons" sections to the run summary); returns it.
    static GameEvents& install(Engine& engine);

    explicit GameEvents(Engine& engine);

    // ---- reports (each does nothing without a record) ----
    /// A character was created: by "spawner" (a spawn source), "player" (the spawn gun), "allies"
    /// (summoned against a boss), "airdrop" (a gift box).
    static void spawned(Engine& engine, const SceneObject& character, std::string_view by) {
        if (GameEvents* g = of(engine)) g->onSpawned(character, by);
    }
    /// A revive gun brought `character` back (a new copy in the dead one's place).
    static void revived(Engine& engine, const SceneObject& character) {
        if (GameEvents* g = of(engine)) g->onRevived(character);
    }
    /// A fired shot of `weapon` (its unit, or an NPC's gun): counted per weapon, no line of its own.
    static void shot(Engine& engine, const SceneObject& weapon) {
        if (GameEvents* g = of(engine)) g->onShot(weapon);
    }
    /// `victim` took `amount` of damage from `attacker` (null: nobody known) with `weapon` (the
    /// weapon unit, an NPC's gun, a grenade or arrow; null: none known).
    static void damage(Engine& engine, const SceneObject* attacker, const SceneObject& victim,
                       const SceneObject* weapon, float amount) {
        if (GameEvents* g = of(engine)) g->onDamage(attacker, victim, weapon, amount);
    }
    /// `victim` died; the killer and weapon are those of the last damage it took.
    static void died(Engine& engine, const SceneObject& victim) {
        if (GameEvents* g = of(engine)) g->onDied(victim);
    }
    /// The scaling mode changed `character`'s local scale from `from` to `to` (uniform factors).
    static void scaled(Engine& engine, const SceneObject& character, float from, float to) {
        if (GameEvents* g = of(engine)) g->onScaled(character, from, to);
    }
    /// The player picked up `item` (a weapon pickup) for weapon number `weapon`.
    static void pickup(Engine& engine, std::string_view item, int weapon) {
        if (GameEvents* g = of(engine)) g->onPickup(item, weapon);
    }
    /// The player's weapon in hand changed to number `to`, the unit `name`.
    static void weaponChanged(Engine& engine, int from, int to, std::string_view name) {
        if (GameEvents* g = of(engine)) g->onWeaponChanged(from, to, name);
    }
    /// Coins paid for `what` (a gun); the balance before and after.
    static void purchase(Engine& engine, std::string_view what, int coinsBefore, int coinsAfter) {
        if (GameEvents* g = of(engine)) g->onPurchase(what, coinsBefore, coinsAfter);
    }
    /// `what` unlocked `how` ("video", "coins"); the coin balance before and after.
    static void unlock(Engine& engine, std::string_view what, std::string_view how, int coinsBefore, int coinsAfter) {
        if (GameEvents* g = of(engine)) g->onUnlock(what, how, coinsBefore, coinsAfter);
    }
    /// The coin balance changed (`why`: "start", "purchase", ...).
    static void coins(Engine& engine, int before, int after, std::string_view why) {
        if (GameEvents* g = of(engine)) g->onCoins(before, after, why);
    }
    /// The boss challenge: "offered", "accepted", "refused", "lost" (its timer ran out); "won" is
    /// recorded by the record itself when a marked boss dies.
    static void boss(Engine& engine, std::string_view what) {
        if (GameEvents* g = of(engine)) g->onBoss(what);
    }
    /// `boss` (and everything under it) is the challenge's boss: its death is "won".
    static void markBoss(Engine& engine, const SceneObject& boss) {
        if (GameEvents* g = of(engine)) g->onMarkBoss(boss);
    }
    /// A portal's video changes the environment (from the level under way's) to `to`.
    static void portal(Engine& engine, int to) {
        if (GameEvents* g = of(engine)) g->onPortal(g->level_, to);
    }
    /// A level (an environment of the gameplay scene) started.
    static void levelStart(Engine& engine, int environment) {
        if (GameEvents* g = of(engine)) g->onLevelStart(environment);
    }
    /// The level under way ended: "failed" (the failure panel), "left" (its scene unloaded),
    /// "runEnded" (the run ended during it).
    static void levelEnd(Engine& engine, std::string_view how) {
        if (GameEvents* g = of(engine)) g->onLevelEnd(how);
    }
    /// An ad was shown ("rewarded", "interstitial") for `placement`.
    static void adShown(Engine& engine, std::string_view format, std::string_view placement) {
        if (GameEvents* g = of(engine)) g->onAd("adShown", format, placement);
    }
    /// A rewarded ad's reward arrived for `placement`.
    static void adRewarded(Engine& engine, std::string_view placement) {
        if (GameEvents* g = of(engine)) g->onAd("adRewarded", "rewarded", placement);
    }

    /// The run is over: ends a level under way ("runEnded") and counts the survivors.
    void finish();

    // ---- counts (the run summary, tests) ----
    struct Faction {
        int spawned = 0, deaths = 0, survivors = 0;
        double damage = 0.0, damageTaken = 0.0;
    };
    struct Weapon {
        int shots = 0, hits = 0, kills = 0;
        double damage = 0.0;
    };
    /// By faction: 0 the player, 1 to 3 the NPC factions.
    const std::map<int, Faction>& factions() const { return factions_; }
    /// By weapon label ("Pistol", "Ranger/Gun", "Grenade").
    const std::map<std::string, Weapon>& weapons() const { return weapons_; }
    /// Lines written so far.
    size_t lines() const { return lines_; }

    /// The label of a weapon object: an NPC's gun is "<NPC>/<gun>", anything else its own name.
    static std::string weaponLabel(const SceneObject& weapon);

    void onSceneUnloading(const Scene& scene) override;

  private:
    struct Who {
        int id = 0;
        std::string name;
        int faction = -1;
    };
    struct LastHit {
        Who attacker;
        bool hasAttacker = false;
        std::string weapon;
    };

    void onSpawned(const SceneObject& character, std::string_view by);
    void onRevived(const SceneObject& character);
    void onShot(const SceneObject& weapon);
    void onDamage(const SceneObject* attacker, const SceneObject& victim, const SceneObject* weapon, float amount);
    void onDied(const SceneObject& victim);
    void onScaled(const SceneObject& character, float from, float to);
    void onPickup(std::string_view item, int weapon);
    void onWeaponChanged(int from, int to, std::string_view name);
    void onPurchase(std::string_view what, int before, int after);
    void onUnlock(std::string_view what, std::string_view how, int before, int after);
    void onCoins(int before, int after, std::string_view why);
    void onBoss(std::string_view what);
    void onMarkBoss(const SceneObject& boss);
    void onPortal(int from, int to);
    void onLevelStart(int environment);
    void onLevelEnd(std::string_view how);
    void onAd(std::string_view event, std::string_view format, std::string_view placement);

    /// The character `object` belongs to (its NPC's or the player's object; else itself) and its faction.
    static const SceneObject& characterOf(const SceneObject& object, int* faction = nullptr);
    /// The character `object` is (the NPC or player it belongs to), with its run-long number.
    Who who(const SceneObject& object);
    /// A line's opening: {"time": T, "real": R, "event": "NAME"
    std::string open(std::string_view event) const;
    void write(std::string& line);
    static void appendWho(std::string& out, std::string_view key, const Who& w);

    Engine& engine_;
    size_t lines_ = 0;
    int nextId_ = 1;  // 0 is the player
    // Keyed by the characters' life records, held so that a record is never reused by a later
    // object while it stands for this one.
    std::unordered_map<const Life*, Who> ids_;
    std::vector<Ref<SceneObject>> held_;
    std::unordered_map<const Life*, LastHit> lastHit_;
    std::vector<Ref<SceneObject>> bosses_;
    std::map<int, Faction> factions_;
    std::map<std::string, Weapon> weapons_;
    bool levelOpen_ = false;
    int level_ = -1;
    bool finished_ = false;
};

}  // namespace vm
