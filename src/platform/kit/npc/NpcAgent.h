#pragma once
// The first-person kit's view of an NPC: the behaviour that makes a character act on its own. The
// kit's NPC parts (target registry, NPC damage receiver, NPC gun, spawn source, move trigger) reach
// the NPC only through these operations; the game's NPC behaviour implements them.
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class AudioSource;
class NpcSpawnSource;
class PatrolRoute;
class SceneObject;
class TargetRegistry;

/// What a spawn source tells an NPC it created, before the NPC starts.
struct SpawnOrders {
    NpcSpawnSource* source = nullptr;
    bool huntPlayer = false;
    /// The route to patrol, or null.
    PatrolRoute* route = nullptr;
    /// One-based number of the first waypoint of the route.
    int firstWaypoint = 1;
};

class NpcAgent : public Behaviour {
    VM_BEHAVIOUR(NpcAgent, Behaviour)

public:
    // ---- who the NPC is ----
    /// 1 is the player's side; 2 and 3 the other two. Each is hostile to the other two.
    virtual int faction() const = 0;
    /// Height of the NPC's eye point above its position (metres).
    virtual float eyeLift() const = 0;
    /// The point the NPC aims at (where it last placed its target's eye point).
    virtual Vec3 aimPoint() const = 0;
    /// The voice source, or null before the NPC was first enabled.
    virtual AudioSource* voice() const = 0;

    // ---- target choice (target registry) ----
    virtual bool heardThePlayer() const = 0;
    virtual bool huntsThePlayer() const = 0;
    /// Factor on the range at which a crouching or prone player is noticed.
    virtual float sneakRangeFactor() const = 0;
    /// The registry chose the player; `targetEyeHeight` is the height of the player's aim point.
    virtual void registryChosePlayer(SceneObject& player, float targetEyeHeight) = 0;
    /// The registry chose another NPC.
    virtual void registryChoseNpc(NpcAgent& other) = 0;
    /// Faction 1, following the player or on an ordered move, and not leading the player.
    virtual bool answersMoveOrder() const = 0;
    /// The registry's move order: run to `position` and stop following.
    virtual void moveOrdered(Vec3 position) = 0;
    /// Says one of the move-order lines.
    virtual void speakMoveOrder() = 0;

    // ---- damage (NPC damage receiver) ----
    /// A hit already turned the NPC against an attacker.
    virtual bool turnedByDamage() const = 0;
    /// The player's hits do not turn this NPC against the player.
    virtual bool ignoresFriendlyFire() const = 0;
    virtual void turnAgainstPlayer(SceneObject& player, float targetEyeHeight) = 0;
    virtual void turnAgainstNpc(NpcAgent& attacker) = 0;
    /// A hit landed at game time `now` (seconds).
    virtual void noteHit(float now) = 0;
    /// The last sight test found the player behind the NPC (sneak attacks).
    virtual bool playerIsBehindIt() const = 0;
    /// The spawn source that created the NPC, or null.
    virtual NpcSpawnSource* spawnSource() const = 0;
    /// The target registry the NPC joined, or null.
    virtual TargetRegistry* targetRegistry() const = 0;

    // ---- orders (spawn source, move trigger) ----
    /// Sets the NPC up as created by a spawn source; call before the NPC is first enabled.
    virtual void prepareSpawn(const SpawnOrders& orders) = 0;
    /// Starts the spawn routine that sets the NPC going.
    virtual void startSpawn() = 0;
    /// Makes `position` the NPC's home and goes there, running when `run` is set.
    virtual void goToPosition(Vec3 position, bool run) = 0;
    /// A move trigger sent the NPC on: it leads the player from now on and takes no more commands.
    virtual void ledByMoveTrigger() = 0;
    /// Turns towards `position` at `rotationSpeed` for at most `seconds`, ending a turn under way.
    virtual void turnTowards(Vec3 position, float rotationSpeed, float seconds) = 0;
};

}  // namespace vm
