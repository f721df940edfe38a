#pragma once
// A damage receiver: hit points for anything that can be hurt and destroyed by weapons (characters,
// props). Hits arrive through ApplyDamage; a receiver that has its take-damage flag cleared ignores
// them. When the hit points run out it dies: OnHit and Die are the points where a character type adds
// its reactions; by default death replaces the object with `deadReplacement` (if set) and removes it.
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

/// One hit as weapons report it.
struct DamageHit {
    float amount = 0.f;
    Vec3 point{};
    Vec3 direction{};
    /// The object that dealt the hit (the player, an NPC), or null.
    SceneObject* attacker = nullptr;
    /// The player dealt the hit.
    bool byPlayer = false;
    /// The hit came from a blast (a grenade), not from a weapon aimed at the receiver.
    bool explosion = false;
    /// What dealt it (the weapon unit, an NPC's gun, the grenade or arrow), or null.
    const SceneObject* weapon = nullptr;
};

class DamageReceiver : public Behaviour {
    VM_BEHAVIOUR(DamageReceiver, Behaviour)

public:
    float hitPoints = 100.f;
    /// Hits are ignored while this is cleared.
    bool takeDamage = true;
    /// The hit points ran out (beside takeDamage, where it costs no padding).
    bool dead = false;
    /// Seconds a dead body stays before it is removed.
    float bodyStayTime = 15.f;
    /// Template created in the receiver's place on death (a dead body), or empty.
    Ref<SceneObject> deadReplacement;

    /// Takes a hit: nothing while dead or not taking damage; otherwise hit points fall, OnHit runs,
    /// and Die follows when they reach 0.
    void ApplyDamage(const DamageHit& hit);
    /// Bindable form: `amount` from nobody in particular.
    void ApplyDamageAmount(float amount);

    /// A hit was taken (hit points already lowered; may be 0 or less).
    virtual void OnHit(const DamageHit& /*hit*/) {}
    /// The hit points ran out.
    virtual void Die(const DamageHit& hit);
};

}  // namespace vm
