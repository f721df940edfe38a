/*
 * Tracks the player's health and turns what lies under the centre of the view into a use action
 * and a reticle. Both view features share one ray helper that skips the player's own colliders,
 * and each passes the object it finds to the game's hooks. Damage from either entry point ends in
 * ApplyHit, which calls Die when the hit points run out. Die runs once: it reports the death,
 * switches off input, walking and weapons, and then reaches the death hook through the fade or,
 * without one, through a timed routine.
 */
#include "platform/kit/PlayerController.h"

#include <algorithm>

#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/data/GameEvents.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/CameraController.h"
#include "platform/kit/FullScreenFade.h"
#include "platform/kit/InputController.h"
#include "platform/kit/KitHooks.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/PositionalSoundPlayer.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(PlayerController)
void PlayerController::describe(TypeBuilder<PlayerController>& t) {
    // useMask takes the whole signed 32-bit range, since a layer mask with its top bit set reads
    // as a negative number.
    t.field("hitPoints", &PlayerController::hitPoints).range(0, 1000000)
        .field("maximumHitPoints", &PlayerController::maximumHitPoints).range(0, 1000000)
        .field("invulnerable", &PlayerController::invulnerable)
        .field("useRange", &PlayerController::useRange).range(0, 1000)
        .field("useMask", &PlayerController::useMask).range(-2147483648, 2147483647)
        .field("reticleRange", &PlayerController::reticleRange).range(0, 1000)
        .field("reticleImage", &PlayerController::reticleImage)
        .field("crosshair", &PlayerController::crosshair)
        .field("fade", &PlayerController::fade)
        .field("deathFadeTime", &PlayerController::deathFadeTime).range(0, 600)
        .field("deathHoldTime", &PlayerController::deathHoldTime).range(0, 600)
        .field("painSound", &PlayerController::painSound)
        .field("dieSound", &PlayerController::dieSound)
        .field("walker", &PlayerController::walker)
        .field("inputController", &PlayerController::inputController)
        .method("ApplyDamage", &PlayerController::ApplyDamage)
        .method("HealPlayer", &PlayerController::HealPlayer)
        .method("Die", &PlayerController::Die);
}

// Fills only empty references, so parts assigned beforehand are kept and a repeated call looks
// again only for what is still missing.
void PlayerController::findParts() {
    if (!walker) walker = object().get<PlayerWalker>();
    if (!inputController) inputController = object().getInChild<InputController>(true);
}

void PlayerController::onEnabled() { findParts(); }

void PlayerController::onFirstFrame() {
    findParts();
    const PrefStore* prefs = engine().prefs();
    gameType = prefs ? prefs->getInt(kGameTypeKey) : 0;
    // Gives currentReticle() a value before the first ray has been cast.
    reticle_ = crosshair;
}

namespace {
/// The first hit of a ray from the main camera's centre that is not the player's own.
bool viewRay(const Engine& engine, const SceneObject& player, float range, LayerMask mask, RayHit& out) {
    const Physics* physics = engine.service<Physics>();
    const Camera* cam = mainCamera(engine);
    if (!physics || !cam) return false;
    const Placement& view = cam->node();
    // The first hit that passes the checks wins, so this relies on raycastAll's order to make it
    // the nearest one.
    for (const RayHit& hit : physics->raycastAll(view.position(), view.forward(), range, mask)) {
        if (!hit.collider) continue;
        const SceneObject& o = hit.collider->object();
        // The ray can start inside the player's own colliders, which would otherwise block
        // everything behind them.
        if (&o == &player || o.node().isChildOf(player.node())) continue;
        out = hit;
        return true;
    }
    return false;
}
}  // namespace

void PlayerController::onFrame() {
    if (dead) return;
    if (InputController* in = inputController.get()) {
        in->poll();
        if (in->usePress) useAction();
    }
    updateReticle();
}

void PlayerController::useAction() {
    RayHit hit;
    // The collider may be read here because viewRay returns true only for a hit that has one. A
    // trigger in front ends the use; the ray does not go on to an object behind it.
    if (!viewRay(engine(), object(), useRange, useMask, hit) || hit.collider->isTrigger) return;
    SceneObject& o = hit.collider->object();
    if (o.layer() == kNpcLayer) KitHooks::of(engine()).usedOnNpc(*this, o);
}

void PlayerController::updateReticle() {
    RayHit hit;
    // The reticle ray takes all layers and accepts triggers, unlike the use ray, so an object can
    // change the reticle without being usable.
    aimed_ = viewRay(engine(), object(), reticleRange, LayerMask::everything(), hit) ? &hit.collider->object() : nullptr;
    const Sprite* offered = aimed_ ? KitHooks::of(engine()).reticleFor(*aimed_) : nullptr;
    reticle_ = offered ? offered : crosshair;
    if (Image* img = reticleImage.get()) img->setSprite(reticle_);
}

// Wraps a bare amount in a hit with no attacker or weapon filled in, so both kinds of damage
// follow the same rules.
void PlayerController::ApplyDamage(float amount) {
    DamageHit hit;
    hit.amount = amount;
    ApplyHit(hit);
}

void PlayerController::ApplyHit(const DamageHit& hit) {
    const float amount = hit.amount;
    // Refusing amounts of 0 or less keeps negative damage from healing.
    if (dead || invulnerable || amount <= 0.f) return;
    // Reported before the health changes, so the damage event precedes the death event. The amount
    // is the full one: a hit of 50 on 30 hit points reports 50 and leaves 0.
    GameEvents::damage(engine(), hit.attacker, object(), hit.weapon, amount);
    hitPoints = std::max(0.f, hitPoints - amount);
    // A fatal hit plays only the death sound, because it returns before the pain sound.
    if (hitPoints <= 0.f) {
        Die();
        return;
    }
    PositionalSoundPlayer::play(engine(), painSound, node().position());
}

void PlayerController::HealPlayer(float amount) {
    // Healing does not bring a dead player back.
    if (dead || amount <= 0.f) return;
    hitPoints = std::min(maximumHitPoints, hitPoints + amount);
}

// A direct call kills even an invulnerable player, since that flag is checked only in ApplyHit.
void PlayerController::Die() {
    if (dead) return;
    // Set before the events and hooks run, so a call back into Die or ApplyHit from one of them
    // returns at once.
    dead = true;
    hitPoints = 0.f;
    GameEvents::died(engine(), object());
    PositionalSoundPlayer::play(engine(), dieSound, node().position());
    // Everything the player does stops.
    if (InputController* in = inputController.get()) in->setEnabled(false);
    if (PlayerWalker* w = walker.get()) w->setEnabled(false);
    // The weapons are reached through the main camera's controller, not through the player's own
    // object.
    if (CameraController* cc = CameraController::ofMainCamera(engine()))
        if (WeaponInventory* inv = cc->weaponInventory()) inv->setEnabled(false);

    if (!fade) fade = engine().findFirst<FullScreenFade>();
    if (FullScreenFade* f = fade.get()) {
        // The callback runs after the fade, when the player may be gone, so it holds a reference
        // it can check instead of a bare this.
        Ref<PlayerController> self(this);
        f->FadeOut(Color::black(), deathFadeTime,
                   [self] {
                       if (PlayerController* p = self.get()) KitHooks::of(p->engine()).deathFadeComplete(*p);
                   },
                   deathHoldTime);
    } else {
        startRoutine("deathWithoutFade", deathWithoutFade());
    }
}

// Keeps the death hook's timing when there is no fade: it still runs deathFadeTime after the
// death. deathHoldTime plays no part, as there is no fade to hide.
Routine PlayerController::deathWithoutFade() {
    co_await WaitSeconds{deathFadeTime};
    KitHooks::of(engine()).deathFadeComplete(*this);
}

}  // namespace vm
