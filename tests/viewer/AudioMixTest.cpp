// The viewer's mix: the pan law, the roll-off with distance, the master volume, and the mixer's
// voices (levels, ends, loops, pitch, stop, hold) as the audio thread plays them, with commands
// handed over from another thread while it runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "viewer/AudioMix.h"

using namespace vm;
using namespace vm::viewer;

namespace {

TEST(AudioMix, ThePanLawKeepsThePowerAndPutsTheSoundInItsEar) {
    struct Case {
        float pan, left, right;
    };
    for (const Case& c : {Case{-1.f, 1.f, 0.f}, Case{0.f, 0.70711f, 0.70711f}, Case{1.f, 0.f, 1.f}, Case{-3.f, 1.f, 0.f}}) {
        SCOPED_TRACE(c.pan);
        const StereoGain g = panGain(c.pan);
        EXPECT_NEAR(g.left, c.left, 1e-4);
        EXPECT_NEAR(g.right, c.right, 1e-4);
    }
    for (float pan = -1.f; pan <= 1.f; pan += 0.125f) {
        const StereoGain g = panGain(pan);
        EXPECT_NEAR(g.left * g.left + g.right * g.right, 1.f, 1e-5) << pan;
        EXPECT_EQ(g.left > g.right, pan < -1e-6f) << pan;
    }
}

TEST(AudioMix, LevelsFallWithDistanceByTheSourcesRollOff) {
    struct Case {
        RolloffMode mode;
        float distance, min, max, gain;
    };
    const Case cases[] = {
        {RolloffMode::Logarithmic, 0.5f, 1, 500, 1.f},   // inside the minimum distance: full
        {RolloffMode::Logarithmic, 4.f, 1, 500, 0.25f},  // min / d
        {RolloffMode::Logarithmic, 20.f, 2, 10, 0.2f},   // held at its value at the maximum
        {RolloffMode::Custom, 4.f, 1, 500, 0.25f},       // no curve to read: as logarithmic
        {RolloffMode::Linear, 1.f, 1, 10, 1.f},
        {RolloffMode::Linear, 5.5f, 1, 10, 0.5f},
        {RolloffMode::Linear, 10.f, 1, 10, 0.f},
        {RolloffMode::Linear, 30.f, 1, 10, 0.f},
        {RolloffMode::Linear, 3.f, 5, 2, 1.f},  // a maximum under the minimum is the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " at " << c.distance);
        EXPECT_NEAR(distanceGain(c.mode, c.distance, c.min, c.max), c.gain, 1e-5);
    }
}

TEST(AudioMix, APositionalSourceIsHeardFromItsSideAndAFlatOneInBothEars) {
    Ears ears;  // at the origin, right hand along +x
    Emitter e;
    e.spatialBlend = 1.f;
    e.minDistance = 1.f;
    e.maxDistance = 50.f;
    e.rolloff = RolloffMode::Linear;

    e.position = {-3, 0, 0};  // to the left
    StereoGain g = heardGain(ears, e, 1.f);
    EXPECT_GT(g.left, 0.8f);
    EXPECT_NEAR(g.right, 0.f, 1e-5);
    e.position = {0, 0, 3};  // ahead: the same in both
    g = heardGain(ears, e, 1.f);
    EXPECT_NEAR(g.left, g.right, 1e-5);
    EXPECT_GT(g.left, 0.f);
    // Turned to face +x, the listener's right hand points to -z: a source at +z is on its left.
    ears.right = {0, 0, -1};
    g = heardGain(ears, e, 1.f);
    EXPECT_GT(g.left, 0.5f);
    EXPECT_NEAR(g.right, 0.f, 1e-5);

    // The volume (the source's times the master's) scales both ears; 0 is silence.
    const StereoGain half = heardGain(ears, e, 0.5f);
    EXPECT_NEAR(half.left, g.left * 0.5f, 1e-6);
    const StereoGain none = heardGain(ears, e, 0.f);
    EXPECT_EQ(none.left, 0.f);
    EXPECT_EQ(none.right, 0.f);

    // Flat (blend 0): the volume in both ears, wherever the source is; half-way blends the two.
    e.spatialBlend = 0.f;
    e.position = {-300, 0, 0};
    g = heardGain(ears, e, 0.8f);
    EXPECT_FLOAT_EQ(g.left, 0.8f);
    EXPECT_FLOAT_EQ(g.right, 0.8f);
    e.spatialBlend = 0.5f;
    g = heardGain(ears, e, 0.8f);
    EXPECT_FLOAT_EQ(g.left, 0.4f);  // beyond the maximum the positional half is silent
    EXPECT_FLOAT_EQ(g.right, 0.4f);
}

/// A mixer with one sound: the samples 1, 2, 3, ... n.
struct Bench {
    synth::SoundBuffer sound;
    Mixer mixer;
    explicit Bench(size_t n, bool repeats = false) {
        for (size_t i = 0; i < n; ++i) sound.samples.push_back(float(i + 1) * 0.01f);
        sound.repeats = repeats;
    }
    Mixer::Start voice(uint32_t id, double clipFrames, StereoGain gain = {1.f, 1.f}, float rate = 1.f, bool loops = false) {
        Mixer::Start s;
        s.id = id, s.sound = &sound, s.clipFrames = clipFrames, s.gain = gain, s.rate = rate, s.loops = loops;
        return s;
    }
    /// The left channel of the next `frames` frames.
    std::vector<float> left(int frames, std::vector<float>* right = nullptr) {
        mixer.submit();
        std::vector<float> out(size_t(frames) * 2, -9.f);
        mixer.mix(out.data(), frames);
        std::vector<float> l;
        for (int f = 0; f < frames; ++f) l.push_back(out[size_t(2 * f)]);
        if (right) {
            right->clear();
            for (int f = 0; f < frames; ++f) right->push_back(out[size_t(2 * f + 1)]);
        }
        return l;
    }
};

std::vector<float> scaled(std::initializer_list<float> v, float by) {
    std::vector<float> out;
    for (float x : v) out.push_back(x * 0.01f * by);
    return out;
}

using ::testing::ElementsAreArray;
using ::testing::Pointwise;
using ::testing::FloatNear;

TEST(AudioMix, AVoicePlaysItsSoundAtItsLevelsUntilItsClipEnds) {
    Bench b(8);
    b.mixer.start(b.voice(1, 5, {0.5f, 0.25f}));
    std::vector<float> right;
    const std::vector<float> left = b.left(8, &right);
    // The clip is five frames long: the sound's later samples are not heard.
    EXPECT_THAT(left, Pointwise(FloatNear(1e-6f), scaled({1, 2, 3, 4, 5, 0, 0, 0}, 0.5f)));
    EXPECT_THAT(right, Pointwise(FloatNear(1e-6f), scaled({1, 2, 3, 4, 5, 0, 0, 0}, 0.25f)));
    EXPECT_THAT(b.left(4), ElementsAreArray({0.f, 0.f, 0.f, 0.f})) << "and it is gone";

    // A clip longer than its sound: silence after the sound, up to the clip's end.
    Bench c(3);
    c.mixer.start(c.voice(1, 6, {1.f, 1.f}, 1.f, true));  // looped by its source: round again after 6 frames
    EXPECT_THAT(c.left(8), Pointwise(FloatNear(1e-6f), scaled({1, 2, 3, 0, 0, 0, 1, 2}, 1.f)));
}

TEST(AudioMix, ARepeatingSoundGoesRoundForTheClipAndAPitchPlaysItFaster) {
    Bench b(3, true);  // a loop sound: 1 2 3 1 2 3 ...
    b.mixer.start(b.voice(1, 7));
    EXPECT_THAT(b.left(9), Pointwise(FloatNear(1e-6f), scaled({1, 2, 3, 1, 2, 3, 1, 0, 0}, 1.f)));

    Bench fast(8);
    fast.mixer.start(fast.voice(1, 8, {1.f, 1.f}, 2.f));  // pitch 2: twice as fast, done in half the time
    EXPECT_THAT(fast.left(6), Pointwise(FloatNear(1e-6f), scaled({1, 3, 5, 7, 0, 0}, 1.f)));
    Bench slow(8);
    slow.mixer.start(slow.voice(1, 8, {1.f, 1.f}, 0.5f));  // between samples: the line between them
    EXPECT_THAT(slow.left(4), Pointwise(FloatNear(1e-6f), scaled({1, 1.5f, 2, 2.5f}, 1.f)));
}

TEST(AudioMix, LevelsGlideStopFadesOutAndHoldKeepsTheVoiceWhereItWas) {
    Bench b(1000, true);
    b.mixer.start(b.voice(1, 1e9, {1.f, 1.f}, 0.f));  // pitch 0: one sample held, 0.01
    EXPECT_THAT(b.left(4), Pointwise(FloatNear(1e-6f), std::vector<float>(4, 0.01f)));
    b.mixer.update(1, 0.f, {0.f, 0.f});
    EXPECT_THAT(b.left(4), Pointwise(FloatNear(1e-6f), scaled({0.75f, 0.5f, 0.25f, 0.f}, 1.f))) << "a glide, not a click";
    b.mixer.update(1, 1.f, {1.f, 1.f});
    b.left(4);
    b.mixer.setHeld(true);
    EXPECT_THAT(b.left(3), ElementsAreArray({0.f, 0.f, 0.f}));
    b.mixer.setHeld(false);
    EXPECT_THAT(b.left(2), Pointwise(FloatNear(1e-6f), scaled({5, 6}, 1.f))) << "on from where it was held";
    b.mixer.stop(1);
    const std::vector<float> fade = b.left(4);
    EXPECT_NEAR(fade[0], 0.07f * 0.75f, 1e-6f);
    EXPECT_EQ(fade[3], 0.f);
    EXPECT_THAT(b.left(4), ElementsAreArray({0.f, 0.f, 0.f, 0.f}));
    EXPECT_EQ(b.mixer.stats().voicesStarted, 1u);
}

TEST(AudioMix, AtMostSixtyFourVoicesAndALouderOneTakesTheQuietestsPlace) {
    Bench b(100, true);
    for (uint32_t id = 1; id <= Mixer::kMaxVoices; ++id) b.mixer.start(b.voice(id, 1e9, {0.001f * float(id), 0.f}, 0.f));
    b.left(1);
    b.mixer.start(b.voice(100, 1e9, {0.0005f, 0.f}, 0.f));  // quieter than all: not heard
    b.mixer.start(b.voice(101, 1e9, {1.f, 0.f}, 0.f));      // louder: replaces voice 1
    double sum = 0;
    for (uint32_t id = 2; id <= Mixer::kMaxVoices; ++id) sum += 0.001 * id;
    EXPECT_NEAR(b.left(1)[0], float((sum + 1.0) * 0.01), 1e-5);
    EXPECT_EQ(b.mixer.stats().peakVoices, Mixer::kMaxVoices);
}

TEST(AudioMix, CommandsCrossFromTheMainThreadWhileTheAudioThreadMixes) {
    synth::SoundBuffer sound;
    sound.samples.assign(4800, 0.1f);
    Mixer mixer;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> out(512 * 2);
        while (!done.load()) mixer.mix(out.data(), 512);
    });
    for (uint32_t id = 1; id <= 400; ++id) {
        Mixer::Start s;
        s.id = id, s.sound = &sound, s.clipFrames = 4800, s.gain = {0.01f, 0.01f};
        mixer.start(s);
        mixer.update(id > 1 ? id - 1 : id, 1.f, {0.02f, 0.f});
        if (id > 8) mixer.stop(id - 8);
        mixer.submit();
        if (id % 50 == 0) std::this_thread::yield();
    }
    for (uint32_t id = 393; id <= 400; ++id) mixer.stop(id);
    mixer.submit();
    // Once the audio thread has taken everything, nothing sounds.
    const uint64_t before = mixer.stats().callbacks;
    while (mixer.stats().callbacks < before + 3) std::this_thread::yield();
    done = true;
    audio.join();
    std::vector<float> out(64 * 2, 1.f);
    mixer.mix(out.data(), 64);
    EXPECT_THAT(out, ::testing::Each(0.f));
    EXPECT_EQ(mixer.stats().voicesStarted, 400u);
}

}  // namespace
