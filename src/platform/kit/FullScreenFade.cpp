/*
 * Covers the screen by raising an image's alpha from 0 to 1 in game time, runs a callback once
 * covered, holds, then hides the object.
 */
#include "platform/kit/FullScreenFade.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(FullScreenFade)
void FullScreenFade::describe(TypeBuilder<FullScreenFade>& t) {
    t.field("fadeObject", &FullScreenFade::fadeObject)
        .field("fadeImage", &FullScreenFade::fadeImage)
        .field("fadeLayer", &FullScreenFade::fadeLayer).range(0, 31);
}

void FullScreenFade::FadeOut(Color color, float seconds, std::function<void()> onComplete, float holdSeconds) {
    // Stopping the earlier fade keeps two routines from writing the same image; if it had not
    // finished fading, its callback never runs.
    stopRoutine(routine_);
    routine_ = startRoutine("FadeOut", fadeOut(color, seconds, std::move(onComplete), holdSeconds));
}

Routine FullScreenFade::fadeOut(Color color, float seconds, std::function<void()> onComplete, float holdSeconds) {
    if (SceneObject* o = fadeObject.get()) {
        o->setLayer(fadeLayer);
        o->setActive(true);
    }
    auto setAlpha = [&](float a) {
        if (Image* img = fadeImage.get()) img->setColor(Color{color.r, color.g, color.b, a});
    };
    setAlpha(0.f);
    const double start = engine().gameTime();
    for (;;) {
        co_await NextFrame{};
        const double elapsed = engine().gameTime() - start;
        // Tested after a frame has passed, so even a zero-length fade waits one frame. The small
        // margin absorbs rounding in the elapsed time.
        if (seconds <= 0.f || elapsed + 1e-6 >= seconds) break;
        setAlpha(float(elapsed / seconds));
    }
    setAlpha(1.f);
    if (onComplete) onComplete();
    co_await WaitSeconds{holdSeconds};
    if (SceneObject* o = fadeObject.get()) o->setActive(false);
}

}  // namespace vm
