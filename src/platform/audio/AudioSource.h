#pragma once
// A sound source. Nothing is heard: the source keeps its settings and records the sounds it starts
// (the recent ones, in a bounded history), with the settings in force and the listener volume at
// that moment, so what the logic asked for can be checked. Sound runs on real time, as an audio device does: the time scale does not slow it, a
// pitch of p plays a clip in length / p seconds, and pitch 0 holds it. A non-looping clip ends after
// that time; one-shots overlay the clip and each other. Disabling the source stops everything; while
// the application is paused its sounds are paused too.
#include <cstdint>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/RecentHistory.h"
#include "platform/core/Value.h"

namespace vm {

enum class RolloffMode { Logarithmic, Linear, Custom };

class AudioSource : public Behaviour {
    VM_BEHAVIOUR(AudioSource, Behaviour)

public:
    const AudioClip* clip = nullptr;
    float volume = 1.f;  // 0..1
    float pitch = 1.f;
    bool loop = false;
    bool mute = false;
    /// Plays the clip whenever the source is enabled.
    bool playOnAwake = true;
    // 3D settings.
    float spatialBlend = 0.f;  // 0 flat, 1 fully positional
    float minDistance = 1.f;   // metres
    float maxDistance = 500.f;
    RolloffMode rolloffMode = RolloffMode::Logarithmic;
    float dopplerLevel = 1.f;
    bool bypassEffects = false;
    bool bypassListenerEffects = false;
    bool bypassReverbZones = false;

    /// Starts the clip from its beginning (a paused clip starts over too; see unPause).
    void play();
    /// Stops the clip and every one-shot.
    void stop();
    /// Holds the clip where it is.
    void pause();
    /// Goes on from where pause held the clip.
    void unPause();
    /// Plays `sound` once over whatever plays, at volume × volumeScale. A null clip is ignored.
    void playOneShot(const AudioClip* sound, float volumeScale = 1.f);
    /// The clip or a one-shot is sounding.
    bool isPlaying() const;
    /// Only the source's own clip (not one-shots) is sounding.
    bool isClipPlaying() const;

    /// One sound the source started.
    struct Played {
        const AudioClip* clip = nullptr;
        bool oneShot = false;
        float volume = 1.f;          // the source's volume × the one-shot's scale
        float heardVolume = 1.f;     // volume × listener volume, 0 when muted
        float pitch = 1.f;
        float spatialBlend = 0.f;
        bool loop = false;
        double realTime = 0, gameTime = 0;
        uint64_t frame = 0;
    };
    /// The recent sounds started, oldest first (the last RecentHistory's kKept at least); empty when
    /// the engine keeps no histories.
    const std::vector<Played>& played() const { return played_.entries(); }
    /// How many sounds it started since the record was last cleared, kept or not.
    uint64_t playedCount() const { return played_.recorded(); }
    void clearPlayed() { played_.clear(); }

    void onEnabled() override;
    void onDisabled() override;
    void onAppPaused(bool paused) override;

private:
    struct Sound {
        double endsAt = 0;      // real time; infinite for loops and pitch 0
        double remaining = 0;   // while held
    };
    void record(const AudioClip* c, bool oneShot, float vol, bool loops);
    double now() const;
    double endFor(double seconds, bool loops) const;
    void hold(Sound& s);
    void resume(Sound& s);
    // Bindable forms.
    void setVolume(float v) { volume = v; }
    void playOneShotAtFullScale(const AudioClip* sound) { playOneShot(sound); }

    bool clipOn_ = false;       // the clip was started and not stopped (it may have ended)
    bool userPaused_ = false;
    bool appPaused_ = false;
    Sound clip_;
    std::vector<Sound> oneShots_;
    RecentHistory<Played> played_;
};

}  // namespace vm
