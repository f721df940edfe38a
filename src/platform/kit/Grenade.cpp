/*
 * Waits out the fuse, then deals one blast in a single call: journal entry, damage to receivers,
 * damage to players, push on bodies, sound, removal. One falloff function scales both damage and
 * push, and the exploded flag makes sure this happens once, whether the fuse or a direct call to
 * Explode comes first.
 */
#include "platform/kit/Grenade.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/PositionalSoundPlayer.h"
#include "platform/physics/Body.h"

namespace vm {

VM_REGISTER(Grenade)
void Grenade::describe(TypeBuilder<Grenade>& t) {
    t.field("fuseTime", &Grenade::fuseTime).range(0, 600)
        .field("radius", &Grenade::radius).positive(1000)
        .field("damage", &Grenade::damage).range(0, 1000000)
        .field("blastForce", &Grenade::blastForce).range(0, 100000)
        .field("explosionSound", &Grenade::explosionSound)
        .field("owner", &Grenade::owner)
        .method("Explode", &Grenade::Explode);
}

void Grenade::onEnabled() {
    if (!exploded) startRoutine("fuse", fuse());
}

Routine Grenade::fuse() {
    co_await WaitSeconds{fuseTime};
    Explode();
}

void Grenade::Explode() {
    if (exploded) return;
    // Set before any damage goes out, so a hit reaction that calls Explode again returns at once.
    exploded = true;
    const Vec3 centre = node().position();
    KitJournal::blast(engine(), centre, radius);
    const bool byPlayer = owner && owner->get<PlayerController>();
    // Share of the full effect: at 1.5 m of a 6 m radius it is 0.75, so 120 damage becomes 90 and
    // a force of 10 becomes 7.5. At or beyond the radius it is 0 or less and the target is
    // skipped.
    auto share = [&](Vec3 p) { return radius > 0.f ? 1.f - distance(p, centre) / radius : 0.f; };
    for (DamageReceiver* r : engine().findAll<DamageReceiver>()) {
        const Vec3 p = r->node().position();
        if (float s = share(p); s > 0.f) r->ApplyDamage({damage * s, p, (p - centre).normalized(), owner.get(), byPlayer, true, &object()});
    }
    // Players take hits through their own ApplyHit, hence the separate pass.
    for (PlayerController* pc : engine().findAll<PlayerController>())
        if (float s = share(pc->node().position()); s > 0.f) pc->ApplyHit({damage * s, pc->node().position(), (pc->node().position() - centre).normalized(), owner.get(), byPlayer, true, &object()});
    for (Body* b : engine().findAll<Body>()) {
        // The grenade's own body and kinematic bodies are not pushed.
        if (&b->object() == &object() || b->isKinematic) continue;
        const Vec3 p = b->node().position();
        if (float s = share(p); s > 0.f) b->addVelocityChange((p - centre).normalized() * (blastForce * s));
    }
    PositionalSoundPlayer::play(engine(), explosionSound, centre);
    engine().destroy(object());
}

}  // namespace vm
