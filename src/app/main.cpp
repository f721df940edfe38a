// The vellomark command. For now: a headless run of an empty scene for a few simulated seconds.
#include <chrono>
#include <cstdio>

#include "platform/core/Engine.h"

int main() {
    using Clock = std::chrono::steady_clock;
    vm::Engine engine;
    engine.addScene("Empty", [](vm::Engine&) {});
    engine.setBuildOrder({"Empty"});
    engine.loadSceneNow("Empty");
    auto start = Clock::now();
    engine.runFor(5.0);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("frames %llu, simulated %.3f s, wall %.6f s\n", (unsigned long long)engine.frameCount(),
                engine.gameTime(), wall);
    return 0;
}
