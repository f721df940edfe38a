/*
 * Checks how long sounds last and how loud they are heard, by starting them on an AudioSource,
 * ticking the engine and reading the played() records. Clips and one-shots are tracked side by
 * side: isPlaying() covers both, isClipPlaying() the clip alone. Durations follow real time, so
 * the game's time scale has no effect, while pausing the source or the application holds them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {
namespace {

struct AudioSourceTest : ::testing::Test {
    Engine engine;
    const AudioClip* music = engine.addClip("music", 120.0);
    const AudioClip* click = engine.addClip("click", 0.5);
    const AudioClip* step = engine.addClip("step", 1.0);
    SceneObject& obj = engine.create("speaker");
    AudioSource* source = obj.add<AudioSource>();
    // The listener volume is static, so a test that changed it would otherwise leak its value into
    // the next one.
    void TearDown() override { AudioListener::setVolume(1.f); }
};

TEST_F(AudioSourceTest, OneShotEndsAfterItsLengthOfRealTimeEvenWhileTheGameIsPaused) {
    // Half a second is 30 frames of 1/60 s: still sounding after 29, over at the next.
    source->playOneShot(click, 0.5f);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_FALSE(source->isClipPlaying());
    engine.setTimeScale(0.f);  // sound does not follow the time scale
    for (int i = 0; i < 29; ++i) engine.tick();
    EXPECT_TRUE(source->isPlaying());
    engine.tick();
    EXPECT_FALSE(source->isPlaying());
    ASSERT_EQ(source->played().size(), 1u);
    const auto& p = source->played()[0];
    EXPECT_EQ(p.clip, click);
    EXPECT_TRUE(p.oneShot);
    EXPECT_FLOAT_EQ(p.volume, 0.5f);

    // scene bindings play a clip once through the registry
    AudioSource::staticType().method("PlayOneShot")->invoke(*source, Value(step));
    ASSERT_EQ(source->played().size(), 2u);
    EXPECT_EQ(source->played()[1].clip, step);
    EXPECT_TRUE(source->isPlaying());
}

TEST_F(AudioSourceTest, PitchChangesHowLongAClipLastsAndLoopsNeverEnd) {
    source->pitch = 2.f;
    source->clip = step;
    source->play();
    for (int i = 0; i < 29; ++i) engine.tick();  // 1 s of clip at pitch 2 lasts 30 frames
    EXPECT_TRUE(source->isClipPlaying());
    engine.tick();
    EXPECT_FALSE(source->isClipPlaying());

    source->pitch = 1.f;
    source->loop = true;
    source->play();
    // Thirty lengths of the 1 s clip, so only looping can keep it playing.
    engine.runFor(30.0);
    EXPECT_TRUE(source->isClipPlaying());
    source->stop();
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioSourceTest, PauseHoldsTheClipAndUnpauseGoesOnFromThere) {
    source->clip = step;
    source->play();
    // Uses half of the 1 s clip. The 10 s pause costs nothing, 0.4 s more leaves 0.1 s, and the
    // final 0.2 s runs past the end.
    engine.runFor(0.5);
    source->pause();
    EXPECT_FALSE(source->isClipPlaying());
    engine.runFor(10.0);
    source->unPause();
    engine.runFor(0.4);
    EXPECT_TRUE(source->isClipPlaying());
    engine.runFor(0.2);
    EXPECT_FALSE(source->isClipPlaying());
    EXPECT_EQ(source->played().size(), 1u);  // unpausing is not a new sound
}

TEST_F(AudioSourceTest, ApplicationPauseHoldsEverySound) {
    source->clip = step;
    source->play();
    source->playOneShot(click);
    engine.setApplicationPaused(true);
    engine.runFor(5.0);
    // Reads as not playing during the pause, although both sounds keep their remaining time and go
    // on afterwards.
    EXPECT_FALSE(source->isPlaying());
    engine.setApplicationPaused(false);
    EXPECT_TRUE(source->isClipPlaying());
    EXPECT_TRUE(source->isPlaying());
    engine.runFor(0.6);  // the one-shot had 0.5 s to go, the clip 1 s
    EXPECT_TRUE(source->isClipPlaying());
    engine.runFor(0.5);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioSourceTest, PlayOnAwakePlaysOnEachEnableAndDisablingStopsEverything) {
    SceneObject& bg = engine.create("bg");
    bg.setActive(false);
    auto* s = bg.add<AudioSource>();
    s->clip = music;
    s->loop = true;
    s->playOnAwake = true;
    bg.setActive(true);
    EXPECT_TRUE(s->isClipPlaying());
    s->playOneShot(click);
    bg.setActive(false);
    EXPECT_FALSE(s->isPlaying());
    s->play();  // refused while inactive
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(engine.log().contains("cannot play while it is disabled or inactive"));
    bg.setActive(true);
    // The refused play() leaves no record, which is why the count is three and not four.
    EXPECT_EQ(s->played().size(), 3u);  // awake, one-shot, awake again
    // A one-shot is recorded as not looping even on a source whose loop flag is set.
    EXPECT_FALSE(s->played()[1].loop);
    EXPECT_TRUE(s->played()[2].loop);

    // a source added at run time with no clip plays nothing
    auto* footsteps = obj.add<AudioSource>();
    EXPECT_TRUE(footsteps->played().empty());
}

TEST_F(AudioSourceTest, ListenerVolumeIsGlobalClampedAndHeardInEveryRecord) {
    SceneObject& other = engine.create("other");
    auto* second = other.add<AudioSource>();
    second->volume = 0.8f;
    AudioListener::setVolume(0.f);
    source->playOneShot(click);
    second->playOneShot(click);
    // The first two records keep heardVolume 0: it is fixed when the sound starts. The next one
    // gives 0.8 source volume times 0.5 one-shot volume times 1 listener volume, or 0.4.
    AudioListener::setVolume(1.f);
    second->playOneShot(click, 0.5f);
    source->mute = true;
    source->playOneShot(click);
    EXPECT_EQ(source->played()[0].heardVolume, 0.f);
    EXPECT_EQ(second->played()[0].heardVolume, 0.f);
    EXPECT_FLOAT_EQ(second->played()[1].heardVolume, 0.4f);
    EXPECT_EQ(source->played()[1].heardVolume, 0.f);
    // Values outside 0 to 1 are pulled to the nearer end.
    AudioListener::setVolume(3.f);
    EXPECT_EQ(AudioListener::volume(), 1.f);
    AudioListener::setVolume(-1.f);
    EXPECT_EQ(AudioListener::volume(), 0.f);
}

}  // namespace
}  // namespace vm
