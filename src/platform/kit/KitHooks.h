#pragma once
// The points where a game changes what the first-person kit does. The kit calls these at fixed
// moments; by default they change nothing. A game installs its own set as an engine service:
//
//   engine.addService<KitHooks>(std::make_unique<MyGameHooks>());
//
// Two further points are virtual methods of the weapon unit, because a game that changes them also
// adds fields to the unit: the hit handler (WeaponUnit::HitObject) and the check after each fire
// step (WeaponUnit::afterFireStep).
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Value.h"

namespace vm {

class WeaponInventory;
class PlayerWalker;
class InputController;
class PlayerController;
class SceneObject;

class KitHooks : public Service {
public:
    /// The hooks installed in `engine`, or the kit's own set, which changes nothing.
    static KitHooks& of(const Engine& engine);

    /// The inventory's first frame, before its own start-up (which selects `firstWeapon`).
    virtual void startingWeapon(WeaponInventory& /*inventory*/) {}
    /// The inventory was enabled / is being disabled (subscribe and unsubscribe here).
    virtual void inventoryEnabled(WeaponInventory& /*inventory*/) {}
    virtual void inventoryDisabled(WeaponInventory& /*inventory*/) {}

    /// Every frame in the walker's update, right after its jump-timing check.
    virtual void flight(PlayerWalker& /*walker*/) {}
    /// Every frame at the end of the walker's update.
    virtual void walkerUpdateEnd(PlayerWalker& /*walker*/) {}
    /// Whether the walker's rule "no footstep for 0.3 s clears the grounded flag" applies now
    /// (only asked while the player is not swimming).
    virtual bool groundedTimeoutApplies(const PlayerWalker& /*walker*/) { return true; }

    /// The two raw joystick axes the input controller adds to its look input this frame; they come
    /// in as the controller's configured names and may be replaced.
    virtual void lookAxes(const InputController& /*input*/, std::string& /*horizontal*/, std::string& /*vertical*/) {}

    /// The reticle to show while the player aims at `aimed` (a collider's object), or null for the
    /// kit's own crosshair.
    virtual const Sprite* reticleFor(const SceneObject& /*aimed*/) { return nullptr; }
    /// The use control was pressed while aiming at an object on the NPC body layer.
    virtual void usedOnNpc(PlayerController& /*player*/, SceneObject& /*aimed*/) {}

    /// A dying NPC dropped its gun as the world object `gun`, which should disappear after
    /// `staySeconds` of game time. True when the hook took care of its removal; otherwise the kit
    /// removes the object after that delay itself.
    virtual bool droppedGun(SceneObject& /*gun*/, float /*staySeconds*/) { return false; }

    /// The player's death fade has reached full black.
    virtual void deathFadeComplete(PlayerController& /*player*/) {}
    /// The last NPC has left the target registry.
    virtual void lastNpcGone() {}
};

}  // namespace vm
