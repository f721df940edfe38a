/*
 * Turns the vehicle's state into sound each frame: speed sets the pitch of the engine loop, and
 * sliding or braking switches the skid loop. startEngine() runs both on enabling and in every
 * frame, so it has to do nothing while the loop plays. Crash sounds share the engine's source.
 */
#include "platform/vehicle/VehicleAudio.h"

#include <cmath>

#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/vehicle/VehicleController.h"

namespace vm {

VM_REGISTER(VehicleAudio)
void VehicleAudio::describe(TypeBuilder<VehicleAudio>& t) {
    t.field("vehicle", &VehicleAudio::vehicle)
        .field("engineSource", &VehicleAudio::engineSource)
        .field("skidSource", &VehicleAudio::skidSource)
        .field("engineClip", &VehicleAudio::engineClip)
        .field("skidClip", &VehicleAudio::skidClip)
        .field("crashClip", &VehicleAudio::crashClip)
        .field("idlePitch", &VehicleAudio::idlePitch).range(0, 3)
        .field("topPitch", &VehicleAudio::topPitch).range(0, 3);
}

void VehicleAudio::onEnabled() {
    if (!vehicle) vehicle = object().get<VehicleController>();
    startEngine();
}

void VehicleAudio::startEngine() {
    AudioSource* s = engineSource.get();
    // Without the playing test, every frame would set the idle pitch and call play() again.
    if (!s || !engineClip || (s->clip == engineClip && s->isClipPlaying())) return;
    s->clip = engineClip;
    s->loop = true;
    s->pitch = idlePitch;
    s->play();
}

void VehicleAudio::onFrame() {
    // Picks up a source or clip assigned after enabling, and restarts a loop that has stopped.
    startEngine();
    const VehicleController* v = vehicle.get();
    if (!v) return;
    if (AudioSource* s = engineSource.get()) {
        // Reversing raises the pitch as well. At half of maxSpeed the default pitches give 0.8 +
        // 1.2 * 0.5 = 1.4; a maxSpeed of 0 stays at idle.
        const float share = v->maxSpeed > 0.f ? clamp01(std::fabs(v->forwardSpeed) / v->maxSpeed) : 0.f;
        s->pitch = idlePitch + (topPitch - idlePitch) * share;
    }
    if (AudioSource* s = skidSource.get(); s && skidClip) {
        const bool skid = v->sliding || v->braking;
        // The playing tests here and below make play() and stop() run only when the skid begins or
        // ends.
        if (skid && !s->isClipPlaying()) {
            s->clip = skidClip;
            s->loop = true;
            s->play();
        } else if (!skid && s->isClipPlaying()) {
            s->stop();
        }
    }
}

void VehicleAudio::PlayCrash(float strength) {
    if (!isActiveAndEnabled() || !crashClip) return;
    if (AudioSource* s = engineSource.get()) s->playOneShot(crashClip, clamp01(strength));
}

void VehicleAudio::onDisabled() {
    if (AudioSource* s = engineSource.get()) s->stop();
    if (AudioSource* s = skidSource.get()) s->stop();
}

}  // namespace vm
