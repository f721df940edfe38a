#pragma once
// A failure volume, under the maps: the player or a car falling into it fails the game (every time
// one enters), and a character's hit volume falling into it takes the character out of the scene.
#include "platform/core/Behaviour.h"

namespace vm {

class GameFailedTrigger : public Behaviour {
    VM_BEHAVIOUR(GameFailedTrigger, Behaviour)

public:
    void onVolumeEnter(Collider& other) override;
};

}  // namespace vm
