#pragma once
// The in-game ad countdown on the alert `loadingAdAlert`: each time the alert appears it counts 3,
// 2, 1, 0 at one tick a second, and on the fourth tick it opens the premium gun panel of the
// gameplay screen, pauses play and hides itself.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Text;

class LoadingAd : public Behaviour {
    VM_BEHAVIOUR(LoadingAd, Behaviour)

public:
    /// Shows the remaining count.
    Ref<Text> counter;
    /// The count; back to 3 each time the alert is enabled.
    int delayCount = 3;

    static constexpr int kStartCount = 3;
    static constexpr double kTickSeconds = 1.0;

    void onEnabled() override;
    /// Repeating call "ShowAd": one tick of the countdown.
    void ShowAd();
};

}  // namespace vm
