/*
 * Two delayed calls keep each other going: showing an offer queues the hiding and hiding queues
 * the next show, with the first frame starting the loop. `rg` carries the chosen index from one
 * call to the other.
 */
#include "tools/DisappearingGuns.h"

#include "ads/AdManager.h"
#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(DisappearingGuns)
void DisappearingGuns::describe(TypeBuilder<DisappearingGuns>& t) {
    t.field("gunsButtons", &DisappearingGuns::gunsButtons)
        .state("rg", &DisappearingGuns::rg)
        .method("ShowRandomGuns", &DisappearingGuns::ShowRandomGuns)
        .method("DisappaerGun", &DisappearingGuns::DisappaerGun);
}

SceneObject* DisappearingGuns::button(int index) const {
    // Gives null for an index outside the list, so an empty `gunsButtons` with `rg` still 0 is
    // simply skipped.
    return index >= 0 && size_t(index) < gunsButtons.size() ? gunsButtons[size_t(index)].get() : nullptr;
}

void DisappearingGuns::onFirstFrame() { callLater("ShowRandomGuns", kWaitSeconds); }

void DisappearingGuns::ShowRandomGuns() {
    const bool videoReady = AdManager::Instance && AdManager::Instance->IsLoadedRV();
    if (!Constants::isBossActive && videoReady && !gunsButtons.empty()) {
        rg = engine().random().range(0, int(gunsButtons.size()));
        if (SceneObject* b = button(rg)) b->setActive(true);
    }
    // Queued even when no button was shown; without it a round skipped for a boss or a missing
    // video would end the cycle.
    callLater("DisappaerGun", kShowSeconds);
}

void DisappearingGuns::DisappaerGun() {
    callLater("ShowRandomGuns", kWaitSeconds);
    if (SceneObject* b = button(rg)) b->setActive(false);
}

}  // namespace vm
