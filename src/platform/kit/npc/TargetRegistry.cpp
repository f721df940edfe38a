/*
 * Keeps the list of NPCs and picks a target for an NPC that asks: the player or the nearest
 * hostile NPC. To avoid measuring every pair, refreshGrids sorts the NPCs into one flat grid per
 * faction, and closestHostile searches the hostile grids in rings outward from the caller. Grid
 * items hold indexes into Npcs, so AddNpc and RemoveNpc mark the grids stale. FindClosestTarget
 * weighs the find against the player and reports the choice to the NPC; MoveFollowers passes a
 * move order to the NPCs that accept it.
 */
#include "platform/kit/npc/TargetRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/npc/PlayerRig.h"
#include "platform/kit/KitHooks.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/npc/NpcAgent.h"

namespace vm {

VM_REGISTER(TargetRegistry)
void TargetRegistry::describe(TypeBuilder<TargetRegistry>& t) {
    t.field("Npcs", &TargetRegistry::Npcs)
        .field("playerObj", &TargetRegistry::playerObj)
        .field("FPSWalker", &TargetRegistry::FPSWalker)
        .method("AddNpc", &TargetRegistry::AddNpc)
        .method("RemoveNpc", &TargetRegistry::RemoveNpc)
        .method("MoveFollowers", &TargetRegistry::MoveFollowers);
}

namespace {
/// Slack (metres) for NPCs that moved a little since the grid was built.
constexpr float kMoveSlack = 1.f;
/// Wanted NPCs per cell, and bounds on the cell edge (metres) and on the cells per axis.
constexpr float kItemsPerCell = 4.f;
constexpr float kMinCell = 2.f, kMaxCell = 64.f;
constexpr int kMaxCellsPerAxis = 512;
constexpr uint32_t kNoIndex = std::numeric_limits<uint32_t>::max();
}  // namespace

TargetRegistry* TargetRegistry::of(const Engine& engine) {
    SceneObject* o = engine.find(kObjectName);
    return o ? o->get<TargetRegistry>() : nullptr;
}

// ---- the list -------------------------------------------------------------------------------------

void TargetRegistry::AddNpc(NpcAgent* npc) {
    if (!npc) return;
    Npcs.emplace_back(npc);
    gridValid_ = false;
}

// Removes one entry, the first match. An unlisted NPC returns early, so lastNpcGone is called only
// by a removal that leaves no live NPC in the list.
void TargetRegistry::RemoveNpc(NpcAgent* npc) {
    if (!npc) return;
    // Compare life records first: only a match needs its record read.
    auto it = std::find_if(Npcs.begin(), Npcs.end(),
                           [&](const Ref<NpcAgent>& r) { return r.refersTo(npc) && r.get() == npc; });
    if (it == Npcs.end()) return;
    Npcs.erase(it);
    // Erasing shifts the later entries: with A, B and C listed, removing A moves C from index 2 to
    // 1, and old grid items would name the wrong NPC.
    gridValid_ = false;
    // Entries of destroyed NPCs are dropped when the grids are next built.
    if (std::none_of(Npcs.begin(), Npcs.end(), [](const Ref<NpcAgent>& r) { return bool(r); }))
        KitHooks::of(engine()).lastNpcGone();
}

int TargetRegistry::liveCount() const {
    int n = 0;
    for (const Ref<NpcAgent>& r : Npcs) n += bool(r);
    return n;
}

void TargetRegistry::findPlayer() {
    if (playerObj && FPSWalker) return;
    if (!playerObj)
        if (const CameraController* cc = mainCameraController(engine())) playerObj = cc->playerObj;
    if (!FPSWalker && playerObj) FPSWalker = playerObj->get<PlayerWalker>();
}

// ---- the grids ------------------------------------------------------------------------------------

void TargetRegistry::Grid::build(std::vector<Item>& scratch) {
    items.clear();
    if (scratch.empty()) {
        nx = nz = 0;
        cellStart.assign(1, 0);
        return;
    }
    float maxX = scratch[0].x, maxZ = scratch[0].z;
    minX = maxX;
    minZ = maxZ;
    for (const Item& it : scratch) {
        minX = std::min(minX, it.x);
        maxX = std::max(maxX, it.x);
        minZ = std::min(minZ, it.z);
        maxZ = std::max(maxZ, it.z);
    }
    const float w = maxX - minX, d = maxZ - minZ;
    const float area = std::max(w * d, 1.f);
    // Sizes cells for about four NPCs each: 40 NPCs over 100 by 100 m give sqrt(10000 * 4 / 40),
    // about 31.6 m.
    cell = std::clamp(std::sqrt(area * kItemsPerCell / float(scratch.size())), kMinCell, kMaxCell);
    // Widens the cells of a very large area to bound the table: 51100 m across needs cells of at
    // least 100 m, which gives 511 + 1 = 512 per axis.
    cell = std::max({cell, w / float(kMaxCellsPerAxis - 1), d / float(kMaxCellsPerAxis - 1)});
    nx = int(w / cell) + 1;
    nz = int(d / cell) + 1;
    cellStart.assign(size_t(nx) * size_t(nz) + 1, 0);
    auto cellOf = [&](const Item& it) {
        const int cx = std::min(int((it.x - minX) / cell), nx - 1);
        const int cz = std::min(int((it.z - minZ) / cell), nz - 1);
        return size_t(cz) * size_t(nx) + size_t(cx);
    };
    // Counts go in one slot late so that the running sum turns them into start offsets: cells
    // holding 2, 0 and 3 items give 0, 2, 2, 5, and cell c spans cellStart[c] up to cellStart[c +
    // 1].
    for (const Item& it : scratch) ++cellStart[cellOf(it) + 1];
    for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
    items.resize(scratch.size());
    std::vector<uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    // Items keep list order inside a cell (scratch is in list order).
    for (const Item& it : scratch) items[fill[cellOf(it)]++] = it;
}

void TargetRegistry::refreshGrids() {
    const Engine& e = engine();
    // Searches within one frame share the grids until the list changes, so stored positions may
    // lag a little, which kMoveSlack allows for. Outside a frame each call rebuilds them.
    if (gridValid_ && e.inFrame() && gridFrame_ == e.frameCount()) return;
    // This must come before the items are made, because they store indexes into the compacted
    // list.
    std::erase_if(Npcs, [](const Ref<NpcAgent>& r) { return !r; });
    for (std::vector<Item>& s : scratch_) s.clear();
    std::vector<Item>* byFaction = scratch_;
    for (size_t i = 0; i < Npcs.size(); ++i) {
        const NpcAgent* a = Npcs[i].get();
        if (!a) continue;
        const int f = a->faction();
        if (f < 1 || f > kFactions) continue;  // nobody's enemy
        const Vec3 p = a->node().position();
        byFaction[f - 1].push_back({p.x, p.z, uint32_t(i)});
    }
    for (int f = 0; f < kFactions; ++f) grids_[f].build(byFaction[f]);
    gridValid_ = true;
    gridFrame_ = e.frameCount();
    ++builds_;
}

// Improves best, bestIndex and bestAgent in place, so what one faction's grid yields already
// narrows the search of the next.
void TargetRegistry::searchGrid(const Grid& g, const NpcAgent* caller, Vec3 p, float range, int faction, float& best,
                                uint32_t& bestIndex, NpcAgent*& bestAgent) const {
    if (g.items.empty()) return;
    constexpr float kFar = 1e6f;  // cells; keeps a caller far outside the grid in int range
    // Rounding down rather than towards zero puts a caller half a cell before the grid's edge in
    // cell -1, not 0.
    const int pcx = int(std::clamp(std::floor((p.x - g.minX) / g.cell), -kFar, kFar));
    const int pcz = int(std::clamp(std::floor((p.z - g.minZ) / g.cell), -kFar, kFar));
    // With range 20 and 8 m cells this is ceil(21 / 8) + 1 = 4. Ring 4 starts at least 24 m away,
    // past the 21 m that range and slack cover, so no ring beyond it can matter.
    const int maxRing = int(std::ceil((range + kMoveSlack) / g.cell)) + 1;

    auto visitCell = [&](int cx, int cz) {
        const size_t c = size_t(cz) * size_t(g.nx) + size_t(cx);
        for (uint32_t k = g.cellStart[c]; k < g.cellStart[c + 1]; ++k) {
            const Item& it = g.items[k];
            // Where it stood at the build is at most the slack away from where it stands now, and
            // the flat distance never exceeds the true one.
            const float dx = it.x - p.x, dz = it.z - p.z;
            // With best at 10 an item filed 10.8 m away is still measured, since its NPC may have
            // come to 9.8 m by now. The small factor below leaves room for rounding.
            const float reach = best + kMoveSlack;
            if (dx * dx + dz * dz > reach * reach * 1.0001f) continue;
            NpcAgent* a = Npcs[it.index].get();
            if (!a || a == caller || !hostile(faction, a->faction())) continue;
            const float d = distance(p, a->node().position());
            // Cells are not visited in list order, so equal distances go to the lower index, as in
            // closestHostileByWalk. The test against range is needed too: before any find, best
            // equals range and bestIndex is kNoIndex, and an NPC at exactly range would pass as a
            // tie.
            if (d < range && (d < best || (d == best && it.index < bestIndex))) {
                best = d;
                bestIndex = it.index;
                bestAgent = a;
            }
        }
    };

    for (int k = 0; k <= maxRing; ++k) {
        // Everything in ring k lies at least (k - 1) cells away from the caller.
        const float nearest = k == 0 ? 0.f : float(k - 1) * g.cell;
        // With 8 m cells and best at 5, ring 2 is at least 8 m away; 8 - 1 = 7 exceeds 5, so the
        // search ends there.
        if (nearest - kMoveSlack > best) break;
        const int x0 = pcx - k, x1 = pcx + k, z0 = pcz - k, z1 = pcz + k;
        const int cx0 = std::max(x0, 0), cx1 = std::min(x1, g.nx - 1);
        const int cz0 = std::max(z0, 0), cz1 = std::min(z1, g.nz - 1);
        if (cx0 > cx1 || cz0 > cz1) continue;  // the ring misses the grid (a caller far outside it)
        // The two rows include the corners and the columns leave them out, so no cell is visited
        // twice: a full ring 1 is 3 + 3 + 1 + 1 = 8 cells.
        if (z0 >= 0)
            for (int cx = cx0; cx <= cx1; ++cx) visitCell(cx, z0);
        if (z1 < g.nz && z1 != z0)
            for (int cx = cx0; cx <= cx1; ++cx) visitCell(cx, z1);
        const int zi0 = std::max(z0 + 1, 0), zi1 = std::min(z1 - 1, g.nz - 1);
        if (x0 >= 0)
            for (int cz = zi0; cz <= zi1; ++cz) visitCell(x0, cz);
        if (x1 < g.nx && x1 != x0)
            for (int cz = zi0; cz <= zi1; ++cz) visitCell(x1, cz);
        if (x0 <= 0 && z0 <= 0 && x1 >= g.nx - 1 && z1 >= g.nz - 1) break;  // the whole grid is seen
    }
}

// ---- target choice --------------------------------------------------------------------------------

NpcAgent* TargetRegistry::closestHostile(const NpcAgent* caller, Vec3 position, float range, int faction,
                                         float* distanceOut) {
    float best = range;
    uint32_t bestIndex = kNoIndex;
    NpcAgent* bestAgent = nullptr;
    if (faction >= 1 && faction <= kFactions) {
        refreshGrids();
        for (int f = 1; f <= kFactions; ++f)
            if (hostile(faction, f)) searchGrid(grids_[f - 1], caller, position, range, faction, best, bestIndex, bestAgent);
    }
    if (distanceOut) *distanceOut = best;
    return bestAgent;
}

// Measures every listed NPC at its present position and uses no grid, so it needs no refresh and
// leaves the list untouched. The strict comparison keeps the first of equally near NPCs.
NpcAgent* TargetRegistry::closestHostileByWalk(const NpcAgent* caller, Vec3 position, float range, int faction,
                                               float* distanceOut) const {
    float best = range;
    NpcAgent* found = nullptr;
    for (const Ref<NpcAgent>& r : Npcs) {
        NpcAgent* a = r.get();
        if (!a || a == caller || !hostile(faction, a->faction())) continue;
        const float d = distance(position, a->node().position());
        if (d < range && d < best) {
            best = d;
            found = a;
        }
    }
    if (distanceOut) *distanceOut = best;
    return found;
}

void TargetRegistry::FindClosestTarget(SceneObject* /*npcObject*/, NpcAgent* npc, Vec3 position, float range,
                                       int faction) {
    if (!npc) return;
    findPlayer();
    const bool hunter = npc->huntsThePlayer();
    float best = range;
    // A hunter takes the player whoever else is near, so it need not look.
    NpcAgent* nearest = hunter ? nullptr : closestHostile(npc, position, range, faction, &best);

    SceneObject* player = playerObj.get();
    const PlayerWalker* walker = FPSWalker.get();
    bool takePlayer = false;
    if (player) {
        // A hunter takes the player at any distance and whatever its faction; otherwise faction 1
        // never takes the player here.
        if (hunter) {
            takePlayer = true;
        } else if (faction != 1) {
            // An unheard player is harder to notice while sneaking: with range 40 and a factor of
            // 0.5, crouching gives 20 m and prone 15 m.
            float detection = range;
            if (!npc->heardThePlayer() && walker) {
                if (walker->crouched) detection = range * npc->sneakRangeFactor();
                else if (walker->prone) detection = range * npc->sneakRangeFactor() * 0.75f;
            }
            const float d = distance(position, player->node().position());
            // best is the nearest hostile NPC's distance, or range without one. A player at 15 m
            // loses to an NPC at 12 m, and a tie goes to the NPC.
            takePlayer = d < detection && d < best;
        }
    }
    if (takePlayer) npc->registryChosePlayer(*player, walker ? walker->capsuleHeight() * 0.25f : 0.f);
    else if (nearest) npc->registryChoseNpc(*nearest);
}

// ---- move order -----------------------------------------------------------------------------------

void TargetRegistry::MoveFollowers(Vec3 position) {
    bool spoken = false;
    const std::vector<Ref<NpcAgent>> list = Npcs;  // an order may change the list
    for (const Ref<NpcAgent>& r : list) {
        NpcAgent* a = r.get();
        // Acceptance is asked just before each order, so an NPC destroyed or changed by an earlier
        // order in this loop is judged as it is now. The first to accept speaks for the group.
        if (!a || !a->answersMoveOrder()) continue;
        a->moveOrdered(position);
        if (!spoken) {
            a->speakMoveOrder();
            spoken = true;
        }
    }
}

}  // namespace vm
