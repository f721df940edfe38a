/*
 * Plays one tween on the behaviour's own object by letting the Tweens service move a fraction from
 * 0 to 1 and mapping that fraction onto a captured start and a set end. The start is captured
 * once, and every start goes through the same private method, which replaces the running tween.
 * The started flag decides whether pause and play create a tween or act on the existing one.
 */
#include "platform/tween/TweenAnimation.h"

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(TweenAnimation)
void TweenAnimation::describe(TypeBuilder<TweenAnimation>& t) {
    // The upper bounds for kind and easing are the last enumerator values (Fill is 4, OutBack is
    // 7), so a new enumerator needs a higher bound here.
    t.field("kind", &TweenAnimation::kind).range(0, 4)
        .field("endValue", &TweenAnimation::endValue)
        .field("endFloat", &TweenAnimation::endFloat).range(-1000000, 1000000)
        .field("duration", &TweenAnimation::duration).range(0, 86400)
        .field("delay", &TweenAnimation::delay).range(0, 86400)
        .field("loops", &TweenAnimation::loops).range(-1, 1000000)
        .field("yoyo", &TweenAnimation::yoyo)
        .field("easing", &TweenAnimation::easing).range(0, 7)
        .field("autoPlay", &TweenAnimation::autoPlay)
        .field("ignoreTimeScale", &TweenAnimation::ignoreTimeScale)
        .method("Restart", &TweenAnimation::restart)
        .method("Pause", &TweenAnimation::pause)
        .method("Play", &TweenAnimation::play);
}

// Logs a missing service once per behaviour; callers must handle the null result.
Tweens* TweenAnimation::tweens() {
    Tweens* t = engine().service<Tweens>();
    if (!t && !warned_) {
        logError("tween animation on '" + name() + "' has no tween service");
        warned_ = true;
    }
    return t;
}

// Only the first call reads the pose, so a restart halfway through goes back to the original start
// and not to the current pose. Only the value for the current kind is stored, so kind must be
// settled before this runs.
void TweenAnimation::capture() {
    if (captured_) return;
    captured_ = true;
    Placement& n = node();
    switch (kind) {
        case TweenAnimationKind::Scale: startVec_ = n.localScale(); break;
        case TweenAnimationKind::LocalMove: startVec_ = n.localPosition(); break;
        case TweenAnimationKind::LocalRotate: startVec_ = n.localEulerAngles(); break;
        case TweenAnimationKind::Fade:
            if (Image* img = object().get<Image>()) startFloat_ = img->color.a;
            break;
        case TweenAnimationKind::Fill:
            if (Image* img = object().get<Image>()) startFloat_ = img->fillAmount();
            break;
    }
}

// With start 2, end 4 and t 1.1 the result is 2 + 2 * 1.1 = 4.2. Alpha alone is clamped here, so a
// fade from 0 to 1 stays at 1 for the same t.
void TweenAnimation::apply(float t) {
    // Not clamped: easings that overshoot go past the end value and come back.
    auto mix = [t](float a, float b) { return a + (b - a) * t; };
    auto mix3 = [&](Vec3 a, Vec3 b) { return Vec3{mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z)}; };
    Placement& n = node();
    switch (kind) {
        case TweenAnimationKind::Scale: n.setLocalScale(mix3(startVec_, endValue)); break;
        case TweenAnimationKind::LocalMove: n.setLocalPosition(mix3(startVec_, endValue)); break;
        case TweenAnimationKind::LocalRotate: n.setLocalEulerAngles(mix3(startVec_, endValue)); break;
        case TweenAnimationKind::Fade:
            if (Image* img = object().get<Image>()) img->color.a = clamp01(mix(startFloat_, endFloat));
            break;
        case TweenAnimationKind::Fill:
            if (Image* img = object().get<Image>()) img->setFillAmount(mix(startFloat_, endFloat));
            break;
    }
}

void TweenAnimation::start(bool paused) {
    Tweens* service = tweens();
    // Leaves started_ false, so a later play() or pause() tries again.
    if (!service) return;
    capture();
    // The old tween goes first, or two tweens would write the same value; its completion callback
    // is not run.
    service->kill(tween_);
    // Shows the start pose at once, as the new tween first moves in a later frame and may have a
    // delay.
    apply(0.f);
    started_ = true;
    completed_ = false;
    TweenSettings s;
    s.ease = easing;
    s.realTime = ignoreTimeScale;
    s.delay = delay;
    s.loops = loops;
    s.yoyo = yoyo;
    s.paused = paused;
    // The service moves the eased fraction 0..1; apply() maps it onto the start and end values.
    tween_ = service->tweenFloat(
        0.f, 1.f, duration, [this](float f) { apply(f); }, [this] { completed_ = true; }, this, s);
}

void TweenAnimation::restart() { start(false); }

// A first pause() also sets started_, so the next play() resumes the held tween instead of
// creating another.
void TweenAnimation::pause() {
    if (!started_) {
        start(true);  // paused at the start pose
        return;
    }
    if (Tweens* s = tweens()) s->pause(tween_);
}

void TweenAnimation::play() {
    if (!started_) {
        start(false);
        return;
    }
    if (Tweens* s = tweens()) s->play(tween_);
}

// Looks the service up directly because tweens() is not const; a missing service counts as not
// playing.
bool TweenAnimation::isPlaying() const {
    Tweens* s = engine().service<Tweens>();
    return s && s->isPlaying(tween_);
}

void TweenAnimation::onCreated() {
    // Another behaviour of the object may already have restarted or paused it.
    if (autoPlay && !started_) start(false);
    else capture();
}

// The tween's callbacks hold this, so it must be stopped before the behaviour goes.
void TweenAnimation::onDestroyed() {
    if (Tweens* s = engine().service<Tweens>()) s->kill(tween_);
}

}  // namespace vm
