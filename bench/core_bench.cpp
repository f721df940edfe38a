// Frame-loop costs of the engine runtime: per-frame updates, routine resumes, event raises.
#include <benchmark/benchmark.h>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

class BenchTicker : public Behaviour {
    VM_BEHAVIOUR(BenchTicker, Behaviour)

public:
    uint64_t count = 0;
    void onFrame() override { ++count; }
};
VM_REGISTER(BenchTicker)
void BenchTicker::describe(TypeBuilder<BenchTicker>&) {}

class BenchWaiter : public Behaviour {
    VM_BEHAVIOUR(BenchWaiter, Behaviour)

public:
    uint64_t resumes = 0;
    Routine loop() {
        for (;;) {
            co_await WaitSeconds{0.0};  // due again next frame
            ++resumes;
        }
    }
    Routine varied(float seconds) {
        for (;;) {
            co_await WaitSeconds{seconds};
            ++resumes;
        }
    }
};
VM_REGISTER(BenchWaiter)
void BenchWaiter::describe(TypeBuilder<BenchWaiter>&) {}

}  // namespace vm

using namespace vm;

// 10,000 enabled behaviours with a per-frame update; reported per behaviour.
static void BM_FrameUpdates(benchmark::State& state) {
    const int n = int(state.range(0));
    Engine engine;
    for (int i = 0; i < n; ++i) engine.create("t").add<BenchTicker>();
    engine.tick();
    for (auto _ : state) engine.tick();
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_behaviour"] =
        benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameUpdates)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 10,000 routines each waiting on a game-time wait that comes due every frame; per resume.
static void BM_RoutineResumes(benchmark::State& state) {
    const int n = int(state.range(0));
    Engine engine;
    std::vector<BenchWaiter*> waiters;
    for (int i = 0; i < n; ++i) {
        auto* w = engine.create("w").add<BenchWaiter>();
        w->startRoutine(w->loop());
        waiters.push_back(w);
    }
    engine.tick();
    for (auto _ : state) engine.tick();
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_resume"] =
        benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(waiters.front()->resumes);
}
BENCHMARK(BM_RoutineResumes)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 10,000 routines with waits spread over 0.05..1 s, as game timers are; cost per resume, frame
// overhead included.
static void BM_RoutineVariedWaits(benchmark::State& state) {
    const int n = int(state.range(0));
    Engine engine;
    std::vector<BenchWaiter*> waiters;
    for (int i = 0; i < n; ++i) {
        auto* w = engine.create("w").add<BenchWaiter>();
        w->startRoutine(w->varied(engine.random().range(0.05f, 1.0f)));
        waiters.push_back(w);
    }
    engine.tick();
    uint64_t before = 0;
    for (auto* w : waiters) before += w->resumes;
    for (auto _ : state) engine.tick();
    uint64_t after = 0;
    for (auto* w : waiters) after += w->resumes;
    state.counters["ns_per_resume"] =
        benchmark::Counter(double(after - before), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoutineVariedWaits)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The frame itself with nothing in it: the floor under the two above.
static void BM_EmptyFrame(benchmark::State& state) {
    Engine engine;
    for (auto _ : state) engine.tick();
}
BENCHMARK(BM_EmptyFrame);

namespace {
struct Handler {
    uint64_t sum = 0;
    void on(int v) { sum += uint64_t(v); }
};
}  // namespace

// Raising an event with 1,000 handlers; per handler.
static void BM_EventRaise(benchmark::State& state) {
    const int n = int(state.range(0));
    Event<int> ev;
    std::vector<Handler> handlers(static_cast<size_t>(n));
    for (auto& h : handlers) ev.add<&Handler::on>(&h);
    for (auto _ : state) ev.raise(1);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_handler"] =
        benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(handlers.front().sum);
}
BENCHMARK(BM_EventRaise)->Arg(1000);

BENCHMARK_MAIN();
