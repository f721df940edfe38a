#pragma once
// A decal fader sits on the decal of an impact mark (a child of the mark's holder object). From each
// enable it waits `fadeDelay` seconds, fades the decal out over `fadeTime`, and then hands the holder
// back to the object pool (or removes it when the scene has no pool).
#include "platform/core/Behaviour.h"

namespace vm {

class DecalFader : public Behaviour {
    VM_BEHAVIOUR(DecalFader, Behaviour)

public:
    float fadeDelay = 10.f;
    float fadeTime = 2.f;
    /// The decal's opacity, 1 fresh to 0 faded.
    float alpha = 1.f;

    /// The holder goes back to the pool now.
    void ReturnToPool();

    void onEnabled() override;

private:
    Routine fade();
};

}  // namespace vm
