#pragma once
// The target registry: the scene's list of NPCs, on the scene object named "NPC Manager". NPCs add
// themselves on their first frame and are removed when they die or are destroyed; when the last one
// leaves, the game's last-NPC-gone hook runs.
//
// Target choice (FindClosestTarget): the nearest registered NPC hostile to the caller's faction
// within range (ties go to the one registered first), unless the player is nearer and within the
// player's detection range, which shrinks while the player crouches or lies prone and the caller has
// not heard him. A hunter always takes the player. Nothing changes when nothing qualifies.
//
// The search is served by one grid of positions per faction, rebuilt at most once per frame and at
// once when the list changes, when an NPC reports a change of faction, or when asked between frames.
// NPCs move in the frame's navigation step, after every routine has run, so within a frame the grid
// is current; a candidate is still checked against its current position and faction, and cells are
// searched with a metre of slack for small moves (an agent placed on the mesh anew). Cells are
// searched outwards from the caller and the search stops once no unseen cell can hold anything
// nearer, so a crowd of thousands costs a few cells per search, and a faction with no enemy left
// costs nothing. The result is that of a walk over the whole list.
//
// Move order (MoveFollowers): every faction-1 NPC that follows the player or is on an ordered move,
// and does not lead the player, runs to one position and stops following; the first says a line.
#include <cstdint>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class NpcAgent;
class PlayerWalker;
class SceneObject;

class TargetRegistry : public Behaviour {
    VM_BEHAVIOUR(TargetRegistry, Behaviour)

public:
    static constexpr const char* kObjectName = "NPC Manager";

    /// The registered NPCs, in the order they were added. Entries of destroyed NPCs are skipped.
    std::vector<Ref<NpcAgent>> Npcs;
    /// The player, and its walker (crouch and prone flags, capsule height); taken from the main
    /// camera's camera controller when empty.
    Ref<SceneObject> playerObj;
    Ref<PlayerWalker> FPSWalker;

    /// The registry on the active object named "NPC Manager", or null.
    static TargetRegistry* of(const Engine& engine);

    void AddNpc(NpcAgent* npc);
    /// Takes one entry of `npc` out; when that leaves no NPC, the last-NPC-gone hook runs.
    void RemoveNpc(NpcAgent* npc);
    /// Registered NPCs that still exist.
    int liveCount() const;

    /// The closest-hostile search for `npc` at `position` within `range` metres, for `faction`;
    /// sets the NPC's target to what it finds (see the top of this file). `npcObject` is the NPC's
    /// scene object.
    void FindClosestTarget(SceneObject* npcObject, NpcAgent* npc, Vec3 position, float range, int faction);

    /// The nearest registered NPC other than `caller`, hostile to `faction`, nearer than `range` to
    /// `position` (ties: registered first); null when none. `distanceOut` gets its distance (or
    /// `range` when none).
    NpcAgent* closestHostile(const NpcAgent* caller, Vec3 position, float range, int faction,
                             float* distanceOut = nullptr);
    /// The same search as a plain walk over the list (the reference the grid must match).
    NpcAgent* closestHostileByWalk(const NpcAgent* caller, Vec3 position, float range, int faction,
                                   float* distanceOut = nullptr) const;

    /// The move order: every answering NPC (faction 1, following or on an ordered move, not
    /// leading the player) runs to `position`; the first of them says a move-order line.
    void MoveFollowers(Vec3 position);

    /// True when factions `a` and `b` fight each other (1, 2 and 3 are each hostile to the others).
    static bool hostile(int a, int b) { return a != b && a >= 1 && a <= 3 && b >= 1 && b <= 3; }

    /// An NPC changed its faction during a frame: the next search rebuilds the grids.
    void factionChanged() { gridValid_ = false; }

    /// Grid rebuilds so far (benchmarks, tests).
    uint64_t gridBuilds() const { return builds_; }

private:
    struct Item {
        float x = 0, z = 0;   // position when the grid was built
        uint32_t index = 0;   // into Npcs
    };
    /// The NPCs of one faction: cells of `cell` metres from (minX, minZ), nx by nz, items by cell.
    struct Grid {
        std::vector<Item> items;
        std::vector<uint32_t> cellStart;  // nx * nz + 1 offsets into items
        float cell = 8.f, minX = 0.f, minZ = 0.f;
        int nx = 0, nz = 0;
        void build(std::vector<Item>& scratch);
    };
    static constexpr int kFactions = 3;

    void findPlayer();
    void refreshGrids();
    /// Searches one faction's grid, improving (best, bestIndex, bestAgent).
    void searchGrid(const Grid& g, const NpcAgent* caller, Vec3 p, float range, int faction, float& best,
                    uint32_t& bestIndex, NpcAgent*& bestAgent) const;

    Grid grids_[kFactions];
    std::vector<Item> scratch_[kFactions];  // kept between builds for their capacity
    bool gridValid_ = false;
    uint64_t gridFrame_ = 0;
    uint64_t builds_ = 0;
};

}  // namespace vm
