/*
 * Clamps the one volume shared by all listeners, so 1.5 is stored as 1.
 */
#include "platform/audio/AudioListener.h"

#include <algorithm>

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(AudioListener)
void AudioListener::describe(TypeBuilder<AudioListener>&) {}

void AudioListener::setVolume(float v) { volume_ = std::clamp(v, 0.f, 1.f); }

}  // namespace vm
