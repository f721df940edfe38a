/*
 * Keeps the running tweens in one list and advances them once per tween step, turning elapsed time
 * into an eased value that is handed to each tween's callback. Tweens are appended with rising
 * ids, which keeps the list sorted for lookup by binary search. Removal has two stages: a tween is
 * marked dead at once, which hides it from lookups, and is erased only when no walk is under way.
 * Callbacks can therefore start or kill tweens in the middle of a step.
 */
#include "platform/tween/Tweens.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "platform/ui/Image.h"

namespace vm {

namespace {
constexpr double kTimeSlack = 1e-6;  // time is a sum of frame deltas
}  // namespace

float ease(Ease e, float t) {
    t = clamp01(t);
    switch (e) {
        case Ease::Linear: return t;
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return t * (2.f - t);
        // The halves meet at 0.5 and mirror each other: t = 0.25 gives 0.125 and t = 0.75 gives
        // 0.875.
        case Ease::InOutQuad: return t < 0.5f ? 2.f * t * t : 1.f - 2.f * (1.f - t) * (1.f - t);
        case Ease::InSine: return 1.f - std::cos(t * kPi * 0.5f);
        case Ease::OutSine: return std::sin(t * kPi * 0.5f);
        case Ease::InOutSine: return 0.5f * (1.f - std::cos(t * kPi));
        // Passes 1 before settling: at t = 0.5, u is -0.5 and the result is about 1.088, while t =
        // 0 and t = 1 still give 0 and 1.
        case Ease::OutBack: {
            constexpr float c = 1.70158f;
            const float u = t - 1.f;
            return 1.f + (c + 1.f) * u * u * u + c * u * u;
        }
    }
    return t;
}

TweenId Tweens::add(Tween t) {
    t.id = nextId_++;
    t.startFrame = engine_.frameCount();
    t.paused = t.settings.paused;
    // The delay is stored as negative time, so one counter serves both phases. With a delay of 0.5
    // and steps of 0.2 it goes -0.5, -0.3, -0.1, 0.1, and the time left over after the delay
    // counts towards the first run.
    t.elapsed = -std::max(0.0, t.settings.delay);
    tweens_.push_back(std::move(t));
    return TweenId{tweens_.back().id};
}

TweenId Tweens::tweenFill(Image& image, float to, float seconds, std::function<void()> onComplete, Behaviour* owner,
                          TweenSettings settings) {
    Tween t;
    // Read now, not when the delay ends, so changes to the fill during the delay do not alter the
    // start.
    t.from = image.fillAmount();
    t.to = to;
    t.duration = std::max(0.0, double(seconds));
    Image* img = &image;
    // Naming the image as target lets onTweens drop the tween before it would call `apply` on a
    // destroyed image.
    t.target = Ref<Behaviour>(img);
    t.apply = [img](float v) { img->setFillAmount(v); };  // only called while the target lives
    t.onComplete = std::move(onComplete);
    t.owner = Ref<Behaviour>(owner);
    t.settings = settings;
    return add(std::move(t));
}

TweenId Tweens::tweenFloat(float from, float to, float seconds, std::function<void(float)> apply,
                           std::function<void()> onComplete, Behaviour* owner, TweenSettings settings) {
    Tween t;
    t.from = from;
    t.to = to;
    t.duration = std::max(0.0, double(seconds));
    t.apply = std::move(apply);
    t.onComplete = std::move(onComplete);
    t.owner = Ref<Behaviour>(owner);
    t.settings = settings;
    return add(std::move(t));
}

// Dead and orphaned tweens may still be in the list, but count as gone here. Calls with an old id
// therefore do nothing, or report false or 0.
Tweens::Tween* Tweens::find(TweenId id) {
    auto it = std::lower_bound(tweens_.begin(), tweens_.end(), id.value, [](const Tween& t, uint64_t v) { return t.id < v; });
    if (it == tweens_.end() || it->id != id.value || it->dead || orphaned(*it)) return nullptr;
    return &*it;
}
const Tweens::Tween* Tweens::find(TweenId id) const { return const_cast<Tweens*>(this)->find(id); }

bool Tweens::isActive(TweenId id) const { return find(id) != nullptr; }
bool Tweens::isPlaying(TweenId id) const {
    auto t = find(id);
    return t && !t->paused;
}
double Tweens::elapsed(TweenId id) const {
    auto t = find(id);
    return t ? t->elapsed : 0.0;
}
void Tweens::pause(TweenId id) {
    if (Tween* t = find(id)) t->paused = true;
}
void Tweens::play(TweenId id) {
    if (Tween* t = find(id)) t->paused = false;
}

size_t Tweens::activeCount() const {
    return size_t(std::count_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return !t.dead && !orphaned(t); }));
}

float Tweens::endValue(const Tween& t) {
    // An even number of yoyo runs ends where it started.
    const bool backwards = t.settings.yoyo && t.settings.loops > 0 && t.settings.loops % 2 == 0;
    // With two yoyo runs from 0 to 1 the value goes up and back, so it ends at 0; with three it
    // ends at 1. Endless tweens have no last run and take `to`.
    return backwards ? t.from : t.to;
}

float Tweens::valueAt(const Tween& t, bool& done) const {
    const int loops = t.settings.loops == 0 ? 1 : t.settings.loops;
    if (t.duration <= 0) {  // an empty tween is over at once, however many loops it asks for
        done = true;
        return endValue(t);
    }
    // The slack lets a sum of deltas that rounds to just under the duration still finish in this
    // step instead of one frame later.
    const double runs = (std::max(0.0, t.elapsed) + kTimeSlack) / t.duration;
    if (loops > 0 && runs >= double(loops)) {
        done = true;
        return endValue(t);
    }
    done = false;
    const double whole = std::floor(runs);
    float frac = std::min(1.f, float(runs - whole));
    // Runs are counted from 0, so odd ones go back. With duration 2 and elapsed 2.5, runs is 1.25:
    // run 1, fraction 0.25, mirrored to 0.75 before easing.
    if (t.settings.yoyo && int64_t(whole) % 2 == 1) frac = 1.f - frac;
    return t.from + (t.to - t.from) * ease(t.settings.ease, frac);
}

void Tweens::finish(Tween& t) {
    const float end = endValue(t);
    // Taken out first: the callbacks may start or kill tweens.
    auto apply = std::move(t.apply);
    auto onComplete = std::move(t.onComplete);
    if (apply) apply(end);
    if (!onComplete) return;
    try {
        onComplete();
    } catch (const std::exception& e) {
        engine_.log().error(fmt::format("tween completion failed: {}", e.what()));
    }
}

void Tweens::kill(TweenId id, bool complete) {
    Tween* t = find(id);
    if (!t) return;
    // Marked before the callbacks run, so a callback that kills the same id finds nothing and
    // cannot complete it twice.
    t->dead = true;
    if (complete) finish(*t);  // `t` may dangle after callbacks that add tweens
    if (depth_ == 0) std::erase_if(tweens_, [](const Tween& x) { return x.dead; });
}

void Tweens::killAll(const Behaviour& b) {
    for (Tween& t : tweens_)
        if (t.owner.get() == &b || t.target.get() == &b) t.dead = true;
    // During a walk the erase is left to onTweens, because removing elements would shift the list
    // under its index and its reference.
    if (depth_ == 0) std::erase_if(tweens_, [](const Tween& x) { return x.dead; });
}

void Tweens::onTweens() {
    const uint64_t frame = engine_.frameCount();
    const double gameDelta = engine_.time().deltaTime, realDelta = engine_.realDeltaTime();
    ++depth_;
    // Index walk: callbacks may start tweens (appended to the deque, so `t` stays put; they first
    // move next frame) or kill some (marked dead, erased below).
    for (size_t i = 0; i < tweens_.size(); ++i) {
        Tween& t = tweens_[i];
        if (t.dead) continue;
        if (orphaned(t)) {
            t.dead = true;
            continue;
        }
        // The frame test also holds back tweens started earlier in this same frame, whose first
        // delta would cover time from before they existed.
        if (t.paused || t.startFrame >= frame) continue;
        t.elapsed += t.settings.realTime ? realDelta : gameDelta;
        if (t.elapsed < 0) continue;  // still in its delay
        bool done = false;
        const float v = valueAt(t, done);
        if (done) {
            t.dead = true;
            finish(t);
            continue;
        }
        // If this callback kills its own tween, the entry is only marked dead, so the function
        // being run is not destroyed under itself.
        if (t.apply) t.apply(v);
    }
    --depth_;
    std::erase_if(tweens_, [](const Tween& x) { return x.dead; });
}

}  // namespace vm
