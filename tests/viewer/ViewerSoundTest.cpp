// The viewer's sound, as SDL's disk audio driver writes it: the pistol's shots are heard at their
// times, a source to the player's left is louder in the left channel (and one to the right in the
// right), the sound switched off in the settings or --mute write silence, and none of it changes
// what the run writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "../app/CommandTestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Camera.h"
#include "platform/core/SceneObject.h"

namespace {

using namespace vm;
using namespace vm::viewertest;
using vm::apptest::Scratch;

constexpr int kRate = 48000;

/// What the disk driver wrote: 32-bit float stereo frames at 48 kHz, left first.
struct Stream {
    std::vector<float> samples;
    double seconds() const { return double(samples.size() / 2) / kRate; }
    /// The root mean square of one channel (0 left, 1 right) between two times.
    double rms(int channel, double from, double to) const {
        const size_t a = std::min(samples.size() / 2, size_t(std::max(0.0, from) * kRate));
        const size_t b = std::min(samples.size() / 2, size_t(std::max(0.0, to) * kRate));
        double sum = 0;
        for (size_t f = a; f < b; ++f) sum += double(samples[2 * f + size_t(channel)]) * samples[2 * f + size_t(channel)];
        return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
    }
    bool silent() const {
        return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.f; });
    }
    /// The times where the sound rises, in 5 ms windows, above `level` after at least 0.1 s under a
    /// tenth of it.
    std::vector<double> onsets(double level) const {
        std::vector<double> out;
        double quietSince = 0;
        for (double t = 0; t + 0.005 <= seconds(); t += 0.005) {
            const double r = std::max(rms(0, t, t + 0.005), rms(1, t, t + 0.005));
            if (r > level && t - quietSince >= 0.1) out.push_back(t);
            if (r > level / 10) quietSince = t + 0.005;
        }
        return out;
    }
};

Stream readStream(const fs::path& file) {
    Stream s;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s.samples.resize(bytes.size() / sizeof(float) / 2 * 2);
    std::memcpy(s.samples.data(), bytes.data(), s.samples.size() * sizeof(float));
    return s;
}

/// Runs `vellomark view` with its sound going into `raw` through SDL's disk driver.
apptest::Result viewWithSound(const Scratch& s, const std::string& args, const fs::path& raw) {
    const fs::path out = s.dir / "stdout.txt", err = s.dir / "stderr.txt";
    const std::string cmd = "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw.string() + " " + VM_VELLOMARK_BIN + " view --no-inspector " +
                            args + " >" + out.string() + " 2>" + err.string() + " </dev/null";
    const int status = std::system(cmd.c_str());
    apptest::Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = apptest::slurp(out);
    r.err = apptest::slurp(err);
    return r;
}

std::string runArgs(const Scratch& s, const std::string& script, const std::string& name) {
    return " --content " + kContent + " --script " + script + " --fresh --prefs " + (s.dir / (name + ".sqlite")).string() + " --out " +
           (s.dir / name).string();
}

TEST(ViewerSound, TheShotsAreHeardAtTheirTimesAndTheRunWritesWhatItWritesHeadless) {
    Scratch s("sound-shots");
    const std::string script = kScenarios + "/sound.json";
    const apptest::Result played = apptest::run("play" + runArgs(s, script, "played"), s.dir);
    ASSERT_EQ(played.status, 0) << played.err;
    const apptest::Result viewed = viewWithSound(s, runArgs(s, script, "viewed"), s.dir / "sound.raw");
    ASSERT_EQ(viewed.status, 0) << viewed.err;

    // Sound or not, the run's outputs are those of the headless run, byte for byte.
    std::set<std::string> playedFiles, viewedFiles;
    for (const auto& f : fs::directory_iterator(s.dir / "played")) playedFiles.insert(f.path().filename().string());
    for (const auto& f : fs::directory_iterator(s.dir / "viewed")) viewedFiles.insert(f.path().filename().string());
    for (const std::string& f : playedFiles) {
        SCOPED_TRACE(f);
        EXPECT_EQ(apptest::slurp(s.dir / "played" / f), apptest::slurp(s.dir / "viewed" / f));
    }
    std::set<std::string> extra;
    std::set_difference(viewedFiles.begin(), viewedFiles.end(), playedFiles.begin(), playedFiles.end(), std::inserter(extra, extra.end()));
    EXPECT_EQ(extra, (std::set<std::string>{viewer::Viewer::kTimingFile}));

    // The stream starts with the game's first frame: silence in the quiet street, then a burst for
    // each shot at 1.5 s and 2.3 s and one for the reload's first click at 2.75 s, each a callback
    // or two late at most, and later by as much as the window fell behind the wall clock (a busy
    // machine: the frames' wall time beyond the run's 3.6 s).
    const auto timing = nlohmann::json::parse(apptest::slurp(s.dir / "viewed" / viewer::Viewer::kTimingFile));
    // On a loaded machine one frame can stall the window (and so the stream) for a while: the
    // slowest frame's work widens every bound, so the check is about order and spacing, not the load.
    const double behind = std::max(0.0, timing["wallSeconds"].get<double>() - 3.6) +
                          timing["workMs"]["max"].get<double>() / 1000.0;
    const Stream stream = readStream(s.dir / "sound.raw");
    ASSERT_GT(stream.seconds(), 3.0);
    EXPECT_LT(stream.rms(0, 0.0, 1.4), 1e-4);
    const std::vector<double> onsets = stream.onsets(0.05);
    SCOPED_TRACE("onsets " + ::testing::PrintToString(onsets) + ", behind by " + std::to_string(behind) + " s");
    ASSERT_GE(onsets.size(), 3u);
    EXPECT_GE(onsets[0], 1.45);
    EXPECT_LE(onsets[0], 1.5 + 0.3 + behind);
    EXPECT_GE(onsets[1] - onsets[0], 0.8 - 0.3 - behind);
    EXPECT_LE(onsets[1] - onsets[0], 0.8 + 0.3 + behind);
    EXPECT_GE(onsets[2] - onsets[1], 0.45 - 0.3 - behind);
    EXPECT_LE(onsets[2] - onsets[1], 0.45 + 0.3 + behind);
    EXPECT_GT(stream.rms(0, onsets[0], onsets[0] + 0.05), 0.1) << "a shot is loud";
    EXPECT_LT(stream.rms(0, onsets[0] + 0.15, onsets[0] + 0.45), 0.01) << "and short";
    EXPECT_NEAR(stream.rms(0, 1.4, 2.5), stream.rms(1, 1.4, 2.5), 1e-6) << "the player's own gun, in both ears";

    // The viewer's record of the sound: the device, the voices, what the mix cost.
    const auto& sound = timing["sound"];
    EXPECT_TRUE(sound["device"].get<bool>());
    EXPECT_EQ(sound["sounds"], 31);
    EXPECT_GE(sound["voicesStarted"].get<int>(), 3);
    EXPECT_GT(sound["callbacks"].get<int>(), 100);
    EXPECT_GT(sound["msPerCallback"].get<double>(), 0.0);
    EXPECT_THAT(viewed.out, ::testing::ContainsRegex("sound +[0-9]+ voices"));
}

TEST(ViewerSound, TheSoundSwitchedOffOrMutedWritesSilence) {
    Scratch s("sound-off");
    // The splash plays the menu music from its start; with the player's stored choice "off" the
    // sound manager sets the master volume to 0 on its first frame.
    const std::string music = s.write("music.json", R"({"scene": "SplashScene", "seconds": 1.5, "steps": []})").string();
    const std::string off = s.write("off.json", R"({"scene": "SplashScene", "seconds": 1.5, "steps": [
        {"at": 0, "setPref": {"key": "soundsPref", "int": 0}},
        {"at": 1, "expect": {"logged": "master volume 0"}}]})").string();

    ASSERT_EQ(viewWithSound(s, runArgs(s, music, "music"), s.dir / "music.raw").status, 0);
    const Stream heard = readStream(s.dir / "music.raw");
    ASSERT_GT(heard.seconds(), 1.0);
    EXPECT_GT(heard.rms(0, 0.3, 1.4), 0.01) << "the music is heard";

    const apptest::Result r = viewWithSound(s, runArgs(s, off, "off"), s.dir / "off.raw");
    ASSERT_EQ(r.status, 0) << r.err;
    const Stream master0 = readStream(s.dir / "off.raw");
    EXPECT_GT(master0.seconds(), 1.0) << "the stream was written";
    EXPECT_TRUE(master0.silent());

    ASSERT_EQ(viewWithSound(s, runArgs(s, music, "muted") + " --mute", s.dir / "muted.raw").status, 0);
    const Stream muted = readStream(s.dir / "muted.raw");
    EXPECT_GT(muted.seconds(), 1.0);
    EXPECT_TRUE(muted.silent());
    const auto timing = nlohmann::json::parse(apptest::slurp(s.dir / "muted" / viewer::Viewer::kTimingFile));
    EXPECT_TRUE(timing["sound"]["muted"].get<bool>());
}

TEST(ViewerSound, ASourceToThePlayersLeftIsLouderInTheLeftChannel) {
    Scratch s("sound-sides");
    const fs::path raw = s.dir / "sides.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    {
        viewer::ViewOptions vo;
        vo.inspector = false;
        viewer::Viewer v(vo, keymap(), (s.dir / "out").string());
        v.setContentFolder(kContent);
        // A crash 4 m to the player's left at 0.3 s, and one 4 m to the right at 1.5 s: sources of
        // the test's own, placed where the player's camera is.
        int placed = 0;
        Probe probe(
            v,
            [&](Engine& e, viewer::Viewer& viewer) {
                if (e.frameCount() == 0) viewer.setPaced(true);  // the disk driver keeps to the wall clock
                const double at[2] = {0.3, 1.5};
                if (placed >= 2 || e.gameTime() < at[placed]) return;
                const Camera* cam = mainCamera(e);
                ASSERT_NE(cam, nullptr);
                const Placement& eye = cam->object().node();
                const float side = placed == 0 ? -4.f : 4.f;
                SceneObject& o = e.create(placed == 0 ? "LeftCrash" : "RightCrash");
                o.node().setPosition(eye.position() + eye.right() * side);
                AudioSource* src = o.add<AudioSource>();
                src->playOnAwake = false;
                src->spatialBlend = 1.f;
                src->rolloffMode = RolloffMode::Linear;
                src->maxDistance = 30.f;
                src->playOneShot(e.clip("Crash"));
                ++placed;
            },
            nullptr);
        app::PlayOptions run;
        run.script = s.write("quiet.json", R"({"scene": "GamePlay", "seconds": 2.6, "steps": []})").string();
        run.content = kContent;
        run.out = (s.dir / "out").string();
        run.prefs = (s.dir / "prefs.sqlite").string();
        run.fresh = true;
        run.defaultScript = false;
        ASSERT_EQ(app::play(run, &probe), 0);
        ASSERT_EQ(placed, 2);
    }  // the viewer closes the device: the stream is complete
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");

    const Stream stream = readStream(raw);
    ASSERT_GT(stream.seconds(), 2.0);
    // The two crashes: at 0.3 s and 1.5 s of the stream, or where the stream has them when a loaded
    // machine held a frame back (the first burst, then the first one at least 0.6 s after it).
    const std::vector<double> onsets = stream.onsets(0.05);
    SCOPED_TRACE("onsets " + ::testing::PrintToString(onsets));
    double first = 0.3, second = 1.5;
    if (!onsets.empty())
        for (double o : onsets)
            if (o >= onsets.front() + 0.6) {
                first = onsets.front();
                second = o;
                break;
            }
    const double leftL = stream.rms(0, first, std::min(first + 0.9, second)), leftR = stream.rms(1, first, std::min(first + 0.9, second));
    const double rightL = stream.rms(0, second, second + 0.9), rightR = stream.rms(1, second, second + 0.9);
    EXPECT_GT(leftL, 0.02);
    EXPECT_GT(leftL, 4 * leftR);
    EXPECT_GT(rightR, 0.02);
    EXPECT_GT(rightR, 4 * rightL);
}

}  // namespace
