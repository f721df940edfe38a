#pragma once
// What the viewer plays: after every frame it reads the game's audio sources (the sounds they
// started since the last frame, the clip each one is playing, where it is, its volume, pitch and 3D
// settings) and the listener (the scene's listener, else the main camera) with the master volume,
// and turns them into the mixer's voices, which SDL's audio device plays. It only reads the game.
//
// Each clip sounds as content/sounds.json describes it, rendered once by the synthesiser when the
// run starts. Without an audio device (or with --mute) the game runs the same, silent.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/audio/Synth.h"
#include "platform/core/Object.h"
#include "viewer/AudioMix.h"

namespace vm {
class AudioSource;
class Engine;
}  // namespace vm

namespace vm::viewer {

class SoundStage {
public:
    /// `sounds` are the content's; `mute` keeps the stream silent.
    SoundStage(std::vector<synth::SoundDesc> sounds, bool mute);
    ~SoundStage();
    SoundStage(const SoundStage&) = delete;
    SoundStage& operator=(const SoundStage&) = delete;

    /// Opens SDL's audio device (silent until the first update); false with `why` when there is
    /// none, and the run goes on without sound.
    bool openDevice(std::string& why);
    /// Renders every clip's sound (lengths from the engine's clips).
    void started(Engine& engine);
    /// After a frame is shown: what the game plays now (the first call starts the stream). `held`
    /// (the viewer paused) holds every voice.
    void update(Engine& engine, bool held);

    /// For tests and benchmarks: the voices are made as with a device, and the caller takes the
    /// mix (mixer().mix()) instead.
    void playWithoutDevice() { withoutDevice_ = true; }

    bool deviceOpen() const { return device_ != 0; }
    Mixer& mixer() { return mixer_; }
    const Mixer& mixer() const { return mixer_; }
    /// The rendered sound of a clip, or null.
    const synth::SoundBuffer* sound(const std::string& clip) const;

    /// The sound's figures for the viewer's timing record.
    nlohmann::ordered_json timing(uint64_t frames) const;
    /// One line for the summary printed at the end.
    std::string summaryLine(uint64_t frames) const;

private:
    struct OneShot {
        uint32_t voice = 0;
        float volume = 1.f;
        float rate = 1.f;   // its pitch when it started
        double endsAt = 0;  // real time
    };
    /// The voices the mixer plays for one source.
    struct Voices {
        Ref<AudioSource> source;
        uint32_t clipVoice = 0;  // 0: none
        const AudioClip* clip = nullptr;
        std::vector<OneShot> oneShots;
        uint64_t seenAt = 0;
        uint64_t playedSeen = 0;  // the source's playedCount() when its sounds were last taken
        bool known = false;       // taken at an earlier update
    };
    void updateSource(Engine& engine, AudioSource& source, Voices& v, const Ears& ears, float master, bool appPaused);
    void stopAll(Voices& v);

    std::vector<synth::SoundDesc> descs_;
    bool mute_ = false;
    std::map<std::string, synth::SoundBuffer, std::less<>> bank_;
    Mixer mixer_;
    uint32_t device_ = 0;
    bool audioInitialised_ = false, playing_ = false, withoutDevice_ = false;
    std::unordered_map<const AudioSource*, Voices> sources_;
    uint32_t nextVoice_ = 1;
    int64_t seenUpTo_ = -1;  // the frame of the last update
    uint64_t updates_ = 0;
    double updateSeconds_ = 0, renderSeconds_ = 0;
};

}  // namespace vm::viewer
