#pragma once
// A spawn source: creates NPCs from its templates at its spawn points, keeping up to
// `maxActiveNpcs` of them alive, one every `spawnDelay` seconds, until `totalToSpawn` have been
// made (0: no limit). Each NPC is set up before it is first enabled (made by this source, hunter or
// not, the route and first waypoint to patrol) and then started; a hunter is sent running to the
// player. An NPC's damage receiver tells the source when it dies, which frees its place.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class NpcAgent;
class PatrolRoute;
class SceneObject;

class NpcSpawnSource : public Behaviour {
    VM_BEHAVIOUR(NpcSpawnSource, Behaviour)

public:
    /// NPC templates; each spawn picks one at random.
    std::vector<Ref<SceneObject>> npcPrefabs;
    /// Where NPCs appear, in turn; the source's own position when empty.
    std::vector<Ref<SceneObject>> spawnPoints;
    int maxActiveNpcs = 5;
    /// NPCs to make in all; 0 for no limit.
    int totalToSpawn = 0;
    /// Seconds of game time between two spawns, and before the first.
    float spawnDelay = 5.f;
    float firstSpawnDelay = 0.f;
    /// Spawn while enabled; when false only SpawnNpc makes NPCs.
    bool spawnOnStart = true;
    /// The NPCs made here hunt the player.
    bool huntPlayer = false;
    /// The route NPCs made here patrol, from waypoint number `firstWaypoint` (one-based).
    Ref<PatrolRoute> waypointGroup;
    int firstWaypoint = 1;

    /// Makes one NPC now (whatever the limits); null without a usable template.
    NpcAgent* SpawnNpc();
    /// An NPC made here died: its place is free.
    void NpcDied(NpcAgent* npc);
    /// NPCs made here that are alive.
    int activeCount() const;
    int spawnedCount() const { return spawned_; }

    void onEnabled() override;

private:
    Routine spawnLoop();

    std::vector<Ref<NpcAgent>> live_;
    int spawned_ = 0;
    size_t nextPoint_ = 0;
};

}  // namespace vm
