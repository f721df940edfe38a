/*
 * Turns volume overlaps into changes of DamageReceiver::takeDamage. Enter and exit both find the
 * receiver through protectedReceiver, and madeImmune_ links them to onDisabled, which restores the
 * receivers still listed when the destruction scheduled on the first frame comes due.
 */
#include "game/ImmortalArea.h"

#include <algorithm>

#include "npc/AI.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(ImmortalArea)
void ImmortalArea::describe(TypeBuilder<ImmortalArea>&) {}

void ImmortalArea::onFirstFrame() { engine().destroy(object(), kLifeSeconds); }

DamageReceiver* ImmortalArea::protectedReceiver(const Collider& c) {
    const SceneObject& hit = c.object();
    if (hit.tag() != "Flesh") return nullptr;
    // The NPC and its receiver are looked up from the hit volume through its parents; both must
    // exist.
    const AI* npc = hit.getInParent<AI>();
    DamageReceiver* receiver = hit.getInParent<DamageReceiver>();
    return npc && receiver && npc->factionNum == kProtectedFaction ? receiver : nullptr;
}

void ImmortalArea::onVolumeEnter(Collider& other) {
    DamageReceiver* receiver = protectedReceiver(other);
    if (!receiver) return;
    // A second hit volume of the same NPC finds the flag already clear and adds no second entry.
    if (receiver->takeDamage) madeImmune_.emplace_back(receiver);
    receiver->takeDamage = false;
}

void ImmortalArea::onVolumeExit(Collider& other) {
    // Overlaps that end because the zone itself goes away (its expiry) are no NPC leaving it: the
    // disable step gives back exactly the flags the zone cleared.
    if (!object().activeInHierarchy()) return;
    DamageReceiver* receiver = protectedReceiver(other);
    if (!receiver) return;
    receiver->takeDamage = true;
    // Entries whose receiver no longer exists are dropped along the way.
    std::erase_if(madeImmune_, [&](const Ref<DamageReceiver>& r) { return !r || r.get() == receiver; });
}

void ImmortalArea::onDisabled() {
    for (const Ref<DamageReceiver>& r : madeImmune_)
        if (DamageReceiver* receiver = r.get()) receiver->takeDamage = true;
    madeImmune_.clear();
}

}  // namespace vm
