#pragma once
// The player controller: the player's health, death and use action, and the reticle.
//
// - Health: ApplyDamage lowers `hitPoints`; at 0 the player dies: the walker, the input and the
//   weapons stop, and the full-screen fade goes to black over `deathFadeTime`; when it is black the
//   game's death hook runs, and `deathHoldTime` later the fade object is hidden.
// - Use: a press of the use control casts a ray of `useRange` from the main camera; an object on
//   the NPC body layer (13) goes to the game's use hook.
// - Reticle: every frame a ray of `reticleRange` from the camera picks the reticle the game offers
//   for the object in view (a weapon pickup's), or the crosshair.
// - On its first frame it reads the kit's "Game Type" preference (absent reads 0).
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class Image;
class InputController;
class PlayerWalker;
class FullScreenFade;
struct DamageHit;

class PlayerController : public Behaviour {
    VM_BEHAVIOUR(PlayerController, Behaviour)

public:
    static constexpr int kNpcLayer = 13;
    static constexpr const char* kGameTypeKey = "Game Type";

    float hitPoints = 100.f;
    float maximumHitPoints = 100.f;
    bool invulnerable = false;
    bool dead = false;
    float useRange = 2.5f;
    LayerMask useMask{};
    float reticleRange = 3.f;
    /// The image that shows the reticle, and the crosshair shown when no pickup is in view.
    Ref<Image> reticleImage;
    const Sprite* crosshair = nullptr;
    /// The fade used on death (the scene's first one when empty).
    Ref<FullScreenFade> fade;
    float deathFadeTime = 1.2f;
    float deathHoldTime = 1.f;
    const AudioClip* painSound = nullptr;
    const AudioClip* dieSound = nullptr;
    /// The kit's game mode, read from "Game Type" on the first frame.
    int gameType = 0;

    Ref<PlayerWalker> walker;
    Ref<InputController> inputController;

    /// Takes damage (nothing while dead or invulnerable); dies at 0 hit points.
    void ApplyDamage(float amount);
    /// The same for a hit a weapon reports (who dealt it and with what is recorded).
    void ApplyHit(const DamageHit& hit);
    /// Adds hit points up to the maximum.
    void HealPlayer(float amount);
    void Die();
    /// The reticle shown this frame.
    const Sprite* currentReticle() const { return reticle_; }
    /// The object under the centre of the view this frame (within the reticle range), or null.
    SceneObject* aimedObject() const { return aimed_.get(); }

    void onEnabled() override;
    void onFirstFrame() override;
    void onFrame() override;

private:
    void findParts();
    void useAction();
    void updateReticle();
    Routine deathWithoutFade();

    const Sprite* reticle_ = nullptr;
    Ref<SceneObject> aimed_;
};

}  // namespace vm
