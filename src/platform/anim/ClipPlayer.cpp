/*
 * Tracks the playing clip by its name and the game time at which it ends; nothing is advanced per
 * frame. play() sets this state, and isPlaying() compares the end with the engine's clock at each
 * query, so a clip that runs out needs no event to finish.
 */
#include "platform/anim/ClipPlayer.h"

#include <algorithm>
#include <fmt/format.h>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

namespace {
// Game time is a sum of frame deltas; a clip "of 1 s" must end after 60 frames of 1/60 s.
constexpr double kTimeSlack = 1e-6;
}  // namespace

VM_REGISTER(ClipPlayer)
void ClipPlayer::describe(TypeBuilder<ClipPlayer>& t) {
    t.field("clips", &ClipPlayer::clipTable, &ClipTable::clips)
        .field("clipLengths", &ClipPlayer::clipTable, &ClipTable::clipLengths).range(0, 86400)
        .field("loopingClips", &ClipPlayer::clipTable, &ClipTable::loopingClips)
        .field("defaultClip", &ClipPlayer::clipTable, &ClipTable::defaultClip)
        .field("playAutomatically", &ClipPlayer::playAutomatically)
        .method("Play", &ClipPlayer::playByName)
        .method("Stop", &ClipPlayer::stop);
}

int ClipPlayer::indexOf(std::string_view clip) const {
    const std::vector<std::string>& clips = clipTable->clips;
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i] == clip) return int(i);
    return -1;
}

bool ClipPlayer::loops(std::string_view clip) const {
    const std::vector<std::string>& looping = clipTable->loopingClips;
    return std::find(looping.begin(), looping.end(), clip) != looping.end();
}

// A negative length in the table counts as 0. Such a clip is over as soon as it starts, so every
// further play() starts it again.
double ClipPlayer::clipLength(std::string_view clip) const {
    const int i = indexOf(clip);
    if (i < 0) return -1.0;
    const std::vector<float>& lengths = clipTable->clipLengths;
    return size_t(i) < lengths.size() ? std::max(0.0, double(lengths[size_t(i)])) : 0.0;
}

bool ClipPlayer::play(std::string_view clip) {
    if (indexOf(clip) < 0) {
        if (reported_.firstTime(clip)) logError(fmt::format("clip player on '{}' has no clip '{}'", name(), clip));
        return false;
    }
    // Asked before the fields below change, since the answer depends on the old clip and its end
    // time.
    const bool already = isPlaying(clip);
    if (engine().keepsHistories())
        requests_.push({std::string(clip), engine().gameTime(), engine().realTime(), engine().frameCount(), !already});
    if (already) return true;
    current_ = std::string(clip);
    playing_ = true;
    looping_ = loops(clip);
    // The end is fixed at the start: a 2 s clip started at 5 s ends at 7 s, even if the table
    // changes meanwhile.
    endsAt_ = engine().gameTime() + clipLength(clip);
    return true;
}

void ClipPlayer::stop() { playing_ = false; }

// playing_ stays true after a clip runs out; the time test is what ends it.
bool ClipPlayer::isPlaying() const {
    return playing_ && (looping_ || engine().gameTime() + kTimeSlack < endsAt_);
}

// The state is tested as well as the name because stop() leaves current_ in place.
bool ClipPlayer::isPlaying(std::string_view clip) const { return current_ == clip && isPlaying(); }

void ClipPlayer::onEnabled() {
    if (playAutomatically && !clipTable->defaultClip.empty()) play(clipTable->defaultClip);
}

void ClipPlayer::onDisabled() { stop(); }

}  // namespace vm
