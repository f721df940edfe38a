#pragma once
// A tween set up in the scene: animates its own object's scale, local position or local rotation,
// or its image's alpha or fill, from the pose it had when first used to an end value. It runs
// through the Tweens service (so in the frame's tween step). restart() goes back to the start pose
// and plays from there, pause() holds it, play() goes on (or starts it when it has never run).
// With autoPlay it starts when it is created.
#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/tween/Tweens.h"

namespace vm {

enum class TweenAnimationKind { Scale, LocalMove, LocalRotate, Fade, Fill };

class TweenAnimation : public Behaviour {
    VM_BEHAVIOUR(TweenAnimation, Behaviour)

public:
    TweenAnimationKind kind = TweenAnimationKind::Scale;
    /// End of a scale, move or rotation (Euler degrees).
    Vec3 endValue = Vec3::one();
    /// End of a fade (alpha) or fill.
    float endFloat = 1.f;
    float duration = 1.f;  // seconds per run
    float delay = 0.f;     // seconds before the first run
    int loops = 1;         // -1 for ever
    bool yoyo = false;
    Ease easing = Ease::Linear;
    bool autoPlay = true;
    bool ignoreTimeScale = false;

    void restart();
    void pause();
    void play();
    bool isPlaying() const;
    /// Ran to its end (and was not restarted since).
    bool isComplete() const { return completed_; }

    void onCreated() override;
    void onDestroyed() override;

private:
    void capture();
    void apply(float t);
    void start(bool paused);
    Tweens* tweens();

    bool captured_ = false, started_ = false, completed_ = false, warned_ = false;
    Vec3 startVec_{};
    float startFloat_ = 0.f;
    TweenId tween_;
};

}  // namespace vm
