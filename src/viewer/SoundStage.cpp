#include "viewer/SoundStage.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"

namespace vm::viewer {

namespace {

constexpr int kCallbackFrames = 1024;  // 21 ms at 48 kHz: the latency of a new sound, at most

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void audioCallback(void* mixer, Uint8* stream, int bytes) {
    static_cast<Mixer*>(mixer)->mix(reinterpret_cast<float*>(stream), bytes / int(2 * sizeof(float)));
}

Emitter emitterOf(const AudioSource& s) {
    Emitter e;
    e.position = s.object().node().position();
    e.spatialBlend = s.spatialBlend;
    e.minDistance = s.minDistance;
    e.maxDistance = s.maxDistance;
    e.rolloff = s.rolloffMode;
    return e;
}

}  // namespace

SoundStage::SoundStage(std::vector<synth::SoundDesc> sounds, bool mute) : descs_(std::move(sounds)), mute_(mute) {}

SoundStage::~SoundStage() {
    // The device's thread stops before the voices and sounds it reads go.
    if (device_) SDL_CloseAudioDevice(device_);
    if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundStage::openDevice(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no sound: ") + SDL_GetError();
        return false;
    }
    audioInitialised_ = true;
    SDL_AudioSpec want{};
    want.freq = synth::kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kCallbackFrames;
    want.callback = audioCallback;
    want.userdata = &mixer_;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
        why = std::string("no sound: cannot open an audio device (") + SDL_GetError() + ")";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioInitialised_ = false;
        return false;
    }
    return true;  // opened paused
}

void SoundStage::started(Engine& engine) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const synth::SoundDesc& d : descs_)
        if (const AudioClip* clip = engine.clip(d.clip)) bank_[d.clip] = synth::render(d, clip->length);
    renderSeconds_ = seconds(std::chrono::steady_clock::now() - t0);
}

const synth::SoundBuffer* SoundStage::sound(const std::string& clip) const {
    auto it = bank_.find(clip);
    return it == bank_.end() ? nullptr : &it->second;
}

void SoundStage::stopAll(Voices& v) {
    if (v.clipVoice) mixer_.stop(v.clipVoice);
    for (const OneShot& o : v.oneShots) mixer_.stop(o.voice);
    v.clipVoice = 0;
    v.clip = nullptr;
    v.oneShots.clear();
}

void SoundStage::update(Engine& engine, bool held) {
    if (device_ && !playing_) {
        // The stream starts with the first frame shown, not before: the window's first drawing
        // (its shaders built) can take a while, and the sounds keep time with the game from there.
        SDL_PauseAudioDevice(device_, 0);
        playing_ = true;
    }
    if (mute_ || (!device_ && !withoutDevice_)) return;  // nobody would take the voices
    const auto t0 = std::chrono::steady_clock::now();
    // The ears: the scene's listener, else the main camera, else the world's origin.
    Ears ears;
    const SceneObject* at = nullptr;
    if (const AudioListener* l = engine.findFirst<AudioListener>(); l && l->isActiveAndEnabled()) at = &l->object();
    else if (const Camera* c = mainCamera(engine)) at = &c->object();
    if (at) ears.position = at->node().position(), ears.right = at->node().right();
    const float master = AudioListener::volume();
    const bool appPaused = engine.applicationPaused();

    const uint64_t frame = engine.frameCount();
    for (AudioSource* s : engine.findAll<AudioSource>()) {
        Voices& v = sources_[s];
        if (!v.source.refersTo(s)) {  // a source new to us (perhaps where a destroyed one was)
            if (v.source) stopAll(v);
            v = Voices{};
            v.source = s;
        }
        v.seenAt = frame;
        updateSource(engine, *s, v, ears, master, appPaused);
    }
    // Sources that are gone or no longer active are silent.
    for (auto it = sources_.begin(); it != sources_.end();) {
        if (it->second.seenAt == frame && it->second.source) {
            ++it;
            continue;
        }
        stopAll(it->second);
        it = sources_.erase(it);
    }
    seenUpTo_ = int64_t(frame);
    mixer_.setHeld(held || appPaused);
    mixer_.submit();
    ++updates_;
    updateSeconds_ += seconds(std::chrono::steady_clock::now() - t0);
}

void SoundStage::updateSource(Engine& engine, AudioSource& s, Voices& v, const Ears& ears, float master, bool appPaused) {
    const Emitter where = emitterOf(s);
    auto gain = [&](float volume) { return s.mute ? StereoGain{} : heardGain(ears, where, volume * master); };
    auto startVoice = [&](const AudioClip* clip, bool loops, float pitch, float volume) -> uint32_t {
        const synth::SoundBuffer* sound = this->sound(clip->name);
        if (!sound) return 0;
        Mixer::Start st;
        st.id = nextVoice_++;
        st.sound = sound;
        st.clipFrames = clip->length * synth::kSampleRate;
        st.loops = loops;
        st.rate = std::fabs(pitch);
        st.gain = gain(volume);
        mixer_.start(st);
        return st.id;
    };

    // The sounds it started since the last update, oldest first: counted for a source seen before
    // (sounds started between frames, by a script's step, carry the frame before); for one new to
    // us, those of the last update's frame or later (a source that was inactive keeps its old ones).
    const auto& played = s.played();
    auto first = played.end();
    if (v.known) {
        const uint64_t count = s.playedCount();
        const uint64_t fresh = count >= v.playedSeen ? count - v.playedSeen : count;  // the record was cleared
        first -= std::ptrdiff_t(std::min<uint64_t>(fresh, played.size()));
    } else {
        while (first != played.begin() && int64_t(std::prev(first)->frame) >= seenUpTo_) --first;
    }
    v.known = true;
    v.playedSeen = s.playedCount();
    for (auto p = first; p != played.end(); ++p) {
        if (!p->clip) continue;
        if (p->oneShot) {
            const double length = std::fabs(p->pitch) > 1e-6f ? p->clip->length / std::fabs(p->pitch) : 1e30;
            if (uint32_t id = startVoice(p->clip, false, p->pitch, p->volume))
                v.oneShots.push_back({id, p->volume, std::fabs(p->pitch), p->realTime + length});
        } else {
            if (v.clipVoice) mixer_.stop(v.clipVoice);
            v.clipVoice = startVoice(p->clip, p->loop, s.pitch, s.volume);
            v.clip = p->clip;
        }
    }

    // The source's own clip: heard while it plays, at the source's volume and pitch of the moment
    // (a car's engine follows its speed). While the application is paused it is held, not stopped.
    const bool clipPlaying = s.clip && s.isClipPlaying();
    if (clipPlaying && (!v.clipVoice || v.clip != s.clip)) {
        if (v.clipVoice) mixer_.stop(v.clipVoice);
        v.clipVoice = startVoice(s.clip, s.loop, s.pitch, s.volume);
        v.clip = s.clip;
    } else if (!clipPlaying && v.clipVoice && !appPaused) {
        mixer_.stop(v.clipVoice);
        v.clipVoice = 0;
        v.clip = nullptr;
    } else if (v.clipVoice) {
        mixer_.update(v.clipVoice, std::fabs(s.pitch), gain(s.volume));
    }

    // One-shots: each ends with its clip; all stop when the source stops.
    if (!appPaused && !s.isPlaying()) {
        for (const OneShot& o : v.oneShots) mixer_.stop(o.voice);
        v.oneShots.clear();
    }
    const double now = engine.realTime();
    std::erase_if(v.oneShots, [&](const OneShot& o) { return !appPaused && o.endsAt <= now; });
    for (const OneShot& o : v.oneShots) mixer_.update(o.voice, o.rate, gain(o.volume));
}

nlohmann::ordered_json SoundStage::timing(uint64_t frames) const {
    const Mixer::Stats m = mixer_.stats();
    auto ms = [](double s) { return std::round(s * 1e6) / 1e3; };
    nlohmann::ordered_json j;
    j["device"] = device_ != 0;
    j["muted"] = mute_;
    j["sounds"] = bank_.size();
    j["renderMs"] = ms(renderSeconds_);
    j["msPerFrame"] = ms(updates_ ? updateSeconds_ / double(updates_) : 0.0);
    j["callbacks"] = m.callbacks;
    j["msPerCallback"] = ms(m.callbacks ? m.seconds / double(m.callbacks) : 0.0);
    j["maxMsPerCallback"] = ms(m.maxSeconds);
    j["mixMsPerFrame"] = ms(frames ? m.seconds / double(frames) : 0.0);
    j["voicesStarted"] = m.voicesStarted;
    j["peakVoices"] = m.peakVoices;
    return j;
}

std::string SoundStage::summaryLine(uint64_t frames) const {
    if (!device_) return "sound        none (no audio device)";
    const Mixer::Stats m = mixer_.stats();
    return fmt::format("sound        {} voices{}; {:.3f} ms a frame reading the sources, the mix {:.3f} ms a callback ({} callbacks, "
                       "{:.3f} ms a frame)",
                       m.voicesStarted, mute_ ? " (muted)" : "", updates_ ? updateSeconds_ / double(updates_) * 1e3 : 0.0,
                       m.callbacks ? m.seconds / double(m.callbacks) * 1e3 : 0.0, m.callbacks,
                       frames ? m.seconds / double(frames) * 1e3 : 0.0);
}

}  // namespace vm::viewer
