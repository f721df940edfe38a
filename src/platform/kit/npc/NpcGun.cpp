#include "platform/kit/npc/NpcGun.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/data/GameEvents.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/PositionalSoundPlayer.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(NpcGun)
void NpcGun::describe(TypeBuilder<NpcGun>& t) {
    t.field("damage", &NpcGun::damage).range(0, 1000000)
        .field("fireRate", &NpcGun::fireRate).positive(3600)
        .field("range", &NpcGun::range).range(0, 100000)
        .field("inaccuracy", &NpcGun::inaccuracy).range(0, 180)
        .field("force", &NpcGun::force).range(0, 100000)
        .field("bulletMask", &NpcGun::bulletMask).range(-2147483648, 2147483647)
        .field("fireSound", &NpcGun::fireSound)
        .field("muzzleFlash", &NpcGun::muzzleFlash)
        .method("Fire", &NpcGun::Fire);
}

NpcAgent* NpcGun::owner() const { return object().getInParent<NpcAgent>(true); }

// Covers the root and everything below it, so the NPC's own body parts and gun do not stop its
// shots.
bool NpcGun::ownCollider(const Collider& c, const Placement& root) const {
    const Placement& n = c.object().node();
    return &n == &root || n.isChildOf(root);
}

void NpcGun::strike(const RayHit& hit, Vec3 dir, NpcAgent* npc) {
    SceneObject& target = hit.collider->object();
    KitJournal::impact(engine(), hit.point - dir * hit.distance, hit.point, hit.normal, target.compareTag("Flesh"));
    if (Body* b = hit.collider->attachedBody(); b && !b->isKinematic && b->mass > 0.f)
        b->addVelocityChange(dir * (force / b->mass));
    const DamageHit dealt{damage, hit.point, dir, npc ? &npc->object() : &object(), false, false, &object()};
    if (auto* r = target.getInParent<DamageReceiver>()) {
        r->ApplyDamage(dealt);
    } else if (auto* pc = target.getInParent<PlayerController>()) {
        pc->ApplyHit(dealt);
    }
}

bool NpcGun::Fire() {
    const float now = float(engine().gameTime());
    if (now - lastFireTime < fireRate) return false;
    lastFireTime = now;
    ++shots_;
    NpcAgent* npc = owner();
    const Placement& root = npc ? npc->node() : node();
    const Vec3 origin = muzzleFlash ? muzzleFlash->node().position()
                                    : root.position() + Vec3::up() * (npc ? npc->eyeLift() : 0.f);
    if (fireSound) PositionalSoundPlayer::play(engine(), fireSound, origin);

    Vec3 dir = npc ? (npc->aimPoint() - origin).normalized() : root.forward();
    if (dir.sqrLength() < 0.5f) dir = root.forward();
    if (inaccuracy > 0.f) {
        Random& rnd = engine().random();
        const Vec3 side = cross(dir, std::fabs(dir.y) < 0.99f ? Vec3::up() : Vec3::right()).normalized();
        const Quat turn = Quat::axisAngle(dir, rnd.range(0.f, 360.f)) * Quat::axisAngle(side, rnd.range(0.f, inaccuracy));
        dir = (turn * dir).normalized();
    }
    KitJournal::shot(engine(), origin, origin + dir * range, npc ? npc->faction() : KitJournal::kUnknown);
    GameEvents::shot(engine(), object());

    Physics* physics = engine().service<Physics>();
    if (!physics) return true;
    // In the routine step the ray joins the frame's batch and the hit is struck when the batch
    // is cast, later in the same step; elsewhere it is cast and struck at once.
    const bool later = physics->batchOpen();
    physics->castInBatch({origin, dir, range, bulletMask, false}, [gun = Ref<NpcGun>(this), origin, dir, later](const std::vector<RayHit>& hits) {
        NpcGun* g = gun.get();
        // An NPC struck down by a shot that came before its own in the batch does not fire: had
        // the shots been cast one by one, its turn would have come after its death.
        const NpcAgent* shooter = g ? g->owner() : nullptr;
        if (!g || (later && shooter && !shooter->enabled())) return;
        g->finishShot(origin, dir, hits.empty() ? nullptr : &hits.front());
    });
    return true;
}

void NpcGun::finishShot(Vec3 origin, Vec3 dir, const RayHit* nearest) {
    if (!nearest) return;
    NpcAgent* npc = owner();
    const Placement& root = npc ? npc->node() : node();
    // Usually the nearest hit is the one that counts; only when it is a trigger volume or part of
    // this NPC are the hits behind it needed.
    if (nearest->collider && !nearest->collider->isTrigger && !ownCollider(*nearest->collider, root)) {
        strike(*nearest, dir, npc);
        return;
    }
    const Physics* physics = engine().service<Physics>();
    if (!physics) return;
    physics->raycastAll(origin, dir, hits_, range, bulletMask);
    for (const RayHit& hit : hits_) {
        if (!hit.collider || hit.collider->isTrigger || ownCollider(*hit.collider, root)) continue;
        strike(hit, dir, npc);
        break;
    }
    hits_.clear();
}

}  // namespace vm
