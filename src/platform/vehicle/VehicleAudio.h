#pragma once
// The sounds of a car: an engine loop whose pitch follows the speed, a skid loop while the tyres
// slide, and a crash sound for hard impacts (played by the damage handling). Everything goes quiet
// when the behaviour is disabled.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class AudioSource;
class VehicleController;

class VehicleAudio : public Behaviour {
    VM_BEHAVIOUR(VehicleAudio, Behaviour)

public:
    Ref<VehicleController> vehicle;
    Ref<AudioSource> engineSource;
    Ref<AudioSource> skidSource;
    const AudioClip* engineClip = nullptr;
    const AudioClip* skidClip = nullptr;
    const AudioClip* crashClip = nullptr;
    float idlePitch = 0.8f;
    float topPitch = 2.f;

    /// A crash sound at `strength` 0..1.
    void PlayCrash(float strength);

    void onEnabled() override;
    void onFrame() override;
    void onDisabled() override;

private:
    /// The engine loop plays while the behaviour is enabled.
    void startEngine();
};

}  // namespace vm
