#pragma once
// Gun offers that come and go: 30 s after its first frame, and again every 35 s, one randomly
// chosen button of `gunsButtons` shows for 5 s, unless a boss challenge runs or no rewarded video
// is ready (the cycle goes on either way).
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class DisappearingGuns : public Behaviour {
    VM_BEHAVIOUR(DisappearingGuns, Behaviour)

public:
    static constexpr double kWaitSeconds = 30.0;
    static constexpr double kShowSeconds = 5.0;

    /// The gun offer buttons, inactive by default.
    std::vector<Ref<SceneObject>> gunsButtons;

private:
    /// Index of the last chosen button.
    int rg = 0;

public:
    void onFirstFrame() override;

    int chosen() const { return rg; }

private:
    /// The delayed calls "ShowRandomGuns" and "DisappaerGun".
    void ShowRandomGuns();
    void DisappaerGun();
    SceneObject* button(int index) const;
};

}  // namespace vm
