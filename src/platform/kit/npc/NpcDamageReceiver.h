#pragma once
// The damage receiver of an NPC: the kit's damage receiver with the NPC's reactions to hits.
//
// - Turning on the attacker: while the NPC has not been turned yet and is no hunter, a hit that
//   finds it below 65 % of its initial hit points, names an attacker and is no blast turns it
//   against that attacker: the player (unless the NPC ignores friendly fire), or an NPC of another
//   faction.
// - Every hit marks the time (the NPC's senses widen for a while).
// - Sneak attack: a hit by the player's melee weapon while the player is behind the NPC, and that
//   would not kill it outright, deals 32 times its damage.
// - Death: the NPC leaves the target registry and its spawn source, its voice, navigation agent and
//   every routine stop and it is disabled; a dead body (`deadReplacement`, tagged "Dead", whose body
//   removal names the live template) is left for `bodyStayTime` seconds, the NPC's gun is dropped
//   as a world pickup (`gunItem`) that disappears after `gunStayTime` seconds (the kit hooks may
//   take over its removal), and the NPC is removed.
#include "platform/core/Object.h"
#include "platform/kit/DamageReceiver.h"

namespace vm {

class SceneObject;
class WeaponInventory;

class NpcDamageReceiver : public DamageReceiver {
    VM_BEHAVIOUR(NpcDamageReceiver, DamageReceiver)

public:
    static constexpr float kTurnBelowShare = 0.65f;
    static constexpr float kSneakMeleeFactor = 32.f;

    /// World pickup template of the NPC's gun, dropped on death; none drops nothing.
    Ref<SceneObject> gunItem;
    /// Seconds the dropped gun stays in the world.
    float gunStayTime = 30.f;

    /// Hit points when the NPC started (its first frame).
    float initialHitPoints() const { return initialHitPoints_; }

    void onFirstFrame() override;
    void OnHit(const DamageHit& hit) override;
    void Die(const DamageHit& hit) override;

private:
    void react(const DamageHit& hit, float hitPointsBefore);
    void findPlayer();
    bool playerHoldsMelee();
    void dropGun();

    float initialHitPoints_ = 100.f;
    bool started_ = false;
    Ref<SceneObject> player_;
    Ref<WeaponInventory> inventory_;
};

}  // namespace vm
