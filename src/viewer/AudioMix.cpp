/*
 * Works out how loud a sound is in each ear and mixes the sounding voices into interleaved stereo.
 * start(), update(), stop() and setHeld() only queue commands in building_; submit() appends them
 * to pending_ under the mutex. mix() swaps that list out if it gets the lock at once, runs apply()
 * on each command in order, then renders the voices and drops the finished ones. Nothing queued is
 * heard before submit() is called.
 */
#include "viewer/AudioMix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

namespace vm::viewer {

// The 0.01 floor keeps the division away from zero, and `hi` is never below `lo`. With a minimum
// of 1 and a maximum of 11, a distance of 6 gives 0.5 on the line and 1/6 logarithmically. When
// both limits meet, the line becomes a step.
float distanceGain(RolloffMode rolloff, float distance, float minDistance, float maxDistance) {
    const float lo = std::max(minDistance, 0.01f);
    const float hi = std::max(maxDistance, lo);
    const float d = std::clamp(distance, lo, hi);
    if (rolloff == RolloffMode::Linear) return hi > lo ? 1.f - (d - lo) / (hi - lo) : (distance <= lo ? 1.f : 0.f);
    return lo / d;
}

// Maps -1..1 to 0..90 degrees: a pan of 0.5 is 67.5 degrees, about 0.38 left and 0.92 right.
StereoGain panGain(float pan) {
    const float angle = (std::clamp(pan, -1.f, 1.f) + 1.f) * float(std::numbers::pi / 4.0);
    return {std::cos(angle), std::sin(angle)};
}

StereoGain heardGain(const Ears& ears, const Emitter& e, float volume) {
    const float blend = std::clamp(e.spatialBlend, 0.f, 1.f);
    StereoGain g{volume * (1.f - blend), volume * (1.f - blend)};
    if (blend > 0.f) {
        const Vec3 to = e.position - ears.position;
        const float d = to.length();
        // A source at the listener's own position has no direction and is centred. Only the part
        // along the right hand counts, so straight ahead and straight behind sound alike.
        const float pan = d > 1e-4f ? dot(to * (1.f / d), ears.right.normalized()) : 0.f;
        const StereoGain p = panGain(pan);
        // At volume 1, blend 0.5 and a logarithmic source 4 m to the right with minimum 1, this is
        // 0.125: the left ear gets 0.5 and the right 0.625.
        const float level = volume * blend * distanceGain(e.rolloff, d, e.minDistance, e.maxDistance);
        g.left += level * p.left;
        g.right += level * p.right;
    }
    return g;
}

// ---- the main thread ----

void Mixer::start(const Start& s) {
    // apply() reads the samples without checking, and an empty repeating sound would have a period
    // of 0, so such starts are dropped here.
    if (!s.sound || s.sound->samples.empty()) return;
    building_.push_back({Command::Kind::Start, s});
}

void Mixer::update(uint32_t id, float rate, StereoGain gain) {
    Command c{Command::Kind::Update, {}};
    c.start.id = id, c.start.rate = rate, c.start.gain = gain;
    building_.push_back(c);
}

void Mixer::stop(uint32_t id) {
    Command c{Command::Kind::Stop, {}};
    c.start.id = id;
    building_.push_back(c);
}

void Mixer::setHeld(bool held) { building_.push_back({held ? Command::Kind::Hold : Command::Kind::Release, {}}); }

void Mixer::submit() {
    if (building_.empty()) return;
    {
        std::lock_guard lock(handover_);
        // Appended, not replaced: mix() may have missed the lock and left earlier commands
        // waiting, and their order must hold.
        pending_.insert(pending_.end(), building_.begin(), building_.end());
    }
    building_.clear();
}

// ---- the audio thread ----

float Mixer::Voice::sample(double at) const {
    // Interpolates between neighbouring samples: 2.25 takes three quarters of sample 2 and one
    // quarter of sample 3. Past the buffer's end it reads silence, so a clip may be longer than
    // its samples.
    const std::vector<float>& b = sound->samples;
    const size_t n = b.size();
    const double whole = std::floor(at);
    const float frac = float(at - whole);
    size_t i = size_t(whole), j = i + 1;
    // The last frame before the wrap blends into the first, which keeps the seam smooth.
    if (wraps && double(j) >= period) j = 0;
    const float s0 = i < n ? b[i] : 0.f, s1 = j < n ? b[j] : 0.f;
    return s0 + (s1 - s0) * frac;
}

void Mixer::apply(const Command& c) {
    auto find = [&](uint32_t id) -> Voice* {
        for (Voice& v : voices_)
            if (v.id == id) return &v;
        return nullptr;
    };
    switch (c.kind) {
        case Command::Kind::Hold: held_ = true; return;
        case Command::Kind::Release: held_ = false; return;
        case Command::Kind::Update:
            // A stopping voice ignores updates; a new target would bring it back up during its
            // fade. Ids with no voice are ignored too.
            if (Voice* v = find(c.start.id); v && !v->stopping) v->rate = c.start.rate, v->target = c.start.gain;
            return;
        case Command::Kind::Stop:
            if (Voice* v = find(c.start.id)) v->stopping = true, v->target = {};
            return;
        case Command::Kind::Start: break;
    }
    const Start& s = c.start;
    Voice v;
    v.id = s.id;
    v.sound = s.sound;
    v.wraps = s.sound->repeats || s.loops;
    // A repeating sound wraps at its buffer, a looping clip at its length, at least 1 so that fmod
    // has a divisor. A buffer of 1000 frames with a clip of 2500 wraps twice and ends halfway
    // through the third pass.
    v.period = s.sound->repeats ? double(s.sound->samples.size()) : std::max(s.clipFrames, 1.0);
    v.end = s.loops ? std::numeric_limits<double>::infinity() : s.clipFrames;
    v.rate = s.rate;
    v.gain = v.target = s.gain;  // no fade in: a shot starts sharp
    if (voices_.size() < kMaxVoices) {
        if (voices_.capacity() < kMaxVoices) voices_.reserve(kMaxVoices);  // once, at the first voice
        voices_.push_back(v);
    } else {
        // Voices already fading rank below everything and give up their place first. A newcomer
        // that is not louder than the quietest is dropped and not counted as started.
        auto level = [](const Voice& x) { return x.stopping ? -1.f : std::max(x.target.left, x.target.right); };
        auto quietest = std::min_element(voices_.begin(), voices_.end(), [&](const Voice& a, const Voice& b) { return level(a) < level(b); });
        if (level(*quietest) >= std::max(v.target.left, v.target.right)) return;  // quieter than everything heard
        *quietest = v;
    }
    started_.fetch_add(1, std::memory_order_relaxed);
}

void Mixer::mix(float* out, int frames) {
    const auto t0 = std::chrono::steady_clock::now();
    // When the lock is taken, the voices play on with their last targets and the commands wait for
    // the next callback.
    if (handover_.try_lock()) {
        std::swap(pending_, applying_);  // capacities travel with the vectors: nothing is allocated here
        handover_.unlock();
        for (const Command& c : applying_) apply(c);
        applying_.clear();
    }
    // Voices add into the buffer, so it must start at zero; while held, it simply stays silent and
    // no voice moves or is removed.
    std::fill(out, out + size_t(frames) * 2, 0.f);
    if (!held_ && frames > 0) {
        const float step = 1.f / float(frames);
        for (Voice& v : voices_) {
            // Levels glide from the last callback's to this one's over the buffer: no clicks.
            const float dl = (v.target.left - v.gain.left) * step, dr = (v.target.right - v.gain.right) * step;
            float gl = v.gain.left, gr = v.gain.right;
            for (int f = 0; f < frames; ++f) {
                if (v.played >= v.end) break;
                gl += dl, gr += dr;
                const float s = v.sample(v.cursor);
                out[2 * f] += s * gl;
                out[2 * f + 1] += s * gr;
                v.played += v.rate;
                v.cursor += v.rate;
                // fmod rather than one subtraction, since a high rate on a short period can step
                // over several periods at once.
                if (v.wraps && v.cursor >= v.period) v.cursor = std::fmod(v.cursor, v.period);
            }
            // Sets the exact target, so rounding in the steps does not build up.
            v.gain = v.target;
        }
        if (voices_.size() > peakVoices_.load(std::memory_order_relaxed)) peakVoices_.store(uint32_t(voices_.size()), std::memory_order_relaxed);
        // Runs after the buffer is filled, so a stopped voice has had its fade to zero before it
        // goes.
        std::erase_if(voices_, [](const Voice& v) { return v.stopping || v.played >= v.end; });
        // A soft knee instead of a hard clip where many loud sounds add up.
        for (int i = 0; i < frames * 2; ++i) {
            const float x = out[i], a = std::fabs(x);
            // Up to 0.9 passes unchanged; 1.0 becomes about 0.976, and louder sums approach 1
            // without passing it.
            if (a > 0.9f) out[i] = std::copysign(0.9f + 0.1f * std::tanh((a - 0.9f) / 0.1f), x);
        }
    }
    const uint64_t ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    callbacks_.fetch_add(1, std::memory_order_relaxed);
    frames_.fetch_add(uint64_t(std::max(frames, 0)), std::memory_order_relaxed);
    nanos_.fetch_add(ns, std::memory_order_relaxed);
    // A plain compare and store is enough because only the audio thread writes these counters.
    if (ns > maxNanos_.load(std::memory_order_relaxed)) maxNanos_.store(ns, std::memory_order_relaxed);
}

// Each counter is read on its own, so a callback finishing in between can leave the fields one
// callback apart.
Mixer::Stats Mixer::stats() const {
    Stats s;
    s.callbacks = callbacks_.load(std::memory_order_relaxed);
    s.frames = frames_.load(std::memory_order_relaxed);
    s.seconds = double(nanos_.load(std::memory_order_relaxed)) * 1e-9;
    s.maxSeconds = double(maxNanos_.load(std::memory_order_relaxed)) * 1e-9;
    s.peakVoices = peakVoices_.load(std::memory_order_relaxed);
    s.voicesStarted = started_.load(std::memory_order_relaxed);
    return s;
}

}  // namespace vm::viewer
