// The synthesiser: the shipped sounds are what they should be heard as (a shot is a sharp burst with
// a low thump, a reload two clicks, a step a soft thud, the engine and the music seamless loops),
// notes land on their steps, and the same description always gives the same samples.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "platform/audio/Synth.h"
#include "platform/data/Content.h"
#include "platform/data/SoundData.h"

using namespace vm;
using namespace vm::synth;

namespace {

const std::string kContent = std::string(VM_SOURCE_DIR) + "/content";

/// The shipped sound of `clip`, rendered for the clip's length in the shipped assets.
SoundBuffer shipped(const std::string& clip) {
    static const std::shared_ptr<const data::Content> content = data::loadContent(kContent);
    for (const SoundDesc& s : content->sounds)
        if (s.clip == clip)
            for (const data::ClipAsset& c : content->clips)
                if (c.name == clip) return render(s, c.length);
    ADD_FAILURE() << "no shipped sound for " << clip;
    return {};
}

double energy(const std::vector<float>& s, double from, double to) {
    const size_t a = std::min(s.size(), size_t(from * kSampleRate)), b = std::min(s.size(), size_t(to * kSampleRate));
    double e = 0;
    for (size_t i = a; i < b; ++i) e += double(s[i]) * s[i];
    return e;
}

/// The energy of the signal after a one-pole low-pass at `hz`: how much of it is low.
double lowEnergy(const std::vector<float>& s, double hz, double from, double to) {
    const double a = std::exp(-2.0 * std::numbers::pi * hz / kSampleRate);
    std::vector<float> low(s.size());
    double y = 0;
    for (size_t i = 0; i < s.size(); ++i) low[i] = float(y = (1 - a) * s[i] + a * y);
    return energy(low, from, to);
}

/// The starts of the bursts: 5 ms windows rising above a tenth of the loudest window after quiet.
std::vector<double> bursts(const std::vector<float>& s) {
    const size_t w = kSampleRate / 200;
    std::vector<double> win;
    for (size_t i = 0; i + w <= s.size(); i += w) win.push_back(energy(s, double(i) / kSampleRate, double(i + w) / kSampleRate));
    const double peak = *std::max_element(win.begin(), win.end());
    std::vector<double> out;
    bool loud = false;
    for (size_t i = 0; i < win.size(); ++i) {
        const bool now = win[i] > peak * 0.1;
        if (now && !loud) out.push_back(double(i * w) / kSampleRate);
        loud = now || (loud && win[i] > peak * 0.01);
    }
    return out;
}

TEST(Synth, AShotIsASharpBurstWithALowThump) {
    for (const char* clip : {"GunShot", "Shot"}) {
        SCOPED_TRACE(clip);
        const SoundBuffer b = shipped(clip);
        const double total = energy(b.samples, 0, 10);
        ASSERT_GT(total, 0.0);
        EXPECT_GT(energy(b.samples, 0, 0.05) / total, 0.8) << "its energy is in its first tens of milliseconds";
        EXPECT_GT(energy(b.samples, 0, 0.005), energy(b.samples, 0.1, 0.2)) << "it starts sharp";
        // The loudest sample within the first 10 ms.
        const auto peak = std::max_element(b.samples.begin(), b.samples.end(), [](float x, float y) { return std::fabs(x) < std::fabs(y); });
        EXPECT_LT(double(peak - b.samples.begin()) / kSampleRate, 0.01);
        // A low thump under the noise: a fair share of the first 150 ms lies below 200 Hz.
        EXPECT_GT(lowEnergy(b.samples, 200, 0, 0.15) / energy(b.samples, 0, 0.15), 0.1);
    }
}

TEST(Synth, AReloadIsTwoClicksAndAStepASoftThud) {
    const SoundBuffer reload = shipped("Reload");
    std::vector<double> clicks = bursts(reload.samples);
    ASSERT_EQ(clicks.size(), 2u) << ::testing::PrintToString(clicks);
    EXPECT_NEAR(clicks[0], 0.15, 0.01);
    EXPECT_NEAR(clicks[1], 0.8, 0.01);

    const SoundBuffer step = shipped("Step");
    const double total = energy(step.samples, 0, 1);
    EXPECT_GT(lowEnergy(step.samples, 300, 0, 1) / total, 0.3) << "mostly low";
    EXPECT_GT(energy(step.samples, 0, 0.1) / total, 0.95) << "and short";
    const float loudest = *std::max_element(step.samples.begin(), step.samples.end());
    EXPECT_LT(loudest, 0.8f) << "and soft";
}

TEST(Synth, LoopsRepeatSeamlessly) {
    // The engine hum, the skid and the menu music: their ends join their starts without a jump.
    for (const char* clip : {"CarEngine", "Skid", "MenuMusic"}) {
        SCOPED_TRACE(clip);
        const SoundBuffer b = shipped(clip);
        ASSERT_TRUE(b.repeats);
        ASSERT_GT(b.samples.size(), 1000u);
        float biggestStep = 0;
        for (size_t i = 1; i < b.samples.size(); ++i) biggestStep = std::max(biggestStep, std::fabs(b.samples[i] - b.samples[i - 1]));
        EXPECT_LE(std::fabs(b.samples.front() - b.samples.back()), biggestStep);
        EXPECT_GT(energy(b.samples, 0, 0.5), 0.0);
    }
    // The music is a sequence of four bars at 112 beats a minute, whatever its clip's length.
    EXPECT_NEAR(double(shipped("MenuMusic").samples.size()) / kSampleRate, 16 * 60.0 / 112.0, 1e-3);
    // A tone loop whose length holds whole periods is the same signal one loop later.
    SoundDesc hum;
    hum.clip = "Hum";
    hum.loop = true;
    hum.length = 0.5f;
    Layer tone;
    tone.pitch = 100.f;
    tone.envelope.attack = 0.0001f;
    tone.envelope.release = 0.f;
    hum.layers = {tone};
    const SoundBuffer h = render(hum, 2.0);
    ASSERT_EQ(h.samples.size(), size_t(kSampleRate / 2));
    for (size_t i : {size_t(1000), size_t(5000)}) EXPECT_NEAR(h.samples[i], std::sin(2 * std::numbers::pi * 100.0 * double(i) / kSampleRate), 1e-3);
}

TEST(Synth, NotesLandOnTheirStepsAndHoldForTheirDashes) {
    SoundDesc s;
    s.clip = "Beeps";
    Track t;
    t.voice.pitch = 440.f;
    t.voice.envelope = {0.001f, 0.f, 1.f, 0.001f};
    // One step a second: a note at 0 held for two steps, a rest, a note at 3.
    t.notes = {{0, 2, 440.f}, {3, 1, 880.f}};
    t.steps = 4;
    s.sequence.tempo = 60.f;
    s.sequence.stepsPerBeat = 1;
    s.sequence.tracks = {t};
    const SoundBuffer b = render(s, 4.0);
    EXPECT_GT(energy(b.samples, 0.1, 1.9), 0.0);
    EXPECT_EQ(energy(b.samples, 2.01, 2.99), 0.0);
    EXPECT_GT(energy(b.samples, 3.1, 3.9), 0.0);
    // The second note an octave up: twice the zero crossings.
    auto crossings = [&](double from, double to) {
        int n = 0;
        for (size_t i = size_t(from * kSampleRate) + 1; i < size_t(to * kSampleRate); ++i) n += (b.samples[i - 1] < 0) != (b.samples[i] < 0);
        return n;
    };
    EXPECT_NEAR(crossings(0.2, 0.7), 440, 4);
    EXPECT_NEAR(crossings(3.2, 3.7), 880, 4);
}

TEST(Synth, TheSameDescriptionGivesTheSameSamplesAndTheSeedChangesTheNoise) {
    const SoundBuffer a = shipped("Explosion"), b = shipped("Explosion");
    EXPECT_EQ(a.samples, b.samples);
    SoundDesc noise;
    noise.clip = "Hiss";
    Layer l;
    l.wave = Wave::Noise;
    noise.layers = {l};
    noise.seed = 7;
    const SoundBuffer x = render(noise, 0.1), y = render(noise, 0.1);
    noise.seed = 8;
    const SoundBuffer z = render(noise, 0.1);
    EXPECT_EQ(x.samples, y.samples);
    EXPECT_NE(x.samples, z.samples);
}

TEST(Synth, NoteNames) {
    struct Case {
        const char* name;
        float hz;
    };
    for (const Case& c : {Case{"A4", 440.f}, Case{"A3", 220.f}, Case{"C4", 261.626f}, Case{"A#3", 233.082f}, Case{"Bb3", 233.082f},
                          Case{"E2", 82.407f}, Case{"C-1", 8.176f}}) {
        SCOPED_TRACE(c.name);
        float hz = 0;
        ASSERT_TRUE(noteFrequency(c.name, hz));
        EXPECT_NEAR(hz, c.hz, 0.01f);
    }
    for (const char* bad : {"", "H4", "A", "A#", "a4", "A44", "x", "C#b4"}) {
        float hz = 0;
        EXPECT_FALSE(noteFrequency(bad, hz)) << bad;
    }
}

}  // namespace
