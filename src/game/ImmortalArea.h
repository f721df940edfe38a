#pragma once
// The protection zone the immortal gun plants where its shot meets the ground. For 15 s from its
// first frame the player's allies (faction-1 NPCs) inside it take no damage: a character's hit
// volume (tagged "Flesh") entering it clears the take-damage flag of its damage receiver, leaving it
// sets the flag again. NPCs of other factions are not affected.
//
// When the zone expires, the allies it made immune and that are still inside get their flag back
// too: they never leave it, and would otherwise stay immune for good. Only those: an NPC whose flag
// was already clear when it came in (made immune by something else) keeps it.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class DamageReceiver;

class ImmortalArea : public Behaviour {
    VM_BEHAVIOUR(ImmortalArea, Behaviour)

public:
    /// Seconds of game time the zone lasts.
    static constexpr double kLifeSeconds = 15.0;
    /// Faction whose NPCs the zone protects.
    static constexpr int kProtectedFaction = 1;

    void onFirstFrame() override;
    void onVolumeEnter(Collider& other) override;
    void onVolumeExit(Collider& other) override;
    /// The zone protects nobody any more (it expired): the allies it made immune get their flag back.
    void onDisabled() override;

private:
    /// The damage receiver of the protected NPC whose hit volume `c` is, or null.
    static DamageReceiver* protectedReceiver(const Collider& c);

    /// Allies inside whose flag this zone cleared.
    std::vector<Ref<DamageReceiver>> madeImmune_;
};

}  // namespace vm
