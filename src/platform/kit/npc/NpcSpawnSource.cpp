/*
 * Creates NPCs from templates, either through a timed routine or on a direct call, and keeps two
 * tallies. live_ holds the started NPCs and gates the loop against maxActiveNpcs; spawned_ only
 * grows and ends the loop at totalToSpawn. Each copy is made inactive, given its orders, activated
 * and only then started, so its first enable already sees those orders.
 */
#include "platform/kit/npc/NpcSpawnSource.h"

#include <algorithm>

#include "platform/data/GameEvents.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/npc/PlayerRig.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/kit/npc/PatrolRoute.h"

namespace vm {

VM_REGISTER(NpcSpawnSource)
void NpcSpawnSource::describe(TypeBuilder<NpcSpawnSource>& t) {
    t.field("npcPrefabs", &NpcSpawnSource::npcPrefabs)
        .field("spawnPoints", &NpcSpawnSource::spawnPoints)
        .field("maxActiveNpcs", &NpcSpawnSource::maxActiveNpcs).range(0, 100000)
        .field("totalToSpawn", &NpcSpawnSource::totalToSpawn).range(0, 1000000)
        .field("spawnDelay", &NpcSpawnSource::spawnDelay).positive(86400)
        .field("firstSpawnDelay", &NpcSpawnSource::firstSpawnDelay).range(0, 86400)
        .field("spawnOnStart", &NpcSpawnSource::spawnOnStart)
        .field("huntPlayer", &NpcSpawnSource::huntPlayer)
        .field("waypointGroup", &NpcSpawnSource::waypointGroup)
        .field("firstWaypoint", &NpcSpawnSource::firstWaypoint).range(1, 100)
        .method("SpawnNpc", &NpcSpawnSource::SpawnNpc)
        .method("NpcDied", &NpcSpawnSource::NpcDied);
}

// Enabling again restarts the loop, first delay included, but spawned_ carries on, so the total
// spans all enables. Stopping the old routine keeps two loops from running side by side.
void NpcSpawnSource::onEnabled() {
    if (!spawnOnStart) return;
    stopRoutine("SpawnLoop");
    startRoutine("SpawnLoop", spawnLoop());
}

Routine NpcSpawnSource::spawnLoop() {
    if (firstSpawnDelay > 0.f) co_await WaitSeconds{firstSpawnDelay};
    for (;;) {
        if (totalToSpawn > 0 && spawned_ >= totalToSpawn) co_return;
        // A full source skips its turn, so a freed place is filled at a later wake-up, not at
        // once.
        if (activeCount() < maxActiveNpcs) SpawnNpc();
        co_await WaitSeconds{std::max(spawnDelay, 0.02f)};
    }
}

int NpcSpawnSource::activeCount() const {
    int n = 0;
    for (const Ref<NpcAgent>& r : live_) n += bool(r);
    return n;
}

NpcAgent* NpcSpawnSource::SpawnNpc() {
    std::vector<SceneObject*> usable;
    for (const Ref<SceneObject>& t : npcPrefabs)
        if (t) usable.push_back(t.get());
    if (usable.empty()) return nullptr;
    SceneObject& templ = *usable[size_t(engine().random().range(0, int(usable.size())))];

    const Placement* at = &node();
    if (!spawnPoints.empty()) {
        // The counter moves on even for an empty entry, which falls back to the source's own
        // place. With 3 points the fourth spawn takes index 3 % 3 = 0 again.
        const Ref<SceneObject>& p = spawnPoints[nextPoint_++ % spawnPoints.size()];
        if (p) at = &p->node();
    }
    // The copy is made inactive, so that the NPC is set up before its first enable.
    const bool templateActive = templ.activeSelf();
    templ.setActive(false);
    SceneObject& copy = engine().instantiate(templ, at->position(), at->rotation());
    templ.setActive(templateActive);
    KitJournal::spawned(engine(), copy);
    GameEvents::spawned(engine(), copy, "spawner");

    NpcAgent* npc = copy.getInChild<NpcAgent>(true);
    if (npc) npc->prepareSpawn({this, huntPlayer, waypointGroup.get(), firstWaypoint});
    copy.setActive(true);
    ++spawned_;
    // A copy without an agent, or whose agent is not active and enabled by now, counts towards the
    // total but takes no place in live_ and is not started.
    if (!npc || !npc->isActiveAndEnabled()) return npc;
    std::erase_if(live_, [](const Ref<NpcAgent>& r) { return !r; });
    live_.emplace_back(npc);
    npc->startSpawn();
    if (huntPlayer)
        if (const CameraController* cc = mainCameraController(engine()); cc && cc->playerObj)
            npc->goToPosition(cc->playerObj->node().position(), true);
    return npc;
}

// An NPC that is not listed, or is reported twice, changes nothing. spawned_ is left alone, so the
// dead still count towards totalToSpawn.
void NpcSpawnSource::NpcDied(NpcAgent* npc) {
    auto it = std::find_if(live_.begin(), live_.end(), [&](const Ref<NpcAgent>& r) { return r.get() == npc; });
    if (it != live_.end()) live_.erase(it);
}

}  // namespace vm
