/*
 * Models sounds as end times on the engine's real-time clock. play() and playOneShot() work out an
 * end and record the start; the playing queries compare that end with the current time. While a
 * sound is held, its remaining time counts instead of its end, and resuming turns it back into a
 * new end. The user's pause holds only the clip, the application's pause also the one-shots, and
 * the two flags together make sure that the clip is held and resumed once.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/audio/AudioListener.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

namespace {
constexpr double kForever = std::numeric_limits<double>::infinity();
constexpr double kTimeSlack = 1e-6;  // real time is a sum of frame lengths
}  // namespace

VM_REGISTER(AudioSource)
void AudioSource::describe(TypeBuilder<AudioSource>& t) {
    t.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume).range(0, 1)
        .field("pitch", &AudioSource::pitch).range(-3, 3)
        .field("loop", &AudioSource::loop)
        .field("mute", &AudioSource::mute)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("spatialBlend", &AudioSource::spatialBlend).range(0, 1)
        .field("minDistance", &AudioSource::minDistance).range(0, 100000)
        .field("maxDistance", &AudioSource::maxDistance).range(0, 100000)
        .field("rolloffMode", &AudioSource::rolloffMode).range(0, 2)
        .field("dopplerLevel", &AudioSource::dopplerLevel).range(0, 5)
        .field("bypassEffects", &AudioSource::bypassEffects)
        .field("bypassListenerEffects", &AudioSource::bypassListenerEffects)
        .field("bypassReverbZones", &AudioSource::bypassReverbZones)
        .method("Play", &AudioSource::play)
        .method("Stop", &AudioSource::stop)
        .method("Pause", &AudioSource::pause)
        .method("UnPause", &AudioSource::unPause)
        .method("PlayOneShot", &AudioSource::playOneShotAtFullScale)
        .method("SetVolume", &AudioSource::setVolume);
}

double AudioSource::now() const { return engine().realTime(); }

// The sign of the pitch does not matter: 2 s at pitch -2 last 1 s. The pitch is read only now, so
// changing it later does not move the end of a sound already started.
double AudioSource::endFor(double seconds, bool loops) const {
    if (loops) return kForever;
    const double p = std::fabs(double(pitch));
    if (p < 1e-6) return kForever;  // a held pitch never gets through the clip
    return now() + seconds / p;
}

// A sound ending at 12 and held at 10 has 2 s left; resumed at 15 it ends at 17. An infinite end
// stays infinite through both steps.
void AudioSource::hold(Sound& s) { s.remaining = s.endsAt - now(); }
void AudioSource::resume(Sound& s) { s.endsAt = s.remaining == kForever ? kForever : now() + s.remaining; }

void AudioSource::record(const AudioClip* c, bool oneShot, float vol, bool loops) {
    if (!engine().keepsHistories()) return;
    Played p;
    p.clip = c;
    p.oneShot = oneShot;
    p.volume = vol;
    p.heardVolume = mute ? 0.f : vol * AudioListener::volume();
    p.pitch = pitch;
    p.spatialBlend = spatialBlend;
    p.loop = loops;
    p.realTime = engine().realTime();
    p.gameTime = engine().gameTime();
    p.frame = engine().frameCount();
    played_.push(p);
}

void AudioSource::play() {
    if (!clip) return;
    if (!isActiveAndEnabled()) {
        logError("audio source on '" + name() + "' cannot play while it is disabled or inactive");
        return;
    }
    clipOn_ = true;
    userPaused_ = false;
    clip_.endsAt = endFor(clip->length, loop);
    // Started during an application pause, the clip is held at once with its full length left, so
    // it begins to run when the pause ends.
    if (appPaused_) hold(clip_);
    record(clip, false, volume, loop);
}

void AudioSource::stop() {
    clipOn_ = false;
    userPaused_ = false;
    oneShots_.clear();
}

void AudioSource::pause() {
    if (!clipOn_ || userPaused_) return;
    // Under an application pause the clip is already held; holding it again would count the paused
    // time as played.
    if (!appPaused_) hold(clip_);
    userPaused_ = true;
}

void AudioSource::unPause() {
    if (!userPaused_) return;
    userPaused_ = false;
    // If the application is still paused, the clip stays held; with userPaused_ now false,
    // onAppPaused(false) will resume it.
    if (!appPaused_) resume(clip_);
}

void AudioSource::playOneShot(const AudioClip* sound, float volumeScale) {
    if (!sound) return;
    if (!isActiveAndEnabled()) {
        logError("audio source on '" + name() + "' cannot play while it is disabled or inactive");
        return;
    }
    Sound s;
    s.endsAt = endFor(sound->length, false);
    // While paused, the stored ends of held one-shots are out of date, so the clean-up below must
    // not judge by them.
    if (appPaused_) hold(s);
    // Drop one-shots that have ended so a long run does not keep them all.
    if (!appPaused_) std::erase_if(oneShots_, [&](const Sound& o) { return o.endsAt <= now() + kTimeSlack; });
    oneShots_.push_back(s);
    record(sound, true, volume * volumeScale, false);
}

bool AudioSource::isClipPlaying() const {
    if (!clipOn_) return false;
    if (userPaused_ || appPaused_) return false;
    return now() + kTimeSlack < clip_.endsAt;
}

// The user's pause does not stop one-shots, so the source can still be playing after pause().
bool AudioSource::isPlaying() const {
    if (isClipPlaying()) return true;
    if (appPaused_) return false;
    return std::any_of(oneShots_.begin(), oneShots_.end(), [&](const Sound& s) { return now() + kTimeSlack < s.endsAt; });
}

void AudioSource::onEnabled() {
    // Must come before play(), which reads the flag to decide whether to hold the clip.
    appPaused_ = engine().applicationPaused();  // a disabled source misses pause changes
    if (playOnAwake && clip) play();
}

void AudioSource::onDisabled() { stop(); }

void AudioSource::onAppPaused(bool paused) {
    // A repeated notice must not get through: a second hold would shorten the remaining time, and
    // a second resume would push the end back.
    if (paused == appPaused_) return;
    appPaused_ = paused;
    if (paused) {
        // A clip the user paused already has its remaining time stored, so it is left alone here
        // and on resuming.
        if (clipOn_ && !userPaused_) hold(clip_);
        for (Sound& s : oneShots_) hold(s);
    } else {
        if (clipOn_ && !userPaused_) resume(clip_);
        for (Sound& s : oneShots_) resume(s);
    }
}

}  // namespace vm
