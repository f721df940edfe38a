// Preference store costs: a set inside a frame (goal: 200 ns or less) and the end-of-frame commit of a
// few changed keys to a real file (goal: median 200 us or less).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/prefs/PrefStore.h"

namespace {

namespace fs = std::filesystem;

// The store holds about as many keys as the game uses: settings, guns, characters, environments.
void fillLikeTheGame(vm::PrefStore& store) {
    store.setInt("soundsPref", 1);
    store.setInt("Sound", 1);
    store.setFloat("flyAmount", 1.f);
    store.setInt("totalCoins", 1200);
    store.setInt("lastGunSelected", 3);
    for (int i = 0; i < 30; ++i) store.setInt("gun" + std::to_string(i), i % 2);
    for (int i = 0; i < 20; ++i) store.setInt("CharacterButton" + std::to_string(i), i % 3 == 0);
    store.setInt("tutotrialShown", 1);
    store.commit();
}

class TempFile {
public:
    TempFile() {
        std::string tmpl = (fs::temp_directory_path() / "vm-prefs-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) tmpl = (fs::temp_directory_path() / "vm-prefs-bench").string();
        dir_ = tmpl;
        fs::create_directories(dir_);
    }
    ~TempFile() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path() const { return (dir_ / "prefs.db").string(); }

private:
    fs::path dir_;
};

void BM_SetIntExistingKey(benchmark::State& state) {
    auto store = vm::PrefStore::inMemory();
    fillLikeTheGame(*store);
    int v = 0;
    for (auto _ : state) store->setInt("gun17", ++v);  // a new value every time: a real change
    benchmark::DoNotOptimize(store->getInt("gun17"));
}
BENCHMARK(BM_SetIntExistingKey);

void BM_SetFloatExistingKey(benchmark::State& state) {
    auto store = vm::PrefStore::inMemory();
    fillLikeTheGame(*store);
    float v = 0.f;
    for (auto _ : state) store->setFloat("flyAmount", v += 0.001f);  // the stamina, every flight frame
    benchmark::DoNotOptimize(store->getFloat("flyAmount"));
}
BENCHMARK(BM_SetFloatExistingKey);

// A key set for the first time, in a store of the game's size. Each iteration adds a batch of new keys
// (timed) and takes them out again (not timed), so the store stays at its usual size; "per_set" is the
// cost of one set.
void BM_SetIntNewKey(benchmark::State& state) {
    auto store = vm::PrefStore::inMemory();
    fillLikeTheGame(*store);
    constexpr int kBatch = 32;
    std::vector<std::string> keys;
    for (int i = 0; i < kBatch; ++i) keys.push_back("CharacterButton" + std::to_string(100 + i));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& k : keys) store->setInt(k, 1);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        for (const auto& k : keys) store->deleteKey(k);
        store->commit();
    }
    state.counters["per_set"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetIntNewKey)->UseManualTime();

void BM_GetInt(benchmark::State& state) {
    auto store = vm::PrefStore::inMemory();
    fillLikeTheGame(*store);
    for (auto _ : state) benchmark::DoNotOptimize(store->getInt("gun17"));
}
BENCHMARK(BM_GetInt);

// One frame's commit of `range(0)` changed keys to a file in the temp folder. The sets are inside the
// timed loop but cost well under a microsecond each. Each commit is also timed on its own so that the
// median, the 99th percentile and the slowest commits (WAL checkpoints) show as counters.
void BM_CommitChangedKeysToFile(benchmark::State& state) {
    TempFile tmp;
    auto store = vm::PrefStore::open(tmp.path(), nullptr);
    fillLikeTheGame(*store);
    const int changed = static_cast<int>(state.range(0));
    std::vector<std::string> keys;
    for (int i = 0; i < changed; ++i) keys.push_back("gun" + std::to_string(i));
    std::vector<double> micros;
    micros.reserve(1 << 16);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& k : keys) store->setInt(k, frame);
        store->commit();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
        state.counters["max_us"] = micros.back();
        // Commits over 1 ms: the ones that ran a WAL checkpoint (which syncs the file).
        state.counters["over_1ms"] = static_cast<double>(
            micros.end() - std::upper_bound(micros.begin(), micros.end(), 1000.0));
    }
}
BENCHMARK(BM_CommitChangedKeysToFile)->Arg(1)->Arg(5)->Arg(20);

void BM_CommitWithoutChanges(benchmark::State& state) {
    TempFile tmp;
    auto store = vm::PrefStore::open(tmp.path(), nullptr);
    fillLikeTheGame(*store);
    for (auto _ : state) store->commit();
}
BENCHMARK(BM_CommitWithoutChanges);

}  // namespace

BENCHMARK_MAIN();
