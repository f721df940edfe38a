/*
 * Carries a weapon from trigger to impact. pullTrigger decides whether a shot may start, and
 * FireStep spends the round and sends out rays, a projectile or a delayed melee blow. Solid ray
 * hits go through HitObject, by default to standardHit, which pushes, damages and marks the
 * target. Reload moves rounds from the reserve (ammo) to the clip (bulletsLeft) after a wait, and
 * the reloading flag blocks the trigger meanwhile. Attacker and own-collider checks reach the
 * player through the inventory above the weapon.
 */
#include "platform/kit/WeaponUnit.h"

#include <algorithm>

#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/data/GameEvents.h"
#include "platform/kit/ArrowProjectile.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/Grenade.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/LookController.h"
#include "platform/kit/ObjectPool.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/PositionalSoundPlayer.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(WeaponUnit)
void WeaponUnit::describe(TypeBuilder<WeaponUnit>& t) {
    t.field("haveWeapon", &WeaponUnit::haveWeapon)
        .field("canDrop", &WeaponUnit::canDrop)
        .field("addsToTotalWeaps", &WeaponUnit::addsToTotalWeaps)
        .field("cycleSelect", &WeaponUnit::cycleSelect)
        .field("dropWillDupe", &WeaponUnit::dropWillDupe)
        .field("weaponNumber", &WeaponUnit::weaponNumber).range(0, 100)
        .field("dropObj", &WeaponUnit::dropObj)
        .field("ammo", &WeaponUnit::ammo).range(0, 1000000)
        .field("bulletsPerClip", &WeaponUnit::bulletsPerClip).range(0, 1000000)
        .field("maxAmmo", &WeaponUnit::maxAmmo).range(0, 1000000)
        .field("bulletsLeft", &WeaponUnit::bulletsLeft).range(0, 1000000)
        .field("reloadTime", &WeaponUnit::reloadTime).range(0, 600)
        .field("fireRate", &WeaponUnit::fireRate).positive(3600)
        .field("semiAuto", &WeaponUnit::semiAuto)
        .field("meleeSwingDelay", &WeaponUnit::meleeSwingDelay).range(0, 60)
        .field("projectileCount", &WeaponUnit::projectileCount).range(0, 1000)
        .field("range", &WeaponUnit::range).range(0, 100000)
        .field("spread", &WeaponUnit::spread).range(0, 180)
        .field("damage", &WeaponUnit::damage).range(0, 1000000)
        .field("force", &WeaponUnit::force).range(0, 100000)
        .field("bulletMask", &WeaponUnit::bulletMask).range(-2147483648, 2147483647)
        .field("projectile", &WeaponUnit::projectile)
        .field("projectileSpeed", &WeaponUnit::projectileSpeed).range(0, 100000)
        .field("silentShots", &WeaponUnit::silentShots)
        .field("muzzleFlash", &WeaponUnit::muzzleFlash)
        .field("fireSound", &WeaponUnit::fireSound)
        .field("reloadSound", &WeaponUnit::reloadSound)
        .field("emptySound", &WeaponUnit::emptySound)
        .field("impactMark", &WeaponUnit::impactMark)
        .method("Reload", &WeaponUnit::Reload)
        .method("FireStep", &WeaponUnit::FireStep);
}

// Searched afresh on each call, so a weapon moved under another inventory finds the new one.
WeaponInventory* WeaponUnit::inventory() const { return object().getInParent<WeaponInventory>(true); }

// The order of the tests matters: release re-arms the empty click, and readiness is checked before
// the clip, so an empty weapon neither clicks nor reloads while it is still between shots.
bool WeaponUnit::pullTrigger(bool held, bool pressedNow) {
    if (!held && !pressedNow) {
        emptyClickPlayed_ = false;
        return false;
    }
    if (semiAuto && !pressedNow) return false;
    if (reloading || !isActiveAndEnabled()) return false;
    const float now = float(engine().gameTime());
    // fireRate is an interval, not a frequency: at 0.12, a shot at 10.00 s allows the next from
    // about 10.12 s.
    if (now - lastFireTime < fireRate) return false;
    if (!isMelee() && bulletsLeft <= 0) {
        // An empty clip starts a reload instead of a shot. With no reserve either, the click
        // sounds once until the trigger is released, not on every frame it is held.
        if (ammo > 0) Reload();
        else if (!emptyClickPlayed_) {
            playSound(emptySound);
            emptyClickPlayed_ = true;
        }
        return false;
    }
    FireStep();
    return true;
}

// Checks neither the clip nor the reloading flag, so a direct call fires even when empty; the
// clamp keeps the clip from going below 0. One round is spent however many rays are cast. For
// melee, afterFireStep runs before the blow lands, as the routine is still waiting.
void WeaponUnit::FireStep() {
    const float now = float(engine().gameTime());
    lastFireTime = now;
    shootStartTime = now;
    playSound(fireSound);
    if (isMelee()) {
        startRoutine("melee", meleeRoutine());
    } else {
        bulletsLeft = std::max(0, bulletsLeft - 1);
        if (projectile) launchProjectile();
        else castRays();
    }
    afterFireStep();
}

Routine WeaponUnit::meleeRoutine() {
    co_await WaitSeconds{meleeSwingDelay};
    castRays();
}

void WeaponUnit::Reload() {
    if (reloading || isMelee() || bulletsLeft >= bulletsPerClip || ammo <= 0 || !isActiveAndEnabled()) return;
    // Set before the routine starts, so a second call during the wait is turned away.
    reloading = true;
    playSound(reloadSound);
    startRoutine("reload", reloadRoutine());
}

Routine WeaponUnit::reloadRoutine() {
    co_await WaitSeconds{reloadTime};
    // Worked out after the wait, so reserve rounds gained meanwhile count. With a clip size of 30,
    // 12 rounds left and 10 in reserve, min(18, 10) moves 10, leaving 22 and 0.
    const int moved = std::min(bulletsPerClip - bulletsLeft, ammo);
    bulletsLeft += moved;
    ammo -= moved;
    reloading = false;
}

// If the flag stayed set after an interrupted reload, both pullTrigger and Reload would refuse
// from then on.
void WeaponUnit::onDisabled() {
    reloading = false;  // a weapon put away mid-reload keeps its clip as it was
    emptyClickPlayed_ = false;
}

// Covers the weapon, the player and everything below either, so a ray starting at the camera does
// not strike the shooter. Without an inventory or player object, just the weapon's own colliders
// are excluded.
bool WeaponUnit::ownCollider(const Collider& c) const {
    const WeaponInventory* inv = inventory();
    const SceneObject* player = inv && inv->playerObj ? inv->playerObj.get() : nullptr;
    const SceneObject& o = c.object();
    if (&o == &object() || o.node().isChildOf(node())) return true;
    return player && (&o == player || o.node().isChildOf(player->node()));
}

Vec3 WeaponUnit::scatter(Vec3 dir) {
    if (spread <= 0.f) return dir;
    Random& rnd = engine().random();
    // The tilt axis must be perpendicular to dir. Close to vertical, the cross product with up
    // shrinks towards zero, so right is used instead.
    const Vec3 side = cross(dir, std::fabs(dir.y) < 0.99f ? Vec3::up() : Vec3::right()).normalized();
    // Tilts dir by up to `spread` degrees, then spins the result around dir, giving a cone: a
    // spread of 4 keeps each ray within 4 degrees of the view.
    const Quat turn = Quat::axisAngle(dir, rnd.range(0.f, 360.f)) * Quat::axisAngle(side, rnd.range(0.f, spread));
    return (turn * dir).normalized();
}

namespace {
/// The main camera, turned to a fresh script aim first.
const Camera* viewCamera(const Engine& engine) {
    Camera* cam = mainCamera(engine);
    if (cam)
        if (LookController* look = cam->object().get<LookController>()) look->followScriptAim();
    return cam;
}
}  // namespace

// Rays start at the camera, or at the muzzle or the weapon itself when there is no camera. Melee
// casts a single unscattered ray, and other weapons cast at least one even if projectileCount is
// 0. The journal entry and the shot event are made per ray, not per shot.
void WeaponUnit::castRays() {
    const Physics* physics = engine().service<Physics>();
    if (!physics) return;
    const Camera* cam = viewCamera(engine());
    const Placement& view = cam ? cam->node() : (muzzleFlash ? muzzleFlash->node() : node());
    const Vec3 origin = view.position();
    const int rays = isMelee() ? 1 : std::max(1, projectileCount);
    for (int i = 0; i < rays; ++i) {
        const Vec3 dir = isMelee() ? view.forward() : scatter(view.forward());
        KitJournal::shot(engine(), origin, origin + dir * range, KitJournal::kPlayer);
        GameEvents::shot(engine(), object());
        bool passedTrigger = false;
        // Takes the first solid hit in the order returned, so it relies on hits arriving nearest
        // first. Own colliders are skipped without setting the trigger flag.
        for (const RayHit& hit : physics->raycastAll(origin, dir, range, bulletMask)) {
            if (!hit.collider || ownCollider(*hit.collider)) continue;
            if (hit.collider->isTrigger) {
                passedTrigger = true;
                continue;
            }
            KitJournal::impact(engine(), origin, hit.point, hit.normal, hit.collider->object().compareTag("Flesh"));
            HitObject(hit, dir, passedTrigger);
            break;
        }
    }
}

// Launches one projectile whatever projectileCount says. It starts at the muzzle, or half a metre
// ahead of the view without one, but flies along the view direction. The journal's end point is
// one second of flight away, not an impact.
void WeaponUnit::launchProjectile() {
    const Camera* cam = viewCamera(engine());
    const Placement& view = cam ? cam->node() : node();
    const Vec3 start = muzzleFlash ? muzzleFlash->node().position() : view.position() + view.forward() * 0.5f;
    const Vec3 dir = scatter(view.forward());
    KitJournal::shot(engine(), start, start + dir * projectileSpeed, KitJournal::kPlayer);
    GameEvents::shot(engine(), object());
    SceneObject& p = engine().instantiate(*projectile, start, Quat::lookRotation(dir));
    const WeaponInventory* inv = inventory();
    SceneObject* thrower = inv ? inv->playerObj.get() : nullptr;
    if (auto* arrow = p.get<ArrowProjectile>()) {
        arrow->velocity = dir * projectileSpeed;
        arrow->owner = thrower;
    }
    if (auto* grenade = p.get<Grenade>()) grenade->owner = thrower;
    if (auto* body = p.get<Body>()) body->setVelocity(dir * projectileSpeed);
}

// The default ignores the second-cast flag; an override receives it and can still call standardHit
// for the usual effects.
void WeaponUnit::HitObject(const RayHit& hit, Vec3 directionArg, bool /*isSecondCast*/) { standardHit(hit, directionArg); }

void WeaponUnit::standardHit(const RayHit& hit, Vec3 direction) {
    if (!hit.collider) return;
    SceneObject& target = hit.collider->object();
    // Push.
    if (Body* b = hit.collider->attachedBody(); b && !b->isKinematic && b->mass > 0.f)
        b->addVelocityChange(direction.normalized() * (force / b->mass));
    // Damage by the kind of object hit.
    const WeaponInventory* inv = inventory();
    SceneObject* attacker = inv ? inv->playerObj.get() : nullptr;
    const DamageHit dealt{damage, hit.point, direction, attacker, true, false, &object()};
    // Looks upward from the hit collider, so a hit on a child part reaches its owner. A damage
    // receiver takes precedence, and the player controller is tried only without one.
    if (auto* r = target.getInParent<DamageReceiver>()) {
        r->ApplyDamage(dealt);
    } else if (auto* pc = target.getInParent<PlayerController>()) {
        pc->ApplyHit(dealt);
    }
    // Impact mark, except on flesh.
    if (!target.compareTag("Flesh")) leaveMark(hit);
}

// Needs a hit with a collider, which standardHit has already checked. The mark becomes a child of
// the hit object so that it moves along with it.
void WeaponUnit::leaveMark(const RayHit& hit) const {
    const SceneObject* templ = impactMark.get();
    if (!templ) return;
    Placement* parent = &hit.collider->object().node();
    ObjectPool* pool = ObjectPool::find(engine());
    SceneObject& mark = pool ? pool->take(*templ, parent) : engine().instantiate(*templ, parent);
    // The 1 cm offset along the normal keeps the mark from flickering against the surface.
    mark.node().setPositionAndRotation(hit.point + hit.normal * 0.01f, Quat::lookRotation(-hit.normal));
}

void WeaponUnit::playSound(const AudioClip* clip) const {
    if (!clip) return;
    // The second value, spatialBlend 0, makes the sound flat, so the position does not affect how
    // it is heard.
    PositionalSoundPlayer::play(engine(), clip, node().position(), {1.f, 0.f, 1.f, 1.f, 500.f});
}

}  // namespace vm
