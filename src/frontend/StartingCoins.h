#pragma once
// A new player's purse: on its first frame, when no coin balance is stored yet, it stores `coins`
// under "totalCoins". Nothing else in the game adds coins, so this is what a first-time player can
// spend in the gun shop; a stored balance (spent or not) is never topped up.
#include "platform/core/Behaviour.h"

namespace vm {

class StartingCoins : public Behaviour {
    VM_BEHAVIOUR(StartingCoins, Behaviour)

public:
    /// The balance a new player starts with.
    int coins = 0;

    void onFirstFrame() override;
};

}  // namespace vm
