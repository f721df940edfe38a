// A long session's memory: the shipped arena (content/scenes/Arena.json) with its spawn sources made
// endless (every NPC that dies is replaced), played headless for 30 simulated minutes. Prints the
// process's resident memory after each simulated minute, and its growth from the end of the first
// minute to the end (goal: flat, i.e. no more than allocator noise once the fight is under way).
//
//   bench_soak [simulated minutes, default 30] [NPCs per faction, default 30] [seed, default 1]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "npc/AI.h"
#include "platform/core/Engine.h"
#include "platform/data/Content.h"
#include "platform/data/EngineSetup.h"
#include "platform/input/Input.h"
#include "platform/kit/npc/NpcSpawnSource.h"
#include "platform/prefs/PrefStore.h"

namespace {

using namespace vm;

/// Resident memory of this process, in MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int spawned(const Engine& engine) {
    int n = 0;
    for (const NpcSpawnSource* s : engine.findAll<NpcSpawnSource>()) n += s->spawnedCount();
    return n;
}

int alive(const Engine& engine) {
    int n = 0;
    for (const AI* ai : engine.findAll<AI>())
        if (ai->enabled()) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 30;
    const int perFaction = argc > 2 ? std::atoi(argv[2]) : 30;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (minutes < 2 || perFaction < 1) {
        std::fprintf(stderr, "usage: bench_soak [minutes >= 2] [NPCs per faction >= 1] [seed]\n");
        return 2;
    }
    std::shared_ptr<const data::Content> content = data::loadContent(std::string(VM_SOURCE_DIR) + "/content");
    Constants::resetRunState();
    EventManager::clearAllHandlers();
    Engine engine(EngineOptions{.seed = seed});
    runEngineSetups(engine);
    if (!engine.service<Input>()) engine.addService(std::make_unique<Input>());
    engine.setPrefs(PrefStore::inMemory());
    engine.log().setKeepLines(false);  // a real run streams its log to a file
    data::installContent(engine, content);
    engine.loadSceneNow("Arena");
    engine.tick();
    int sources = 0;
    for (NpcSpawnSource* s : engine.findAll<NpcSpawnSource>()) {
        s->totalToSpawn = 0;  // endless: every death is replaced
        s->maxActiveNpcs = perFaction;
        ++sources;
    }
    std::printf("soak: Arena, %d spawn sources made endless, %d NPCs each, seed %llu, %d simulated minutes\n", sources,
                perFaction, static_cast<unsigned long long>(seed), minutes);
    std::printf("%8s %10s %8s %8s %12s\n", "minute", "rss_MiB", "alive", "spawned", "frames");
    double afterFirst = 0, last = 0;
    for (int m = 1; m <= minutes; ++m) {
        while (engine.gameTime() < 60.0 * m) engine.tick();
        last = residentMiB();
        if (m == 1) afterFirst = last;
        std::printf("%8d %10.1f %8d %8d %12llu\n", m, last, alive(engine), spawned(engine),
                    static_cast<unsigned long long>(engine.frameCount()));
        std::fflush(stdout);
    }
    std::printf("soak: resident memory %.1f MiB after minute 1, %.1f MiB after minute %d: %+.2f MiB per minute\n",
                afterFirst, last, minutes, (last - afterFirst) / double(minutes - 1));
    return 0;
}
