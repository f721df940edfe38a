// Reading data files: the JSON parse of a scene of N plain objects (goal: time per object the same
// for 10^5 and 10^6 objects, i.e. linear in the file's size), and the whole first reading pass
// (parse and object trees) for a scene at the object limit.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/data/JsonFile.h"
#include "platform/data/SceneData.h"

namespace {

/// A scene file of `n` plain objects side by side, about 20 bytes each.
std::string sceneOf(size_t n) {
    std::string s = R"({"scene": "S", "objects": [)";
    s.reserve(n * 24 + 64);
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ",\n";
        s += R"({"name": "o)" + std::to_string(i) + "\"}";
    }
    s += "]}";
    return s;
}

void BM_ParseSceneOfPlainObjects(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const std::string text = sceneOf(n);
    for (auto _ : state) {
        nlohmann::json j = vm::data::parseJson(text, "scenes/S.json");
        benchmark::DoNotOptimize(j);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["time_per_object"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["megabytes"] = double(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ParseSceneOfPlainObjects)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ReadSceneAtTheObjectLimit(benchmark::State& state) {
    const std::string text = sceneOf(vm::data::kMaxSceneObjects);
    for (auto _ : state) {
        nlohmann::json j = vm::data::parseJson(text, "scenes/S.json");
        vm::data::Unit u = vm::data::readUnit(j["objects"], "scenes/S.json", "S", false);
        benchmark::DoNotOptimize(u);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vm::data::kMaxSceneObjects));
}
BENCHMARK(BM_ReadSceneAtTheObjectLimit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
