#pragma once
// Lets the player's injector gun grow, shrink or heal a character. Each hit on the character's body
// calls Scaling(), which acts by the scaling mode the weapon inventory set (Constants::scale):
// - "up": one step (`increment` on each axis) larger, 20 hit points more and, for an NPC, half a
//   metre more shooting range; nothing once the local scale equals `scaledSize`.
// - "down": one step smaller, 10 hit points less and half a metre less range; nothing once the
//   local scale equals `scaledDownSize` (half a unit below the starting scale on each axis).
// - "booster": 50 hit points more unless they are exactly `maxHp`.
// Scales count as equal when their squared difference is below 1e-10; a `scaledSize` that cannot be
// reached in steps of `increment` therefore never stops the growth. Hit points are written directly,
// so no hit reaction and no death follow, even at 0 or below.
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class AI;
class DamageReceiver;

class ScalingCharacter : public Behaviour {
    VM_BEHAVIOUR(ScalingCharacter, Behaviour)

public:
    /// Hit points at which the booster stops adding.
    float maxHp = 300.f;
    /// Largest local scale (set per template).
    Vec3 scaledSize{};
    /// Smallest local scale; set on the first frame to the starting scale minus 0.5 on each axis.
    Vec3 scaledDownSize{};

private:
    /// Starting local scale, stored on the first frame.
    Vec3 originalSize{};

public:
    /// Scale change per step on each axis.
    float increment = 0.25f;

    /// One injector hit: grows, shrinks or heals by the current scaling mode.
    void Scaling();

    void onFirstFrame() override;

    static constexpr float kHitPointsUp = 20.f, kHitPointsDown = 10.f, kHitPointsBoost = 50.f;
    static constexpr float kRangeStep = 0.5f;

private:
    Ref<DamageReceiver> cdmge;
    Ref<AI> npcAi;
};

}  // namespace vm
