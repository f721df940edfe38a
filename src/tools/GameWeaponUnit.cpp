/*
 * Gives a weapon unit special effects on hit in place of the kit's own: spawning, scaling,
 * reviving or placing a template, chosen by the flags set on the unit. The hit handlers check the
 * struck collider's tag or layer first and do nothing when it does not fit. Spawning also flashes
 * a beam through a timed routine, and `flashesRunning_` lets the disable step know that a flash
 * was cut short. Separately, the step after firing announces the first ordinary shot to the NPCs.
 */
#include "tools/GameWeaponUnit.h"

#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameController.h"
#include "npc/AI.h"
#include "npc/ScalingCharacter.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/BeamLine.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/npc/BodyRemoval.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(GameWeaponUnit)
void GameWeaponUnit::describe(TypeBuilder<GameWeaponUnit>& t) {
    t.field("isAliasWeapon", &GameWeaponUnit::isAliasWeapon)
        .field("isReviveWeapon", &GameWeaponUnit::isReviveWeapon)
        .field("isInjectorWeapon", &GameWeaponUnit::isInjectorWeapon)
        .field("isImmortalWeapon", &GameWeaponUnit::isImmortalWeapon)
        .field("immortalPrefab", &GameWeaponUnit::immortalPrefab)
        .method("ShootLaser", &GameWeaponUnit::ShootLaser);
}

void GameWeaponUnit::HitObject(const RayHit& hit, Vec3 directionArg, bool isSecondCast) {
    // The first flag set wins: a unit marked both alias and revive only spawns. The kit's own hit
    // handling runs only when none of the four is set.
    if (isAliasWeapon) spawnHit(hit);
    else if (isInjectorWeapon) injectorHit(hit);
    else if (isReviveWeapon) reviveHit(hit);
    else if (isImmortalWeapon) immortalHit(hit);
    else WeaponUnit::HitObject(hit, directionArg, isSecondCast);
}

void GameWeaponUnit::spawnHit(const RayHit& hit) {
    if (!hit.collider || !hit.collider->object().compareTag(kGroundTag)) return;
    GameController* controller = GameController::instance.get();
    if (!controller) return;
    // The beam is optional: a weapon without a line still spawns. Both ends are placed before
    // ShootLaser makes the line visible.
    if (BeamLine* line = beamLine()) {
        line->setPosition(0, muzzleFlash ? muzzleFlash->node().position() : node().position());
        line->setPosition(1, hit.point);
    }
    controller->InstantiaeObject(hit.point);
    ShootLaser();
}

void GameWeaponUnit::injectorHit(const RayHit& hit) {
    if (!hit.collider) return;
    const SceneObject& target = hit.collider->object();
    if (target.layer() != kNpcBodyLayer || !target.getInParent<AI>()) return;
    if (ScalingCharacter* scaling = target.getInParent<ScalingCharacter>()) scaling->Scaling();
}

void GameWeaponUnit::reviveHit(const RayHit& hit) {
    if (!hit.collider) return;
    SceneObject& body = hit.collider->object();
    // The tag alone is not enough; a body with a DamageReceiver on it or above it is left as it
    // is.
    if (!body.compareTag(kDeadTag) || body.getInParent<DamageReceiver>()) return;
    const BodyRemoval* removal = body.getInParent<BodyRemoval>();
    if (!removal) return;
    if (SceneObject* live = removal->liveObject.get()) {
        GameController* controller = GameController::instance.get();
        if (!controller) return;  // no scene controller to own the revived character: keep the body
        controller->InstantiaeObjectByRevivalGun(hit.point, live);
    }
    // Done last, because `removal` and its reference to the live object belong to the hierarchy
    // destroyed here. The root is taken since the collider hit may be just one part of the body.
    engine().destroy(body.node().root().object());
}

void GameWeaponUnit::immortalHit(const RayHit& hit) {
    if (!hit.collider || !hit.collider->object().compareTag(kGroundTag)) return;
    if (const SceneObject* templ = immortalPrefab.get()) engine().instantiate(*templ, hit.point, Quat::identity());
}

BeamLine* GameWeaponUnit::beamLine() const { return object().getInParent<BeamLine>(); }

void GameWeaponUnit::ShootLaser() {
    if (!object().activeInHierarchy()) return;  // a put-away weapon cannot run the flash
    if (BeamLine* line = beamLine()) startRoutine(kBeamFlash, beamFlash(line));
}

// Takes a reference rather than a plain pointer because the line may be gone after the wait, so it
// is checked again before being switched off.
Routine GameWeaponUnit::beamFlash(Ref<BeamLine> line) {
    ++flashesRunning_;
    line->setEnabled(true);
    co_await WaitSeconds{kBeamSeconds};
    --flashesRunning_;
    if (BeamLine* l = line.get()) l->setEnabled(false);
}

void GameWeaponUnit::onDisabled() {
    WeaponUnit::onDisabled();
    // A count of zero means that no flash is waiting, so the line is not touched.
    if (flashesRunning_ == 0) return;
    // Put away mid-flash: the flash could not end (routines stop with the object), so end it now.
    stopRoutine(kBeamFlash);
    // Reset by hand, as a stopped routine does not reach its own decrement and the next disable
    // would see a flash that is not there.
    flashesRunning_ = 0;
    if (BeamLine* line = object().getInParent<BeamLine>(true)) line->setEnabled(false);
}

// A shot fired while the controller's node has no children leaves `firstFire` unset, so a later
// shot can still make the announcement.
void GameWeaponUnit::afterFireStep() {
    if (Constants::firstFire || isSpecialWeapon()) return;
    const GameController* controller = GameController::instance.get();
    if (!controller || controller->node().childCount() == 0) return;
    // Set before the event is raised, so handlers already see it as true. With no listeners it is
    // put back, and the next shot tries again.
    Constants::firstFire = true;
    if (EventManager::ActiveAi.empty()) Constants::firstFire = false;
    else EventManager::ActiveAi.raise();
}

}  // namespace vm
