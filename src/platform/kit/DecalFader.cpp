/*
 * Runs one routine per enable that waits, lowers alpha and gives the mark back. It only computes
 * alpha; drawing with it is left to others.
 */
#include "platform/kit/DecalFader.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/ObjectPool.h"

namespace vm {

VM_REGISTER(DecalFader)
void DecalFader::describe(TypeBuilder<DecalFader>& t) {
    t.field("fadeDelay", &DecalFader::fadeDelay).range(0, 86400).field("fadeTime", &DecalFader::fadeTime).range(0, 86400).method("ReturnToPool", &DecalFader::ReturnToPool);
}

void DecalFader::onEnabled() {
    // A pooled mark comes back with alpha 0 from its last fade.
    alpha = 1.f;
    startRoutine("fade", fade());
}

Routine DecalFader::fade() {
    co_await WaitSeconds{fadeDelay};
    const double start = engine().gameTime();
    // With fadeTime 2, alpha is 0.75 after 0.5 s. A fadeTime of 0 skips the loop and so the
    // division.
    while (fadeTime > 0.f) {
        const float t = float((engine().gameTime() - start) / fadeTime);
        alpha = 1.f - clamp01(t);
        if (t >= 1.f) break;
        co_await NextFrame{};
    }
    alpha = 0.f;
    ReturnToPool();
}

void DecalFader::ReturnToPool() {
    Placement* holderNode = node().parent();
    SceneObject& holder = holderNode ? holderNode->object() : object();
    if (ObjectPool* pool = ObjectPool::find(engine())) pool->give(holder);
    else engine().destroy(holder);
}

}  // namespace vm
