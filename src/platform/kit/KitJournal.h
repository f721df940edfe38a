#pragma once
// The kit's journal: a record of the shots, deaths and spawns of a run, kept only when someone asked
// for it (`vellomark play --map` installs one to draw the session map). Kit code reports through the
// static helpers, which cost one service lookup and do nothing when no journal is installed:
//
//   KitJournal::shot(engine(), origin, origin + dir * range, npc ? npc->faction() : KitJournal::kUnknown);
//   KitJournal::died(engine(), object());
//
// Factions: 0 is the player, 1 to 3 the NPC factions, kUnknown (-1) anything else.
// Every entry keeps the game time and the handle of the scene it happened in. Where shots strike
// and where grenades go off are kept too (the viewer's sparks and explosions).
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"

namespace vm {

class SceneObject;

class KitJournal : public Service {
  public:
    static constexpr int kPlayer = 0;
    static constexpr int kUnknown = -1;

    struct Shot {
        double time = 0.0;
        int scene = 0;
        Vec3 from, to;  // muzzle and the end of the shot's reach (metres, world)
        int faction = kUnknown;
    };
    struct Death {
        double time = 0.0;
        int scene = 0;
        Vec3 position;
        int faction = kUnknown;
    };
    struct Spawn {
        double time = 0.0;
        int scene = 0;
        Vec3 position;
        int faction = kUnknown;
    };
    /// Where a shot struck something solid.
    struct Impact {
        double time = 0.0;
        int scene = 0;
        Vec3 point, normal, from;  // the hit, the surface's normal there, the shot's origin
        bool flesh = false;        // a character (tag "Flesh") rather than a wall or the ground
    };
    /// A grenade going off.
    struct Blast {
        double time = 0.0;
        int scene = 0;
        Vec3 position;
        float radius = 0.f;  // metres
    };

    /// The journal of `engine`, or null when none is installed.
    static KitJournal* of(const Engine& engine) { return engine.service<KitJournal>(); }
    /// Installs a journal on `engine` unless it has one; returns it.
    static KitJournal& install(Engine& engine);

    // ---- reports (each does nothing without a journal) ----
    static void shot(const Engine& engine, Vec3 from, Vec3 to, int faction) {
        if (KitJournal* j = of(engine)) j->addShot(engine, from, to, faction);
    }
    static void death(const Engine& engine, Vec3 position, int faction) {
        if (KitJournal* j = of(engine)) j->addDeath(engine, position, faction);
    }
    /// `object` died where it stands; its faction is that of the NPC agent on it (kUnknown without).
    static void died(const Engine& engine, const SceneObject& object) {
        if (KitJournal* j = of(engine)) j->addDeath(engine, object);
    }
    static void impact(const Engine& engine, Vec3 from, Vec3 point, Vec3 normal, bool flesh) {
        if (KitJournal* j = of(engine)) j->impacts_.push_back({engine.gameTime(), sceneOf(engine), point, normal, from, flesh});
    }
    static void blast(const Engine& engine, Vec3 position, float radius) {
        if (KitJournal* j = of(engine)) j->blasts_.push_back({engine.gameTime(), sceneOf(engine), position, radius});
    }
    static void spawn(const Engine& engine, Vec3 position, int faction) {
        if (KitJournal* j = of(engine)) j->addSpawn(engine, position, faction);
    }
    /// `object` was just created (a spawned character): its position, and the faction of the NPC
    /// agent on it or below it (kUnknown without one).
    static void spawned(const Engine& engine, const SceneObject& object) {
        if (KitJournal* j = of(engine)) j->addSpawn(engine, object);
    }

    void addShot(const Engine& engine, Vec3 from, Vec3 to, int faction);
    void addDeath(const Engine& engine, Vec3 position, int faction);
    void addDeath(const Engine& engine, const SceneObject& object);
    void addSpawn(const Engine& engine, Vec3 position, int faction);
    void addSpawn(const Engine& engine, const SceneObject& object);

    const std::vector<Shot>& shots() const { return shots_; }
    const std::vector<Death>& deaths() const { return deaths_; }
    const std::vector<Spawn>& spawns() const { return spawns_; }
    const std::vector<Impact>& impacts() const { return impacts_; }
    const std::vector<Blast>& blasts() const { return blasts_; }

    /// The faction of the NPC agent on `object` or below it, else kUnknown.
    static int factionOf(const SceneObject& object);

  private:
    std::vector<Shot> shots_;
    std::vector<Death> deaths_;
    std::vector<Spawn> spawns_;
    std::vector<Impact> impacts_;
    std::vector<Blast> blasts_;
    static int sceneOf(const Engine& engine);
};

}  // namespace vm
