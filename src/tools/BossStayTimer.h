#pragma once
// The boss challenge's timer bar. From its first frame it takes 1/120 of the bar away every second
// of game time; the first tick that finds the bar empty reports the game as failed through the
// gameplay screen, about two minutes after the timer started.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Image;

class BossStayTimer : public Behaviour {
    VM_BEHAVIOUR(BossStayTimer, Behaviour)

public:
    static constexpr double kTickSeconds = 1.0;
    static constexpr float kTicks = 120.f;

    /// Its fill shows the time left; starts full.
    Ref<Image> timer;
    /// The challenge's length in seconds as designed; the tick is fixed at 1/120 of the bar.
    int totalTime = 120;

private:
    /// Fill taken away per tick.
    float i = 1.f;

public:
    void onFirstFrame() override;

private:
    /// The repeating call "ShowTimer".
    void ShowTimer();
};

}  // namespace vm
