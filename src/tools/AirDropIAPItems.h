#pragma once
// Air drops near the player. Every `_interval` seconds of game time a gift box may fall from 10 m
// above a point up to 5 m from the drop origin (a child of the player): only while the player is
// neither sprinting nor strafing and a rewarded video is ready. Touching the box opens the gameplay
// screen's gift popup with play paused; its buttons (bound to PlayRewardedAd, CloseGiftPanelWithAd
// and CloseGiftPanelWithoutAd) resume play.
//
// While a character just unlocked by video is marked (`Constants::isCharacterUnlockOnVideo`),
// every character choice (the hub's createClone) also drops a copy of the chosen character from
// 10 m above the drop origin, as a spawned character of the scene controller. A pickable copy
// falls (its body dynamic, its agent off) and its landing gives it back to its agent.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class AirDropIAPItems : public Behaviour {
    VM_BEHAVIOUR(AirDropIAPItems, Behaviour)

public:
    static constexpr float kDropRadius = 5.f;
    static constexpr float kDropHeight = 10.f;
    /// The drops one long frame may make to catch up on its interval clock.
    static constexpr int kMostDropsPerFrame = 4;

    /// The drop origin; a child of the player, so it moves with the player.
    Ref<SceneObject> SpawnOrigin;

private:
    /// The player: the parent of SpawnOrigin, taken on the first frame.
    Ref<SceneObject> fpsPlayer;

public:
    /// The gift box template (it carries AirDropGiftBox).
    Ref<SceneObject> giftBox;
    /// Seconds of game time between gift-drop attempts.
    float _interval = 10.f;

private:
    /// The gift-drop clock.
    float _time = 0.f;
    /// True after every character choice; nothing reads it.
    bool once = false;

public:
    void onEnabled() override;
    void onDisabled() override;
    void onFirstFrame() override;
    void onFrame() override;

    /// Advances the gift clock by `seconds` of game time, running one attempt per whole interval.
    void advanceGiftClock(float seconds);
    float giftClock() const { return _time; }

    /// Bound to the gift popup's video button.
    void PlayRewardedAd();
    /// Bound to the gift popup's close buttons.
    void CloseGiftPanelWithAd();
    void CloseGiftPanelWithoutAd();

private:
    /// One gift-drop attempt.
    void TrapAttacks();
    void Reward(int r);
    /// createClone handler.
    void DropCharacter(SceneObject* character);
    /// Lets a dropped pickable character fall to the ground, where its agent takes over again.
    static void fallFromTheSky(SceneObject& copy);
    bool playerStandsStill() const;
    void hidePopup();
};

}  // namespace vm
