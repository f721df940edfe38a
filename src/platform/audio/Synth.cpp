/*
 * Renders a sound description into a buffer of samples. render() settles the length, then adds
 * each layer, and each sequence note as a layer of its own, to the same buffer through
 * renderLayer(), which chains oscillator or noise, filter, envelope and tremolo. A loop is
 * rendered slightly too long and its tail is blended into its start. Noise seeds derive from the
 * description, so the same input gives the same noise. noteFrequency() separately turns note names
 * into frequencies.
 */
#include "platform/audio/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vm::synth {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kLoopCrossfade = 0.03f;  // seconds of a loop's end faded into its start

/// The noise source: a 32-bit xorshift, the same numbers on every machine.
struct Noise {
    uint32_t state;
    // A xorshift that starts at 0 stays at 0 for good, so a zero seed is replaced.
    explicit Noise(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit state to about -1..1: 2147483648 gives 0.
        return float(double(state) / 2147483648.0 - 1.0);
    }
};

uint32_t nameSeed(const std::string& name) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

float oscillator(Wave w, double phase) {
    switch (w) {
        case Wave::Sine: return float(std::sin(kTwoPi * phase));
        case Wave::Square: return phase < 0.5 ? 1.f : -1.f;
        case Wave::Saw: return float(2.0 * phase - 1.0);
        case Wave::Triangle: return float(1.0 - 4.0 * std::fabs(phase - 0.5));
        // Noise has no phase; renderLayer() draws it from its own generator and does not come
        // here.
        case Wave::Noise: return 0.f;
    }
    return 0.f;
}

float envelopeAt(const Envelope& e, float t, float length) {
    float level;
    // t is below the attack here, so the division cannot be by 0. After the attack the level falls
    // towards sustain: with sustain 0.5 it is about 0.503 once the decay time has passed, since
    // exp(-5) is about 0.007.
    if (t < e.attack) level = t / e.attack;
    else if (e.decay > 0.f) level = e.sustain + (1.f - e.sustain) * std::exp(-5.f * (t - e.attack) / e.decay);
    else level = e.sustain;
    const float release = std::min(e.release, length);
    // The release scales whatever level the envelope has reached: with length 1 and release 0.2,
    // the level at 0.9 is halved.
    if (release > 0.f && t > length - release) level *= std::max(0.f, (length - t) / release);
    return level;
}

/// A state-variable filter (the trapezoidal form: stable for any cutoff it is given).
struct Svf {
    double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;
    void tune(double cutoff, double q) {
        // Kept below half the sample rate, where the tangent would run off to infinity.
        const double fc = std::clamp(cutoff, 10.0, 0.49 * kSampleRate);
        const double g = std::tan(std::numbers::pi * fc / kSampleRate);
        k = 1.0 / std::max(q, 0.05);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // ic1 and ic2 carry the filter's state from sample to sample, so samples must come in order,
    // and tune() must have run before the first.
    float step(FilterKind kind, float in) {
        const double v3 = in - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        switch (kind) {
            case FilterKind::Lowpass: return float(v2);
            case FilterKind::Bandpass: return float(v1);
            case FilterKind::Highpass: return float(in - k * v1 - v2);
            case FilterKind::None: break;
        }
        return in;
    }
};

void renderLayer(const Layer& l, float soundSeconds, float gain, uint32_t seed, std::vector<float>& out) {
    // A negative length means up to the end of the sound, counted from the layer's start.
    const float length = l.length >= 0.f ? l.length : soundSeconds - l.at;
    if (length <= 0.f || l.at < 0.f) return;
    const size_t first = size_t(std::lround(double(l.at) * kSampleRate));
    const size_t count = size_t(std::lround(double(length) * kSampleRate));
    if (first >= out.size()) return;
    const size_t last = std::min(out.size(), first + count);
    const float sweep = l.sweep > 0.f ? l.sweep : length;
    const bool sweeps = l.pitchEnd > 0.f && l.pitch > 0.f;
    const bool glides = l.filter.cutoffEnd > 0.f && l.filter.cutoff > 0.f;
    Noise noise(seed);
    Svf svf;
    double phase = 0;
    for (size_t i = first; i < last; ++i) {
        const float t = float(double(i - first) / kSampleRate);
        float sample;
        if (l.wave == Wave::Noise) {
            sample = noise.next();
        } else {
            double hz = l.pitch;
            // The pitch moves by equal ratios: from 400 to 100 Hz it passes 200 Hz halfway. After
            // the sweep time it stays at pitchEnd.
            if (sweeps) hz *= std::pow(double(l.pitchEnd) / l.pitch, std::min(1.0, double(t) / sweep));
            if (l.vibrato.rate > 0.f && l.vibrato.depth != 0.f)
                hz *= std::exp2(l.vibrato.depth * std::sin(kTwoPi * l.vibrato.rate * t) / 12.0);
            sample = oscillator(l.wave, phase);
            // Adding up the phase, rather than computing it from t, keeps the wave free of jumps
            // while the frequency changes.
            phase += hz / kSampleRate;
            phase -= std::floor(phase);
        }
        if (l.filter.kind != FilterKind::None) {
            // Tuning every 16 samples spares a tangent, and a power when gliding, on the others;
            // the first sample is included, so the filter is tuned before use.
            if ((i - first) % 16 == 0)
                svf.tune(glides ? l.filter.cutoff * std::pow(double(l.filter.cutoffEnd) / l.filter.cutoff, double(t) / length)
                                : double(l.filter.cutoff),
                         l.filter.resonance);
            sample = svf.step(l.filter.kind, sample);
        }
        float level = envelopeAt(l.envelope, t, length);
        if (l.tremolo.rate > 0.f && l.tremolo.depth > 0.f)
            level *= 1.f - l.tremolo.depth * float(0.5 + 0.5 * std::sin(kTwoPi * l.tremolo.rate * t));
        // Layers add up without a limit here, so overlapping ones can go beyond -1..1.
        out[i] += gain * l.gain * level * sample;
    }
}

}  // namespace

float Sequence::seconds() const {
    int steps = 0;
    for (const Track& t : tracks) steps = std::max(steps, t.steps);
    return float(steps) * stepSeconds();
}

// An explicit length wins, then a loop takes the length of its sequence so that it repeats on the
// beat. A sequence that does not loop gets the clip's length, and notes beyond that are cut.
float renderedSeconds(const SoundDesc& s, double clipSeconds) {
    if (s.length > 0.f) return s.length;
    if (s.loop && !s.sequence.tracks.empty() && s.sequence.seconds() > 0.f) return s.sequence.seconds();
    return float(std::max(clipSeconds, 1.0 / kSampleRate));
}

SoundBuffer render(const SoundDesc& s, double clipSeconds) {
    const float seconds = renderedSeconds(s, clipSeconds);
    const size_t n = std::max<size_t>(1, size_t(std::lround(double(seconds) * kSampleRate)));
    // A loop renders a little past its end; that tail is faded into its start below.
    const size_t fade = s.loop ? size_t(std::lround(double(std::min(kLoopCrossfade, seconds / 4.f)) * kSampleRate)) : 0;
    const float rendered = float(double(n + fade) / kSampleRate);
    SoundBuffer out;
    out.repeats = s.loop;
    out.samples.assign(n + fade, 0.f);

    const uint32_t seed = s.seed ? s.seed : nameSeed(s.clip);
    uint32_t layerSeed = seed;
    // Each layer and note takes the next seed, so two noise layers do not repeat the same numbers.
    // Inserting a layer therefore changes the noise of all that follow.
    auto nextSeed = [&] { return layerSeed = layerSeed * 747796405u + 2891336453u; };
    for (const Layer& l : s.layers) renderLayer(l, rendered, s.gain, nextSeed(), out.samples);
    const float step = s.sequence.stepSeconds();
    for (const Track& t : s.sequence.tracks)
        for (const Note& note : t.notes) {
            Layer l = t.voice;
            const float ratio = l.pitch > 0.f ? note.pitch / l.pitch : 1.f;
            l.at = t.voice.at + float(note.step) * step;
            l.length = float(note.steps) * step;
            l.pitch = note.pitch;
            // The sweep keeps its interval: a voice going from 440 to 220 Hz, played at 880, ends
            // at 440.
            if (l.pitchEnd > 0.f) l.pitchEnd *= ratio;
            renderLayer(l, rendered, s.gain, nextSeed(), out.samples);
        }

    if (fade > 0) {
        for (size_t i = 0; i < fade; ++i) {
            const float w = float(i) / float(fade);
            // Sample 0 becomes samples[n] in full, which directly follows samples[n - 1], so the
            // jump back to the start is seamless; the weight then shifts to the loop's own start.
            out.samples[i] = out.samples[i] * w + out.samples[n + i] * (1.f - w);
        }
        out.samples.resize(n);
    }
    return out;
}

// Takes a capital letter, an optional # or b, an optional minus and one digit, so "C#-1" is the
// longest form and "C10" is refused. On failure hz is left untouched.
bool noteFrequency(const std::string& name, float& hz) {
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (name.size() < 2 || name.size() > 4) return false;
    const char letter = name[0];
    if (letter < 'A' || letter > 'G') return false;
    int semitone = kSemitone[letter - 'A'];
    size_t i = 1;
    if (name[i] == '#') ++semitone, ++i;
    else if (name[i] == 'b') --semitone, ++i;
    if (i >= name.size()) return false;
    int octave = 0;
    bool negative = false;
    if (name[i] == '-') negative = true, ++i;
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '9') return false;
    octave = (name[i] - '0') * (negative ? -1 : 1);
    // "A4" gives 5 * 12 + 9 = 69 and so 440 Hz; "C4" gives 60, about 261.6 Hz. "Cb4" gives 59, the
    // same as "B3".
    const int midi = (octave + 1) * 12 + semitone;
    hz = float(440.0 * std::exp2((midi - 69) / 12.0));
    return true;
}

}  // namespace vm::synth
