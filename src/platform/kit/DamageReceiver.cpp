/*
 * Turns hits into lost hit points and, once, into death. Both entry points end in the same
 * ApplyDamage, which reports the hit to the game events before OnHit and Die run.
 */
#include "platform/kit/DamageReceiver.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/data/GameEvents.h"

namespace vm {

VM_REGISTER(DamageReceiver)
void DamageReceiver::describe(TypeBuilder<DamageReceiver>& t) {
    // The bound name "ApplyDamage" leads to the form that takes only an amount.
    t.field("hitPoints", &DamageReceiver::hitPoints).range(0, 1000000)
        .field("takeDamage", &DamageReceiver::takeDamage)
        .field("bodyStayTime", &DamageReceiver::bodyStayTime).range(0, 86400)
        .field("deadReplacement", &DamageReceiver::deadReplacement)
        .method("ApplyDamage", &DamageReceiver::ApplyDamageAmount);
}

void DamageReceiver::ApplyDamage(const DamageHit& hit) {
    if (dead || !takeDamage || hit.amount <= 0.f) return;
    hitPoints -= hit.amount;
    // The full amount is reported even past zero: 120 on 100 hit points reports 120.
    GameEvents::damage(engine(), hit.attacker, object(), hit.weapon, hit.amount);
    OnHit(hit);
    // OnHit may have caused a nested fatal hit, so dead is tested again; setting it before Die
    // stops hits made during Die.
    if (hitPoints <= 0.f && !dead) {
        dead = true;
        Die(hit);
    }
}

void DamageReceiver::ApplyDamageAmount(float amount) {
    DamageHit hit;
    hit.amount = amount;
    hit.point = node().position();
    ApplyDamage(hit);
}

void DamageReceiver::Die(const DamageHit& /*hit*/) {
    Placement& n = node();
    if (SceneObject* body = deadReplacement.get()) {
        SceneObject& copy = engine().instantiate(*body, n.position(), n.rotation());
        if (bodyStayTime > 0.f) engine().destroy(copy, bodyStayTime);
    }
    engine().destroy(object());
}

}  // namespace vm
