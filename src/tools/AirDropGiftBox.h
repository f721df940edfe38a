#pragma once
// The falling gift box of the air drops. Untouched, it is gone 10 s after it was created; when the
// player touches it, it disappears, the gameplay screen's gift popup opens and play pauses.
#include "platform/core/Behaviour.h"

namespace vm {

class AirDropGiftBox : public Behaviour {
    VM_BEHAVIOUR(AirDropGiftBox, Behaviour)

public:
    static constexpr double kLifeSeconds = 10.0;

    void onFirstFrame() override;
    void onContactStart(const Contact& contact) override;
};

}  // namespace vm
