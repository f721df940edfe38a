#pragma once
// The legacy clip player: plays one named clip at a time. A clip that does not loop ends once its
// length of game time has passed (so it stands still while the time scale is 0). Playing the clip
// that is already playing keeps it going; playing another one replaces it. Disabling the player
// stops it; enabling it plays the default clip when playAutomatically is set.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/ReportedNames.h"
#include "platform/core/Behaviour.h"
#include "platform/core/RecentHistory.h"
#include "platform/core/Shared.h"

namespace vm {

/// The clips a player has: every copy of a template has the same, so copies share one table.
struct ClipTable {
    /// Clip names, with their lengths in seconds at the same index (a missing length counts as 0).
    std::vector<std::string> clips;
    std::vector<float> clipLengths;
    /// Clips that loop until stopped or replaced.
    std::vector<std::string> loopingClips;
    std::string defaultClip;
};

class ClipPlayer : public Behaviour {
    VM_BEHAVIOUR(ClipPlayer, Behaviour)

public:
    /// The fields clips, clipLengths, loopingClips and defaultClip, shared with the other copies of
    /// the template until written (`clipTable.write().clips = ...`).
    Shared<ClipTable> clipTable;
    bool playAutomatically = true;

    /// Plays a clip by name; false (reported once per name) when the player has no such clip.
    bool play(std::string_view clip);
    /// Plays the default clip.
    bool play() { return play(clipTable->defaultClip); }
    void stop();
    bool isPlaying() const;
    bool isPlaying(std::string_view clip) const;
    /// The clip last started, playing or not; empty before any.
    const std::string& currentClip() const { return current_; }
    bool hasClip(std::string_view clip) const { return indexOf(clip) >= 0; }
    /// Length of a clip in seconds, or -1 for an unknown one.
    double clipLength(std::string_view clip) const;

    /// Every play request: the clip, when, and whether it (re)started the clip.
    struct Request {
        std::string clip;
        double gameTime = 0;
        double realTime = 0;  // unscaled seconds, the clock session scripts count in
        uint64_t frame = 0;
        bool started = false;  // false when that clip was already playing
    };
    /// The recent requests, oldest first (the last RecentHistory's kKept at least); empty when the
    /// engine keeps no histories.
    const std::vector<Request>& requests() const { return requests_.entries(); }
    void clearRequests() { requests_.clear(); }

    void onEnabled() override;
    void onDisabled() override;

private:
    int indexOf(std::string_view clip) const;
    bool loops(std::string_view clip) const;
    // Bindable form: animation events and buttons pass the clip name.
    void playByName(std::string clip) { play(clip); }

    std::string current_;
    double endsAt_ = 0;  // game time
    bool playing_ = false, looping_ = false;
    RecentHistory<Request> requests_;
    ReportedNames reported_;
};

}  // namespace vm
