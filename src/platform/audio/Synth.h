#pragma once
// The game's small synthesiser: every clip the game plays is a sound made here from a few numbers in
// content/sounds.json (docs/content.md), never an audio file. A sound is a sum of layers (a tone or
// white noise with an envelope, an optional pitch sweep, filter, vibrato and tremolo) and of a
// sequence (tracks of notes on a step grid, each note a layer of its own), rendered once into a mono
// buffer at kSampleRate. A looping sound's buffer joins its end to its start with a short crossfade,
// so it repeats without a click.
//
// Rendering is deterministic: the noise comes from the sound's own seeded generator, so the same
// description gives the same samples on every run.
#include <cstdint>
#include <string>
#include <vector>

namespace vm::synth {

/// Samples per second of every rendered sound (and of the viewer's mix).
constexpr int kSampleRate = 48000;

enum class Wave { Sine, Square, Saw, Triangle, Noise };
enum class FilterKind { None, Lowpass, Highpass, Bandpass };

/// Attack to full level, an exponential decay towards the sustain level, a linear release to
/// silence at the layer's end. Seconds; sustain 0..1.
struct Envelope {
    float attack = 0.005f;
    float decay = 0.f;  // 0: straight to the sustain level
    float sustain = 1.f;
    float release = 0.01f;
};

/// A resonant filter whose cutoff glides exponentially from `cutoff` to `cutoffEnd` over the layer.
struct Filter {
    FilterKind kind = FilterKind::None;
    float cutoff = 1000.f;     // Hz
    float cutoffEnd = 0.f;     // Hz; 0: no glide
    float resonance = 0.707f;  // the filter's Q
};

/// A slow sine wobble: of the pitch in semitones (vibrato) or of the level, 0..1 (tremolo).
struct Wobble {
    float rate = 0.f;  // Hz
    float depth = 0.f;
};

struct Layer {
    Wave wave = Wave::Sine;
    float at = 0.f;       // start within the sound, seconds
    float length = -1.f;  // seconds; negative: to the sound's end
    float gain = 1.f;
    float pitch = 440.f;     // Hz (tones; ignored by noise)
    float pitchEnd = 0.f;    // Hz; 0: no sweep
    float sweep = -1.f;      // seconds the sweep takes; negative: the layer's length
    Envelope envelope;
    Filter filter;
    Wobble vibrato, tremolo;
};

/// One note of a track: it starts at `step` and lasts `steps` steps.
struct Note {
    int step = 0;
    int steps = 1;
    float pitch = 440.f;  // Hz
};

/// A line of notes played by one voice (a layer whose pitch, start and length each note sets; a
/// pitch sweep keeps its ratio).
struct Track {
    Layer voice;
    std::vector<Note> notes;
    int steps = 0;  // the track's length on the grid
};

struct Sequence {
    float tempo = 120.f;   // beats a minute
    int stepsPerBeat = 4;  // sixteenth notes by default
    std::vector<Track> tracks;
    float stepSeconds() const { return 60.f / tempo / float(stepsPerBeat); }
    /// The longest track's length, seconds.
    float seconds() const;
};

struct SoundDesc {
    std::string clip;      // the clip (content/assets.json) this sound is heard for
    float length = -1.f;   // seconds; negative: a looping sequence's length, else the clip's
    bool loop = false;     // the buffer repeats seamlessly for as long as the clip plays
    float gain = 1.f;
    uint32_t seed = 0;     // of the noise; 0: from the clip's name
    std::vector<Layer> layers;
    Sequence sequence;
};

/// A rendered sound: mono samples at kSampleRate.
struct SoundBuffer {
    std::vector<float> samples;
    bool repeats = false;  // a loop: play it round and round
};

/// The length a sound renders to, for a clip of `clipSeconds`.
float renderedSeconds(const SoundDesc& sound, double clipSeconds);
/// Renders `sound` for a clip of `clipSeconds` (its length in the assets).
SoundBuffer render(const SoundDesc& sound, double clipSeconds);

/// The frequency of a note name ("A4" is 440 Hz, "C#3", "Eb2"); false when it is not one.
bool noteFrequency(const std::string& name, float& hz);

}  // namespace vm::synth
