/*
 * Plays tweens on an Engine frame by frame and checks the values they write, the frame they end in
 * and how often their completion runs. Most tests share the fixture's engine, Tweens service,
 * image and completion counter: they start a tween, advance with tick() or runFor(), then read the
 * value and the counter. The arithmetic rests on 60 frames to a second. The last two tests go
 * through TweenAnimation, which has to be configured before its object becomes active because
 * autoPlay starts it then.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/tween/TweenAnimation.h"
#include "platform/tween/Tweens.h"
#include "platform/ui/Image.h"

namespace vm {
namespace {

// The engine is declared first because the members below are built from it, and it is therefore
// destroyed after them. The counter is never reset within a test, so later expectations add to
// earlier ones.
struct TweensTest : ::testing::Test {
    Engine engine;
    Tweens* tweens = engine.addService(std::make_unique<Tweens>(engine));
    SceneObject& bar = engine.create("bar");
    Image* image = bar.add<Image>();
    int completed = 0;
    std::function<void()> count = [this] { ++completed; };
};

TEST_F(TweensTest, FillTweenIsLinearAndCompletesAfterItsDurationOfGameTime) {
    image->setFillAmount(0.f);
    TweenId id = tweens->tweenFill(*image, 1.f, 15.f, count);
    // With 300 frames to 5 s, samples are taken at 5, 10 and 15 s, where a linear fill stands at
    // 1/3, 2/3 and 1.
    std::vector<std::pair<double, float>> samples;  // (seconds, fill) at whole seconds
    for (int frame = 1; frame <= 15 * 60; ++frame) {
        engine.tick();
        if (frame % 300 == 0) samples.emplace_back(frame / 60.0, image->fillAmount());
        // Frame 900 is left out because the completion is due in that very tick; up to frame 899
        // it must not have run.
        if (frame < 15 * 60) {
            ASSERT_EQ(completed, 0) << "frame " << frame;
        }
    }
    EXPECT_EQ(completed, 1);
    // Compared exactly: the last step has to land on the end value itself, not on a sum of small
    // steps close to it.
    EXPECT_EQ(image->fillAmount(), 1.f);
    EXPECT_FALSE(tweens->isActive(id));
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_NEAR(samples[0].second, 1.f / 3.f, 1e-4f);
    EXPECT_NEAR(samples[1].second, 2.f / 3.f, 1e-4f);
    // One more second shows that a finished tween does not report completion again.
    engine.runFor(1.0);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweensTest, GameTimeTweenStandsStillAtTimeScaleZeroAndRealTimeTweenGoesOn) {
    image->setFillAmount(0.f);
    float realValue = 0.f;
    TweenSettings real;
    real.realTime = true;
    tweens->tweenFill(*image, 1.f, 1.f, count);
    // Has no completion callback, so `completed` speaks for the fill tween alone.
    tweens->tweenFloat(0.f, 1.f, 1.f, [&](float v) { realValue = v; }, {}, nullptr, real);
    engine.runFor(0.5);
    const float halfway = image->fillAmount();
    EXPECT_NEAR(halfway, 0.5f, 1e-4f);
    engine.setTimeScale(0.f);
    // The real-time tween had 0.5 s left and finishes within these 3 s, while the fill tween keeps
    // the exact value it had when the scale dropped to zero.
    engine.runFor(3.0);
    EXPECT_EQ(image->fillAmount(), halfway);
    EXPECT_EQ(realValue, 1.f);
    EXPECT_EQ(completed, 0);
    engine.setTimeScale(1.f);
    // The fill tween still owes the half second it had left before the stop, so it completes here.
    engine.runFor(0.5);
    EXPECT_EQ(completed, 1);
}

/// Starts a fill tween on its first frame, the way a loading bar does.
class BarStarter : public Behaviour {
    VM_BEHAVIOUR(BarStarter, Behaviour)
public:
    Image* image = nullptr;
    uint64_t doneFrame = 0;
    void onFirstFrame() override {
        // Passing `this` as owner ties the tween to this behaviour, which the completion callback
        // captures. The image is dereferenced here, so it must be assigned before the object's
        // first frame.
        engine().service<Tweens>()->tweenFill(*image, 1.f, 1.f, [this] { doneFrame = engine().frameCount(); }, this);
    }
};
VM_REGISTER(BarStarter)
void BarStarter::describe(TypeBuilder<BarStarter>&) {}

TEST_F(TweensTest, TweenStartedInAFrameFirstMovesInTheNextAndEndsAFullDurationLater) {
    image->setFillAmount(0.f);
    auto* starter = engine.create("splash").add<BarStarter>();
    starter->image = image;
    engine.tick();  // frame 1 starts it
    EXPECT_EQ(image->fillAmount(), 0.f);
    // Runs well past the end; doneFrame keeps the exact frame, so the overrun does not blur the
    // result. The first movement is in frame 2, and 60 steps from there end in frame 61.
    engine.runFor(2.0);
    EXPECT_EQ(starter->doneFrame, 61u);  // 60 frames of 1/60 s after frame 1
}

// Does nothing itself; it serves as an owner that can be destroyed while the tweened image lives
// on.
class TweenOwner : public Behaviour {
    VM_BEHAVIOUR(TweenOwner, Behaviour)
};
VM_REGISTER(TweenOwner)
void TweenOwner::describe(TypeBuilder<TweenOwner>&) {}

TEST_F(TweensTest, TweenOnADestroyedImageOrOwnerStopsSilently) {
    SceneObject& ownerObj = engine.create("owner");
    auto* owner = ownerObj.add<TweenOwner>();
    // No owner is given, so this tween can stop only through the loss of its image. The one on
    // `other` keeps its image and loses its owner instead.
    TweenId onImage = tweens->tweenFill(*image, 0.f, 1.f, count);
    Image* other = engine.create("other").add<Image>();
    TweenId onOwner = tweens->tweenFill(*other, 0.f, 1.f, count, owner);
    engine.runFor(0.5);
    engine.destroy(bar);
    engine.destroy(ownerObj);
    // Long enough for both 1 s tweens to have completed had they survived, which gives the zero
    // count below its meaning.
    engine.runFor(2.0);
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(tweens->isActive(onImage));
    EXPECT_FALSE(tweens->isActive(onOwner));
    EXPECT_EQ(tweens->activeCount(), 0u);
    EXPECT_GT(other->fillAmount(), 0.f);  // left where it was
}

TEST_F(TweensTest, CompletionMayStartTheNextTweenAndKillCanComplete) {
    std::vector<float> seen;
    tweens->tweenFloat(0.f, 1.f, 0.1f, [&](float v) { seen.push_back(v); }, [&] {
        // These tweens have no setter, so `seen` holds values of the first tween only and must end
        // at 1. Each reports to `count`, giving 50 completions by about 0.2 s.
        for (int i = 0; i < 50; ++i)  // many: the list grows while it is walked
            tweens->tweenFloat(1.f, 2.f, 0.1f, {}, count);
    });
    engine.runFor(0.5);
    EXPECT_EQ(completed, 50);
    EXPECT_EQ(seen.back(), 1.f);

    float v = 0.f;
    TweenId id = tweens->tweenFloat(0.f, 4.f, 10.f, [&](float x) { v = x; }, count);
    engine.tick();
    // With true, kill first writes the end value and runs the completion before it returns: v goes
    // from about 0.007 after one frame to 4, and the count from 50 to 51, with no tick between.
    tweens->kill(id, true);
    EXPECT_EQ(v, 4.f);
    EXPECT_EQ(completed, 51);
    TweenId quiet = tweens->tweenFloat(0.f, 4.f, 10.f, [&](float x) { v = x; }, count);
    // A plain kill drops the completion; running 11 s, past the 10 s duration, leaves the count at
    // 51.
    tweens->kill(quiet);
    engine.runFor(11.0);
    EXPECT_EQ(completed, 51);
}

TEST_F(TweensTest, EasingLoopsYoyoDelayAndPause) {
    struct Case {
        const char* name;
        TweenSettings settings;
        double at;       // seconds after the start
        float expected;  // value then
    };
    // Starts from default settings and lets the lambda change them, so a row names just what
    // differs from a plain linear tween.
    auto with = [](auto f) {
        TweenSettings s;
        f(s);
        return s;
    };
    // The tween runs from 0 to 1 in 1 s per loop. In quad gives 0.5 * 0.5 = 0.25, out quad 1 -
    // 0.25 = 0.75. Yoyo at 1.25 s is a quarter of the way back, 0.75, and after both loops rests
    // at 0. Three restarting loops at 2.25 s are a quarter into the third, 0.25; the endless one
    // at 40.5 s is halfway through its 41st.
    const Case cases[] = {
        {"linear halfway", {}, 0.5, 0.5f},
        {"in quad halfway", with([](TweenSettings& s) { s.ease = Ease::InQuad; }), 0.5, 0.25f},
        {"out quad halfway", with([](TweenSettings& s) { s.ease = Ease::OutQuad; }), 0.5, 0.75f},
        {"delay holds the start", with([](TweenSettings& s) { s.delay = 1.0; }), 0.75, 0.f},
        {"delay then halfway", with([](TweenSettings& s) { s.delay = 1.0; }), 1.5, 0.5f},
        {"yoyo coming back", with([](TweenSettings& s) { s.loops = 2; s.yoyo = true; }), 1.25, 0.75f},
        {"yoyo ends at start", with([](TweenSettings& s) { s.loops = 2; s.yoyo = true; }), 2.5, 0.f},
        {"restart loops", with([](TweenSettings& s) { s.loops = 3; }), 2.25, 0.25f},
        {"for ever", with([](TweenSettings& s) { s.loops = -1; }), 40.5, 0.5f},
        {"paused stays", with([](TweenSettings& s) { s.paused = true; }), 0.5, 0.f},
    };
    for (const Case& c : cases) {
        // A fresh engine per row keeps an endless or paused tween from running on into the next
        // case.
        Engine e;
        Tweens* t = e.addService(std::make_unique<Tweens>(e));
        float v = 0.f;
        t->tweenFloat(0.f, 1.f, 1.f, [&](float x) { v = x; }, {}, nullptr, c.settings);
        e.runFor(c.at);
        // One frame moves a linear tween by about 0.017, so this tolerance still catches a tween
        // that is a single frame off.
        EXPECT_NEAR(v, c.expected, 1e-3f) << c.name;
    }
}

TEST_F(TweensTest, TweenAnimationRestartPauseAndPlay) {
    SceneObject& button = engine.create("button");
    // Kept inactive while the fields are set, so that autoPlay starts with the final kind, end
    // value and duration.
    button.setActive(false);
    auto* anim = button.add<TweenAnimation>();
    anim->kind = TweenAnimationKind::Scale;
    anim->endValue = {2.f, 2.f, 2.f};
    anim->duration = 1.f;
    button.setActive(true);  // autoPlay: starts when created
    engine.runFor(0.5);
    EXPECT_NEAR(button.node().localScale().x, 1.5f, 1e-3f);

    anim->restart();  // back to the start pose
    anim->pause();    // and held there
    EXPECT_EQ(button.node().localScale(), Vec3::one());
    engine.runFor(2.0);
    EXPECT_EQ(button.node().localScale(), Vec3::one());
    EXPECT_FALSE(anim->isPlaying());

    // Played by name, the way a button binding reaches it. It goes on from the start pose where it
    // was held, so a quarter second later the scale is 1.25.
    TweenAnimation::staticType().method("Play")->invoke(*anim, {});
    engine.runFor(0.25);
    EXPECT_NEAR(button.node().localScale().x, 1.25f, 1e-3f);
    // Overshoots the 1 s duration by a quarter second; the scale must stop at exactly 2.
    engine.runFor(1.0);
    EXPECT_TRUE(anim->isComplete());
    EXPECT_EQ(button.node().localScale(), (Vec3{2.f, 2.f, 2.f}));

    engine.destroy(button);
    engine.tick();
    EXPECT_EQ(tweens->activeCount(), 0u);
}

/// Restarts and pauses the animation of its object when enabled, before the animation's own creation.
class ResetsAnimation : public Behaviour {
    VM_BEHAVIOUR(ResetsAnimation, Behaviour)
public:
    // The restart comes first because the pause must be the last word: autoPlay, which follows,
    // has to find the animation paused and leave it so.
    void onEnabled() override {
        if (auto* a = object().get<TweenAnimation>()) {
            a->restart();
            a->pause();
        }
    }
};
VM_REGISTER(ResetsAnimation)
void ResetsAnimation::describe(TypeBuilder<ResetsAnimation>&) {}

TEST_F(TweensTest, AnimationPausedByAnEarlierBehaviourIsNotStartedByAutoPlay) {
    SceneObject& button = engine.create("button");
    button.setActive(false);
    // Added before the animation so that its onEnabled runs first when the object becomes active.
    button.add<ResetsAnimation>();
    auto* anim = button.add<TweenAnimation>();
    anim->kind = TweenAnimationKind::Fill;
    anim->endFloat = 0.f;
    button.add<Image>();
    button.setActive(true);
    engine.runFor(2.0);
    EXPECT_FALSE(anim->isPlaying());
    EXPECT_EQ(button.get<Image>()->fillAmount(), 1.f);
    // An explicit play still works after the pause, and the fill then runs from 1 down to
    // endFloat.
    anim->play();
    engine.runFor(1.0);
    EXPECT_EQ(button.get<Image>()->fillAmount(), 0.f);
}

}  // namespace
}  // namespace vm
