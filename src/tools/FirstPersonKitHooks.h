#pragma once
// The game's changes to the first-person kit, installed as the kit's hook service:
//
// - Starting gun: the inventory starts with `selectedGunNumber` (the gun last shown in the shop) as
//   its first weapon, held. A number outside the weapon order is logged and the inventory's own
//   first weapon is held instead.
// - Weapon change: while the inventory is enabled it handles the hub's `WeaponChange`: the backup
//   weapon is no longer held; a non-zero number is held, selectable when cycling and put in hand,
//   and the weapons are recounted; 16, 17 and 18 set the scaling mode to "up", "down", "booster".
// - Flight: holding the jump control while stamina is left switches gravity off, lifts the body by
//   sqrt(-0.04 × gravity.y) m/s per frame and raises `fly` with the stamina less 0.004 (the gameplay
//   screen stores it). Gravity comes back at the end of every update without the jump control held.
//   While play is paused (time scale 0) the flight step does nothing.
// - Grounded rule: the walker's "no footstep for 0.3 s" rule applies only once the stamina is spent.
// - Look axes: "Horizontal1"/"Vertical1", or the grab stick's "SpiderHorizontal"/"SpiderVertical"
//   while the grab laser holds something.
// - Reticle: a weapon pickup in view shows its own reticle.
// - Use: the use control on a friendly NPC (faction 1, enabled, following on use) gives it the
//   follow/stay command.
// - Dropped guns: the gun a dying NPC drops is a weapon pickup; its DestroyWeapon routine removes it
//   after the gun stay time.
// - Death: when the death fade is black the gameplay screen's GameFailed runs.
// - Last NPC gone: the gameplay screen's hourglass button is hidden.
#include "platform/kit/KitHooks.h"

namespace vm {

class Engine;

class FirstPersonKitHooks : public KitHooks {
public:
    static constexpr const char* kLookHorizontal = "Horizontal1";
    static constexpr const char* kLookVertical = "Vertical1";
    static constexpr const char* kGrabHorizontal = "SpiderHorizontal";
    static constexpr const char* kGrabVertical = "SpiderVertical";
    static constexpr float kStaminaPerFrame = 0.004f;
    static constexpr int kScaleUpWeapon = 16, kScaleDownWeapon = 17, kBoosterWeapon = 18;

    /// Installs the game's hooks in `engine` (replacing any installed before).
    static void install(Engine& engine);

    /// The inventory's WeaponChange handler.
    static void weaponChange(WeaponInventory& inventory, int wNum);

    void startingWeapon(WeaponInventory& inventory) override;
    void inventoryEnabled(WeaponInventory& inventory) override;
    void inventoryDisabled(WeaponInventory& inventory) override;
    void flight(PlayerWalker& walker) override;
    void walkerUpdateEnd(PlayerWalker& walker) override;
    bool groundedTimeoutApplies(const PlayerWalker& walker) override;
    void lookAxes(const InputController& input, std::string& horizontal, std::string& vertical) override;
    const Sprite* reticleFor(const SceneObject& aimed) override;
    void usedOnNpc(PlayerController& player, SceneObject& aimed) override;
    bool droppedGun(SceneObject& gun, float staySeconds) override;
    void deathFadeComplete(PlayerController& player) override;
    void lastNpcGone() override;
};

}  // namespace vm
