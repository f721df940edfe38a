#pragma once
// The viewer's mix: where a sound is heard from (panning and distance), and the mixer that plays
// the voices in the audio device's callback.
//
// The main thread decides everything about a voice once a frame (which sound, how fast, how loud in
// each ear) and queues it as commands; submit() hands the frame's commands over under a mutex that
// the audio thread only ever tries (it never waits on the main thread: when the lock is taken it
// takes the commands at its next call). Voices, their positions in their sounds and the stream
// belong to the audio thread alone; sound buffers are immutable while the device runs.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/audio/Synth.h"
#include "platform/core/Math.h"

namespace vm::viewer {

/// A voice's level in the left and the right channel.
struct StereoGain {
    float left = 0.f, right = 0.f;
};

/// The listener: where it is and which way its right hand points.
struct Ears {
    Vec3 position{};
    Vec3 right = Vec3::right();
};

/// Where a source plays from and how it fades with distance.
struct Emitter {
    Vec3 position{};
    float spatialBlend = 0.f;  // 0 heard flat in both ears, 1 fully from its position
    float minDistance = 1.f;   // metres
    float maxDistance = 500.f;
    RolloffMode rolloff = RolloffMode::Logarithmic;
};

/// The level at `distance` metres: 1 up to `minDistance`; then `minDistance / distance` (the
/// logarithmic roll-off, held at its value at `maxDistance` beyond it) or a straight line down to 0
/// at `maxDistance` (linear). The custom curve is not modelled: it rolls off logarithmically.
float distanceGain(RolloffMode rolloff, float distance, float minDistance, float maxDistance);

/// The constant-power pan of a point `pan` from -1 (left) to 1 (right): cos and sin of a quarter
/// turn, so a centred sound is 1/sqrt(2) in each ear and the power is the same at any angle.
StereoGain panGain(float pan);

/// How loud `e` is in each ear at `volume` (the source's volume times the master volume): a blend
/// of the flat sound (volume in both ears) and the positional one (panned by the direction to the
/// source along the listener's right, attenuated by its distance).
StereoGain heardGain(const Ears& ears, const Emitter& e, float volume);

class Mixer {
public:
    /// The most voices sounding at once; a louder new voice replaces the quietest.
    static constexpr size_t kMaxVoices = 64;

    struct Start {
        uint32_t id = 0;
        const synth::SoundBuffer* sound = nullptr;
        double clipFrames = 0;  // the clip's length in frames: where a voice that does not loop ends
        bool loops = false;     // plays until stopped
        float rate = 1.f;       // the source's pitch: frames of the sound per frame of the stream
        StereoGain gain;
    };

    // ---- the main thread ----
    void start(const Start& s);
    void update(uint32_t id, float rate, StereoGain gain);
    /// Fades the voice out over the next callback.
    void stop(uint32_t id);
    /// Holds every voice where it is (the stream is silent) or lets them go on.
    void setHeld(bool held);
    /// Hands the commands queued since the last call to the audio thread.
    void submit();

    // ---- the audio thread ----
    /// Mixes `frames` stereo frames (interleaved left, right) into `out`, overwriting it.
    void mix(float* out, int frames);

    /// What the audio thread has done so far (read from any thread).
    struct Stats {
        uint64_t callbacks = 0;
        uint64_t frames = 0;        // stereo frames written
        double seconds = 0;         // time spent mixing
        double maxSeconds = 0;      // the slowest callback
        uint32_t peakVoices = 0;    // the most voices sounding in one callback
        uint64_t voicesStarted = 0;  // voices that got a place in the mix
    };
    Stats stats() const;

private:
    struct Command {
        enum class Kind : uint8_t { Start, Update, Stop, Hold, Release } kind = Kind::Start;
        Start start;  // the voice's id, and for updates its rate and gain
    };
    struct Voice {
        uint32_t id = 0;
        const synth::SoundBuffer* sound = nullptr;
        double played = 0;    // frames of the sound played so far
        double cursor = 0;    // where in the sound: `played`, wrapped round at `period`
        double end = 0;       // frames of the sound it plays (infinite for loops)
        double period = 0;    // where it wraps round, when it does
        bool wraps = false;
        float rate = 1.f;
        StereoGain gain, target;
        bool stopping = false;
        float sample(double at) const;
    };
    void apply(const Command& c);

    // The main thread's commands of this frame.
    std::vector<Command> building_;
    // Handed over, waiting for the audio thread.
    std::mutex handover_;
    std::vector<Command> pending_;
    // The audio thread's own.
    std::vector<Command> applying_;
    std::vector<Voice> voices_;
    bool held_ = false;

    std::atomic<uint64_t> callbacks_{0}, frames_{0}, nanos_{0}, maxNanos_{0}, started_{0};
    std::atomic<uint32_t> peakVoices_{0};
};

}  // namespace vm::viewer
