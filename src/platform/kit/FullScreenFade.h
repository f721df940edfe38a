#pragma once
// The full-screen fade: a screen-covering object with an image whose alpha goes from clear to a
// colour over a time. The behaviour lives on an object that stays active (the fade object itself is
// shown and hidden), so its routine survives hiding the fade.
#include <functional>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;
class Image;

class FullScreenFade : public Behaviour {
    VM_BEHAVIOUR(FullScreenFade, Behaviour)

public:
    /// The screen-covering object, shown while fading.
    Ref<SceneObject> fadeObject;
    /// Its image, whose colour is faded.
    Ref<Image> fadeImage;
    /// The layer the fade object is drawn on while it fades.
    int fadeLayer = 14;

    /// Shows the fade object on `fadeLayer`, fades its image from `color` with alpha 0 to alpha 1 over
    /// `seconds` of game time, calls `onComplete`, then after `holdSeconds` more hides the fade
    /// object. A fade already running is replaced.
    void FadeOut(Color color, float seconds, std::function<void()> onComplete, float holdSeconds);
    bool isFading() const { return isRoutineRunning(routine_); }

private:
    Routine fadeOut(Color color, float seconds, std::function<void()> onComplete, float holdSeconds);
    RoutineHandle routine_;
};

}  // namespace vm
