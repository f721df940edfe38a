/*
 * Takes an idle audio source from a pool, or adds one, moves it to the requested point and starts
 * the clip; the static entry points find or create the scene's player first.
 */
#include "platform/kit/PositionalSoundPlayer.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(PositionalSoundPlayer)
void PositionalSoundPlayer::describe(TypeBuilder<PositionalSoundPlayer>&) {}

AudioSource* PositionalSoundPlayer::PlayClipAt(const AudioClip* clip, Vec3 position, const PositionalSound& s) {
    if (!clip || !isActiveAndEnabled()) return nullptr;
    AudioSource* source = nullptr;
    // Takes the first idle source and skips references that have become empty. The pool grows to
    // the largest number of overlapping sounds.
    for (auto& r : sources_)
        if (r && !r->isPlaying()) {
            source = r.get();
            break;
        }
    if (!source) {
        SceneObject& holder = engine().create("PositionalSound", &node());
        source = holder.add<AudioSource>();
        source->playOnAwake = false;
        sources_.emplace_back(source);
    }
    // Every setting is written again, since a reused source still holds those of its previous
    // sound.
    source->node().setPosition(position);
    source->volume = s.volume;
    source->spatialBlend = s.spatialBlend;
    source->pitch = s.pitch;
    source->minDistance = s.minDistance;
    source->maxDistance = s.maxDistance;
    source->loop = false;
    source->playOneShot(clip);
    return source;
}

PositionalSoundPlayer& PositionalSoundPlayer::in(Engine& engine) {
    if (PositionalSoundPlayer* p = engine.findFirst<PositionalSoundPlayer>()) return *p;
    return *engine.create("Positional Sounds").add<PositionalSoundPlayer>();
}

AudioSource* PositionalSoundPlayer::play(Engine& engine, const AudioClip* clip, Vec3 position, const PositionalSound& s) {
    if (!clip) return nullptr;
    return in(engine).PlayClipAt(clip, position, s);
}

}  // namespace vm
