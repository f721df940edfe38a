#pragma once
// The player's own trigger handling, on the player: it notices the cars and the portals the player
// walks into, by the tag of the volume entered. A car's volume (tagged "Car"; its parent is the car)
// shows the car in/out button and makes that car the scene controller's `carTarget`; leaving it
// hides the button again but the car stays remembered. A portal's volume (tagged "landscape",
// "city" or "forest") selects that environment at once and opens the portal video dialogue, whose
// video then carries out the change; closed without a video, the choice still holds for the next
// failure report and the next gameplay scene.
#include "platform/core/Behaviour.h"

namespace vm {

class PlayerTriggers : public Behaviour {
    VM_BEHAVIOUR(PlayerTriggers, Behaviour)

public:
    static constexpr const char* kCarTag = "Car";

    void onVolumeEnter(Collider& other) override;
    void onVolumeExit(Collider& other) override;
};

}  // namespace vm
