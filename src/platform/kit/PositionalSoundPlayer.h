#pragma once
// The positional sound player: plays a clip once at a point in the world, with its own 3D settings,
// on one of a few pooled sources kept as children of its scene object.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class AudioSource;

/// The settings of one positional sound.
struct PositionalSound {
    float volume = 1.f;
    float spatialBlend = 1.f;  // 0 flat, 1 fully positional
    float pitch = 1.f;
    float minDistance = 1.f;   // metres
    float maxDistance = 500.f;
};

class PositionalSoundPlayer : public Behaviour {
    VM_BEHAVIOUR(PositionalSoundPlayer, Behaviour)

public:
    /// Plays `clip` once at `position`; returns the source used, or null (no clip, or inactive).
    AudioSource* PlayClipAt(const AudioClip* clip, Vec3 position, const PositionalSound& settings = {});

    /// The scene's player, or a new one on an object of its own when the scene has none.
    static PositionalSoundPlayer& in(Engine& engine);
    /// Shorthand for in(engine).PlayClipAt(...); nothing for a null clip.
    static AudioSource* play(Engine& engine, const AudioClip* clip, Vec3 position, const PositionalSound& settings = {});

    const std::vector<Ref<AudioSource>>& sources() const { return sources_; }

private:
    std::vector<Ref<AudioSource>> sources_;
};

}  // namespace vm
