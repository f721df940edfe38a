/*
 * Stamps each shot, death and spawn with the game time and active scene and appends it to its
 * list. Nothing in the class removes entries, so the lists grow for as long as the journal lives.
 */
#include "platform/kit/KitJournal.h"

#include <memory>

#include "platform/core/SceneObject.h"
#include "platform/kit/npc/NpcAgent.h"

namespace vm {

KitJournal& KitJournal::install(Engine& engine) {
    // Installing twice keeps the first journal and its entries.
    if (KitJournal* j = of(engine)) return *j;
    return *engine.addService(std::make_unique<KitJournal>());
}

// An agent on the object itself wins over one below it. A player object without an agent gives
// kUnknown, so reporting a player's death needs the overload that takes a faction.
int KitJournal::factionOf(const SceneObject& object) {
    if (const NpcAgent* npc = object.get<NpcAgent>()) return npc->faction();
    if (const NpcAgent* npc = object.getInChild<NpcAgent>(true)) return npc->faction();
    return kUnknown;
}

int KitJournal::sceneOf(const Engine& engine) { return engine.activeScene().handle(); }

void KitJournal::addShot(const Engine& engine, Vec3 from, Vec3 to, int faction) {
    // The braces fill the struct in member order, so reordering Shot's fields means changing this
    // line too.
    shots_.push_back({engine.gameTime(), engine.activeScene().handle(), from, to, faction});
}

void KitJournal::addDeath(const Engine& engine, Vec3 position, int faction) {
    deaths_.push_back({engine.gameTime(), engine.activeScene().handle(), position, faction});
}

void KitJournal::addDeath(const Engine& engine, const SceneObject& object) {
    addDeath(engine, object.node().position(), factionOf(object));
}

void KitJournal::addSpawn(const Engine& engine, Vec3 position, int faction) {
    spawns_.push_back({engine.gameTime(), engine.activeScene().handle(), position, faction});
}

void KitJournal::addSpawn(const Engine& engine, const SceneObject& object) {
    addSpawn(engine, object.node().position(), factionOf(object));
}

}  // namespace vm
