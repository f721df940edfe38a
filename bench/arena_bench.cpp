// The shipped arena (content/scenes/Arena.json: 252 NPCs, three factions) played headless for a
// range of seeds, each until one faction is left (or 200 s of game time). For each seed: the
// winning faction, its survivors, how long the fight took, and how fast it ran (game seconds per
// processor second of this thread). The summary gives the spread over the seeds: how often each
// faction wins, and min / median / max of survivors, fight length and speed. Comparing the summary
// of two builds shows whether a change altered how fights turn out, beyond the spread the seeds
// give anyway.
//
//   bench_arena [first seed, default 1] [seeds, default 20]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game/Constants.h"
#include "game/EventManager.h"
#include "npc/AI.h"
#include "platform/core/Engine.h"
#include "platform/data/Content.h"
#include "platform/data/EngineSetup.h"
#include "platform/input/Input.h"
#include "platform/prefs/PrefStore.h"

namespace {

using namespace vm;

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Outcome {
    uint64_t seed = 0;
    int winner = 0;  // 0: more than one faction left at the end
    int survivors = 0;
    int alive[4] = {0, 0, 0, 0};
    double fightSeconds = 0;
    double speed = 0;  // game seconds per processor second
};

void countAlive(const Engine& engine, int (&alive)[4]) {
    for (int& a : alive) a = 0;
    for (const AI* ai : engine.findAll<AI>())
        if (ai->enabled() && ai->factionNum >= 1 && ai->factionNum <= 3) ++alive[ai->factionNum];
}

Outcome play(const std::shared_ptr<const data::Content>& content, uint64_t seed) {
    constexpr double kCapSeconds = 200.0, kSpawnedBy = 10.0, kCheckEvery = 0.25;
    // The game's shared state as a fresh process starts it.
    Constants::resetRunState();
    EventManager::clearAllHandlers();
    Engine engine(EngineOptions{.seed = seed, .keepHistories = false});  // as `play` with this script
    runEngineSetups(engine);
    if (!engine.service<Input>()) engine.addService(std::make_unique<Input>());
    engine.setPrefs(PrefStore::inMemory());
    engine.log().setKeepLines(false);
    data::installContent(engine, content);
    engine.loadSceneNow("Arena");
    Outcome o;
    o.seed = seed;
    const double start = threadSeconds();
    double nextCheck = kSpawnedBy;
    while (engine.gameTime() < kCapSeconds) {
        engine.tick();
        if (engine.gameTime() < nextCheck) continue;
        nextCheck = engine.gameTime() + kCheckEvery;
        countAlive(engine, o.alive);
        if (int(o.alive[1] > 0) + int(o.alive[2] > 0) + int(o.alive[3] > 0) <= 1) break;
    }
    const double spent = threadSeconds() - start;
    countAlive(engine, o.alive);
    o.fightSeconds = engine.gameTime();
    o.speed = o.fightSeconds / std::max(spent, 1e-9);
    for (int f = 1; f <= 3; ++f) {
        o.survivors += o.alive[f];
        if (o.alive[f] > 0) o.winner = o.winner == 0 ? f : -1;
    }
    if (o.winner < 0) o.winner = 0;
    return o;
}

template <class F>
void spread(const char* what, const std::vector<Outcome>& os, F figure, const char* format) {
    std::vector<double> v;
    for (const Outcome& o : os) v.push_back(figure(o));
    std::sort(v.begin(), v.end());
    std::printf("  %-28s ", what);
    std::printf(format, v.front());
    std::printf(" / ");
    std::printf(format, v[v.size() / 2]);
    std::printf(" / ");
    std::printf(format, v.back());
    std::printf("   (min / median / max)\n");
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const auto content = data::loadContent(std::string(VM_SOURCE_DIR) + "/content");
    const char* names[4] = {"none", "rangers", "raiders", "mutants"};
    std::vector<Outcome> os;
    std::printf("%6s  %-8s %9s %8s %8s %8s %10s %8s\n", "seed", "winner", "survivors", "rangers", "raiders", "mutants",
                "length s", "x real");
    for (int i = 0; i < count; ++i) {
        const Outcome o = play(content, first + uint64_t(i));
        std::printf("%6llu  %-8s %9d %8d %8d %8d %10.2f %8.1f\n", static_cast<unsigned long long>(o.seed),
                    names[o.winner], o.survivors, o.alive[1], o.alive[2], o.alive[3], o.fightSeconds, o.speed);
        std::fflush(stdout);
        os.push_back(o);
    }
    int wins[4] = {0, 0, 0, 0};
    for (const Outcome& o : os) ++wins[o.winner];
    std::printf("\narena over %d seeds from %llu: wins rangers %d, raiders %d, mutants %d, undecided at 200 s %d\n",
                count, static_cast<unsigned long long>(first), wins[1], wins[2], wins[3], wins[0]);
    spread("survivors", os, [](const Outcome& o) { return double(o.survivors); }, "%.0f");
    spread("fight length (game s)", os, [](const Outcome& o) { return o.fightSeconds; }, "%.2f");
    spread("speed (x real time)", os, [](const Outcome& o) { return o.speed; }, "%.1f");
    return 0;
}
