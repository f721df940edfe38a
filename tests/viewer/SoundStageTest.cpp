// What the viewer plays of the game's sources: a one-shot at its source's pitch and volume for as
// long as it lasts, a loop whose pitch follows its source's from frame to frame (a car's engine),
// silence when the source stops, goes away or is muted, or the master volume is 0; and the same
// sounds whether the game started them in a frame or between two (a script's step).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "viewer/SoundStage.h"

namespace {

using namespace vm;
using namespace vm::viewer;

/// A 100 Hz sine: its zero crossings tell the pitch it is played at.
synth::SoundDesc tone(const std::string& clip, bool loop) {
    synth::SoundDesc d;
    d.clip = clip;
    d.loop = loop;
    if (loop) d.length = 0.5f;  // whole periods
    synth::Layer l;
    l.pitch = 100.f;
    l.envelope.attack = 0.0001f;
    l.envelope.release = 0.f;
    d.layers = {l};
    return d;
}

struct SoundStageTest : ::testing::Test {
    Engine engine;
    const AudioClip* beep = engine.addClip("Beep", 1.0);
    const AudioClip* hum = engine.addClip("Hum", 2.0);
    SceneObject& speaker = engine.create("Speaker");
    AudioSource* source = speaker.add<AudioSource>();
    SoundStage stage{{tone("Beep", false), tone("Hum", true)}, false};

    SoundStageTest() {
        source->playOnAwake = false;
        stage.playWithoutDevice();
        stage.started(engine);
    }
    void TearDown() override { AudioListener::setVolume(1.f); }

    /// A frame of the game, then the viewer's update.
    void frame() {
        engine.tick();
        stage.update(engine, false);
    }
    /// The next `seconds` of the mix, left channel.
    std::vector<float> listen(double seconds) {
        std::vector<float> out(size_t(seconds * synth::kSampleRate) * 2), left;
        stage.mixer().mix(out.data(), int(out.size() / 2));
        for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
        return left;
    }
    static int crossings(const std::vector<float>& s) {
        int n = 0;
        for (size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0.f) != (s[i] < 0.f);
        return n;
    }
    static float peak(const std::vector<float>& s) {
        float p = 0;
        for (float x : s) p = std::max(p, std::fabs(x));
        return p;
    }
};

TEST_F(SoundStageTest, AOneShotPlaysAtItsPitchAndVolumeUntilItsClipEnds) {
    source->pitch = 2.f;
    source->volume = 0.5f;
    source->playOneShot(beep);  // between frames, as a script's step would
    stage.update(engine, false);
    std::vector<float> heard = listen(0.2);
    EXPECT_NEAR(crossings(heard), 80, 2) << "100 Hz played at pitch 2";
    EXPECT_NEAR(peak(heard), 0.5f, 0.02f);
    frame();  // a later frame keeps its pitch
    heard = listen(0.2);
    EXPECT_NEAR(crossings(heard), 80, 2);
    // At pitch 2 the one-second clip is over after half a second of sound (0.4 s heard so far).
    EXPECT_GT(peak(listen(0.09)), 0.4f);
    listen(0.02);
    EXPECT_EQ(peak(listen(0.2)), 0.f);
}

TEST_F(SoundStageTest, ALoopFollowsItsSourcesPitchAndStopsWithIt) {
    source->clip = hum;
    source->loop = true;
    source->play();
    frame();
    EXPECT_NEAR(crossings(listen(0.5)), 100, 2);
    source->pitch = 1.5f;  // the car goes faster
    frame();
    listen(0.05);  // the change glides in over one callback
    EXPECT_NEAR(crossings(listen(0.5)), 150, 2);
    // Past its clip's length a loop goes on.
    for (int i = 0; i < 3; ++i) listen(1.0);
    EXPECT_GT(peak(listen(0.1)), 0.9f);

    source->stop();
    frame();
    listen(0.05);  // faded out over one callback
    EXPECT_EQ(peak(listen(0.2)), 0.f);
}

TEST_F(SoundStageTest, SilenceWhenMutedAtMasterVolumeZeroOrGone) {
    source->clip = hum;
    source->loop = true;
    source->play();
    frame();
    EXPECT_GT(peak(listen(0.1)), 0.9f);

    AudioListener::setVolume(0.f);
    frame();
    listen(0.05);
    EXPECT_EQ(peak(listen(0.1)), 0.f);
    AudioListener::setVolume(0.5f);
    frame();
    listen(0.05);
    EXPECT_NEAR(peak(listen(0.1)), 0.5f, 0.01f);

    source->mute = true;
    frame();
    listen(0.05);
    EXPECT_EQ(peak(listen(0.1)), 0.f);
    source->mute = false;
    frame();
    listen(0.05);
    EXPECT_GT(peak(listen(0.1)), 0.4f);

    engine.destroy(speaker);
    frame();  // destroyed at the frame's end: gone by the next update
    frame();
    listen(0.05);
    EXPECT_EQ(peak(listen(0.1)), 0.f);
}

}  // namespace
