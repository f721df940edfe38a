// content/sounds.json: each sound's parameters are read with their types and ranges, a bad one is
// one line naming the file, the sound and the field, and read with the assets every clip must have
// a sound and every sound a clip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/data/Content.h"
#include "platform/data/DataError.h"
#include "platform/data/SoundData.h"

using namespace vm;
using namespace vm::data;
using ::testing::HasSubstr;

namespace {

// Returns the text of the DataError that f throws. A call that throws nothing gives "(no error)",
// which matches none of the expected texts, so a missing error fails its test with a readable
// value. An exception of another type is not caught here.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(SoundData, ReadsLayersAndSequencesWithTheirDefaults) {
    const auto sounds = readSounds(R"({"sounds": {
        "Zap": {"gain": 0.5, "layers": [{"wave": "square", "pitch": "A4", "pitchEnd": 110, "filter": {"type": "lowpass", "cutoff": 900},
                                         "envelope": {"decay": 0.1, "sustain": 0}}]},
        "Tune": {"loop": true, "sequence": {"tempo": 90, "tracks": [{"wave": "triangle", "notes": "C4 - . x E4"}]}}}})",
                                   "sounds.json");
    ASSERT_EQ(sounds.size(), 2u);
    // The JSON puts Zap first, so Tune at index 0 shows that the order comes from the names and
    // not from the text.
    const synth::SoundDesc& tune = sounds[0];  // by name
    const synth::SoundDesc& zap = sounds[1];
    EXPECT_EQ(zap.clip, "Zap");
    EXPECT_FLOAT_EQ(zap.gain, 0.5f);
    ASSERT_EQ(zap.layers.size(), 1u);
    EXPECT_EQ(zap.layers[0].wave, synth::Wave::Square);
    // A pitch may be a note name or a plain number: "A4" becomes 440, while pitchEnd is given as
    // 110 and kept.
    EXPECT_FLOAT_EQ(zap.layers[0].pitch, 440.f);
    EXPECT_FLOAT_EQ(zap.layers[0].pitchEnd, 110.f);
    EXPECT_EQ(zap.layers[0].filter.kind, synth::FilterKind::Lowpass);
    EXPECT_FLOAT_EQ(zap.layers[0].envelope.sustain, 0.f);
    // The text leaves attack out, so it must equal that of a default-built Envelope. Comparing
    // with the type keeps the check right when that default changes.
    EXPECT_FLOAT_EQ(zap.layers[0].envelope.attack, synth::Envelope{}.attack);
    EXPECT_FALSE(zap.loop);

    EXPECT_TRUE(tune.loop);
    ASSERT_EQ(tune.sequence.tracks.size(), 1u);
    const synth::Track& t = tune.sequence.tracks[0];
    // The tokens of "C4 - . x E4" take steps 0 to 4. The dash lengthens C4 to two steps and the
    // dot makes no note, which leaves three notes, at steps 0, 3 and 4.
    EXPECT_EQ(t.steps, 5);
    ASSERT_EQ(t.notes.size(), 3u);
    EXPECT_EQ(t.notes[0].step, 0);
    EXPECT_EQ(t.notes[0].steps, 2);  // held by the dash
    EXPECT_EQ(t.notes[1].step, 3);   // "x": the voice's own pitch
    EXPECT_FLOAT_EQ(t.notes[1].pitch, t.voice.pitch);
    EXPECT_NEAR(t.notes[2].pitch, 329.63f, 0.01f);
    // At 90 beats a minute a beat lasts 0.667 s. The text gives no stepsPerBeat, so four steps
    // make a beat and five steps last 0.833 s.
    EXPECT_NEAR(tune.sequence.seconds(), 5 * 60.0 / 90.0 / 4.0, 1e-5);
}

TEST(SoundData, BadParametersNameTheSoundAndTheField) {
    struct Case {
        std::string text, says;
    };
    // `says` need only be a part of the message, so some rows leave out the file or the front of
    // the field path. Steps in messages count from 1: Q in "C4 . Q" is step 3, though a note's own
    // step field counts from 0.
    const Case cases[] = {
        {R"({"noises": {}})", "sounds.json: noises: unknown key (expected one of: sounds)"},
        {R"({"sounds": []})", "sounds.json: sounds: expected an object of sounds by clip name"},
        {R"({"sounds": {"A": {}}})", "sounds.json: sound 'A': a sound needs at least one layer or one note"},
        {R"({"sounds": {"A": {"layers": [{"wave": "sawtooth"}]}}})", "sound 'A': layers[0].wave: expected one of: sine, square, saw, triangle, noise"},
        {R"({"sounds": {"A": {"layers": [{"pitch": 5}]}}})", "sound 'A': layers[0].pitch: expected a number from 20 to 20000"},
        {R"({"sounds": {"A": {"layers": [{"pitch": "H2"}]}}})", "sound 'A': layers[0].pitch: 'H2' is not a note"},
        {R"({"sounds": {"A": {"layers": [{"gain": -1}]}}})", "sound 'A': layers[0].gain: expected a number from 0 to 4"},
        {R"({"sounds": {"A": {"layers": [{"envelope": {"attack": 0.1, "hold": 1}}]}}})", "sound 'A': layers[0].envelope.hold: unknown key"},
        {R"({"sounds": {"A": {"layers": [{"filter": {"cutoff": 100}}]}}})", "sound 'A': layers[0].filter.type: expected one of: lowpass"},
        {R"({"sounds": {"A": {"layers": [{"notes": "C4"}]}}})", "sound 'A': layers[0].notes: unknown key"},
        {R"({"sounds": {"A": {"loop": 1, "layers": [{}]}}})", "sound 'A': loop: expected true or false"},
        {R"({"sounds": {"A": {"sequence": {"tracks": [{"notes": "- C4"}]}}}})", "sequence.tracks[0].notes: step 1: '-' holds a note, but no note sounds before it"},
        {R"({"sounds": {"A": {"sequence": {"tracks": [{"notes": "C4 . Q"}]}}}})", "sequence.tracks[0].notes: step 3: 'Q' is not a note"},
        {R"({"sounds": {"A": {"sequence": {"tracks": [{"notes": "  "}]}}}})", "sequence.tracks[0].notes: a track needs at least one step"},
        {R"({"sounds": {"A": {"sequence": {"stepsPerBeat": 2.5, "tracks": [{"notes": "C4"}]}}}})", "sequence.stepsPerBeat: expected a whole number"},
        {R"({"sounds": {"A": {"layers": [{}], "layers": [{}]}}})", "sounds.json:1:"},  // a duplicate key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THAT(errorOf([&] { readSounds(c.text, "sounds.json"); }), HasSubstr(c.says));
    }
}

TEST(SoundData, WithTheAssetsEveryClipHasASoundAndEverySoundAClip) {
    // Builds a whole content from one empty scene plus the given assets and sounds, so an error in
    // the tests below comes from how those two fit together.
    auto finish = [](const std::string& assets, const std::string& sounds) {
        ContentReader r;
        r.readBuild(R"({"scenes": ["S"]})", "build.json");
        r.readAssets(assets, "assets.json");
        r.readScene(R"({"scene": "S", "objects": []})", "scenes/S.json");
        if (!sounds.empty()) r.readSounds(sounds, "sounds.json");
        return r.finish();
    };
    // Music lasts 300 s, over the 120 s a sound may last, so it is accepted only as a loop with a
    // shorter length of its own, such as the 2 s in musicLoop.
    const std::string twoClips = R"({"clips": [{"name": "Bang", "length": 0.5}, {"name": "Music", "length": 300}]})";
    const std::string bang = R"("Bang": {"layers": [{"wave": "noise"}]})";
    const std::string musicLoop = R"("Music": {"loop": true, "length": 2, "layers": [{}]})";
    EXPECT_EQ(finish(twoClips, "{\"sounds\": {" + bang + ", " + musicLoop + "}}")->sounds.size(), 2u);
    // Without a sounds file the content stays silent but valid (tests' small contents have none).
    EXPECT_FALSE(finish(twoClips, "")->hasSounds);

    EXPECT_THAT(errorOf([&] { finish(twoClips, "{\"sounds\": {" + bang + "}}"); }),
                HasSubstr("sounds.json: sounds: clip 'Music' has no sound (every clip in the assets needs one)"));
    EXPECT_THAT(errorOf([&] { finish(twoClips, "{\"sounds\": {" + bang + ", " + musicLoop + R"(, "Boom": {"layers": [{}]}}})"); }),
                HasSubstr("sounds.json: sound 'Boom': no clip of that name in the assets"));
    // A five-minute clip renders as a loop, never as five minutes of samples.
    EXPECT_THAT(errorOf([&] { finish(twoClips, "{\"sounds\": {" + bang + R"(, "Music": {"layers": [{}]}}})"); }),
                HasSubstr("sound 'Music': length: the clip lasts 300 s; a sound may last at most 120 s (make it a loop"));
    // Looping alone is not enough: without its own length Music is still refused, and the message
    // then asks for a shorter one.
    EXPECT_THAT(errorOf([&] { finish(twoClips, "{\"sounds\": {" + bang + R"(, "Music": {"loop": true, "layers": [{}]}}})"); }),
                HasSubstr("(give the loop a shorter \"length\")"));
}

TEST(SoundData, TheContentFolderIsRefusedWhenAClipHasNoSound) {
    namespace fs = std::filesystem;
    // The test edits a copy, so the source tree stays as it is. The process id keeps test runs
    // going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("vm-test-sound-content-" + std::to_string(::getpid()));
    // A folder left by an aborted run must go first, since fs::copy without an overwrite option
    // fails on files that already exist.
    fs::remove_all(dir);
    fs::copy(std::string(VM_SOURCE_DIR) + "/content", dir, fs::copy_options::recursive);
    // The untouched copy has to load, so the failure further down can come only from the edit. The
    // count must follow the number of sounds in the content folder.
    EXPECT_EQ(loadContent(dir)->sounds.size(), 31u);
    // The crash's sound renamed: the clip has none, and the sound names no clip.
    std::string sounds = [&] {
        std::ifstream in(dir / "sounds.json");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    // The seven characters replaced are the name with its two quotes. If the key is not found in
    // this exact spelling, replace throws std::out_of_range and the test fails here.
    sounds.replace(sounds.find("\"Crash\": {"), 7, "\"Crush\"");
    // The temporary stream closes at the end of this statement, so the new text is on disk before
    // loadContent reads it.
    std::ofstream(dir / "sounds.json") << sounds;
    EXPECT_THAT(errorOf([&] { loadContent(dir); }), HasSubstr((dir / "sounds.json").generic_string() + ": sound 'Crush': no clip of that name"));
    fs::remove_all(dir);
}

}  // namespace
