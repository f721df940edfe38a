#pragma once
// Value tweens, run in the frame's tween step (after routines and navigation). A tween moves a value
// from a start to an end over a duration with an easing curve, then calls its completion callback.
// By default tweens follow game time, so they stand still while the time scale is 0; a real-time
// tween goes on. A tween started during a frame first moves in the next frame, so it completes in
// the first tween step at least `seconds` of (game or real) time after it was started.
//
// A tween may name an owner behaviour and a target behaviour (the image of a fill tween): when
// either is destroyed the tween stops silently, without its completion callback.
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/core/Engine.h"

namespace vm {

class Image;

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, InSine, OutSine, InOutSine, OutBack };
/// The eased fraction for a linear fraction t in 0..1.
float ease(Ease e, float t);

/// Names one tween; never reused within a Tweens service.
struct TweenId {
    uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(const TweenId&, const TweenId&) = default;
};

struct TweenSettings {
    Ease ease = Ease::Linear;
    /// Follow real (unscaled) time instead of game time.
    bool realTime = false;
    /// Seconds before the value starts to move.
    double delay = 0;
    /// Number of runs from start to end; -1 repeats for ever.
    int loops = 1;
    /// Every second run goes back from end to start.
    bool yoyo = false;
    /// Created paused (play() starts it).
    bool paused = false;
};

class Tweens : public Service {
public:
    explicit Tweens(Engine& engine) : engine_(engine) {}

    /// Moves the image's fill amount from its current value to `to` over `seconds`.
    TweenId tweenFill(Image& image, float to, float seconds, std::function<void()> onComplete = {},
                      Behaviour* owner = nullptr, TweenSettings settings = {});
    /// Moves a float from `from` to `to` over `seconds`, handing each new value to `apply`.
    TweenId tweenFloat(float from, float to, float seconds, std::function<void(float)> apply,
                       std::function<void()> onComplete = {}, Behaviour* owner = nullptr,
                       TweenSettings settings = {});

    /// Stops a tween; with `complete` it first jumps to its end value and runs its callback.
    void kill(TweenId id, bool complete = false);
    /// Stops every tween owned by (or targeting) `b`, without callbacks.
    void killAll(const Behaviour& b);
    void pause(TweenId id);
    void play(TweenId id);
    /// The tween exists (not completed, killed, or dropped with its owner or target).
    bool isActive(TweenId id) const;
    bool isPlaying(TweenId id) const;
    /// Seconds the tween has run, delay included (negative while in its delay).
    double elapsed(TweenId id) const;
    size_t activeCount() const;

    void onTweens() override;

private:
    struct Tween {
        uint64_t id = 0;
        float from = 0, to = 0;
        double duration = 0;
        double elapsed = 0;  // from -delay
        std::function<void(float)> apply;
        std::function<void()> onComplete;
        Ref<Behaviour> owner, target;
        TweenSettings settings;
        uint64_t startFrame = 0;  // first moves in a later frame
        bool paused = false;
        bool dead = false;
    };
    TweenId add(Tween t);
    Tween* find(TweenId id);
    const Tween* find(TweenId id) const;
    bool orphaned(const Tween& t) const { return t.owner.wasDestroyed() || t.target.wasDestroyed(); }
    /// The value at the tween's current time; `done` when its last run is over.
    float valueAt(const Tween& t, bool& done) const;
    static float endValue(const Tween& t);
    void finish(Tween& t);  // end value, then callback (the tween is already marked dead)

    Engine& engine_;
    std::deque<Tween> tweens_;  // in id order; a deque keeps elements in place while callbacks add more
    uint64_t nextId_ = 1;
    int depth_ = 0;  // > 0 while onTweens walks the list
};

}  // namespace vm
