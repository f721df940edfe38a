#pragma once
// The listener: the ears of the scene (usually on the camera). The listener volume is global, like
// the device's output level: 0 silences every source, 1 plays each at its own volume.
#include "platform/core/Behaviour.h"

namespace vm {

class AudioListener : public Behaviour {
    VM_BEHAVIOUR(AudioListener, Behaviour)

public:
    /// The global listener volume, 0..1 (1 at start).
    static float volume() { return volume_; }
    /// Sets the global listener volume; clamped to 0..1.
    static void setVolume(float v);

private:
    static inline float volume_ = 1.f;
};

}  // namespace vm
