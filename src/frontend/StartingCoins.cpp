/*
 * Stores the opening coin balance once and reports it as a change from 0.
 */
#include "frontend/StartingCoins.h"

#include "platform/data/GameEvents.h"
#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

VM_REGISTER(StartingCoins)
void StartingCoins::describe(TypeBuilder<StartingCoins>& t) { t.field("coins", &StartingCoins::coins).range(0, 1000000000); }

void StartingCoins::onFirstFrame() {
    // Tests for the key, not for a zero balance, so spent coins stay spent. The gun shop's
    // StartSelf writes 0 under this key when absent, so whichever runs first sets the balance.
    if (PrefStore* prefs = engine().prefs(); prefs && !prefs->hasKey(Constants::totalCoins)) {
        prefs->setInt(Constants::totalCoins, coins);
        GameEvents::coins(engine(), 0, coins, "start");
    }
}

}  // namespace vm
