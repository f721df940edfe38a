// Bounded fuzz runs in every build for the files a player's machine holds: session scripts,
// navigation mesh cache entries and preference store files. Each starts from real files (the shipped
// scenarios, an entry the cache wrote, a store the game wrote), replays them and then mutates them
// through the same entry points as the libFuzzer targets (which the fuzz preset runs for longer).
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../nav/NavTestWorld.h"
#include "platform/data/FuzzTargets.h"
#include "platform/nav/NavCache.h"
#include "platform/prefs/PrefStore.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using data::FuzzOutcome;
using namespace navtest;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One random edit: bytes flipped, a run overwritten, cut or doubled, or a 32-bit field set to an edge.
std::string mutate(std::string s, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    const int edits = 1 + int(pick(3));
    for (int e = 0; e < edits && !s.empty(); ++e) {
        const size_t at = pick(s.size());
        switch (pick(5)) {
            case 0: s[at] = char(s[at] ^ (1 << pick(8))); break;
            case 1: for (size_t i = at; i < std::min(s.size(), at + 1 + pick(64)); ++i) s[i] = char(rng()); break;
            case 2: s.resize(at); break;
            case 3: s.insert(at, s.substr(at, pick(256))); break;
            default: {
                static const uint32_t edges[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 65536};
                const uint32_t v = edges[pick(std::size(edges))];
                if (at + 4 <= s.size()) std::memcpy(s.data() + at, &v, 4);
            }
        }
    }
    return s;
}

template <class Feed>
void replayAndMutate(const std::vector<std::string>& seeds, int mutations, Feed feed) {
    std::mt19937_64 rng(20270104);
    for (const std::string& s : seeds) feed(s);
    for (int i = 0; i < mutations; ++i) feed(mutate(seeds[rng() % seeds.size()], rng));
}

FuzzOutcome asBytes(FuzzOutcome (*target)(const uint8_t*, size_t), const std::string& s) {
    return target(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(FileFuzz, SessionScriptsAreReadOrRefusedNeverACrash) {
    // The fuzz corpus's scripts (after their kind byte), written for the fuzz content set, and the
    // shipped scenarios, whose paths that set does not hold (so only their reading is tried).
    std::vector<std::string> seeds;
    for (const auto& e : fs::directory_iterator(fs::path(VM_SOURCE_DIR) / "tests/fuzz/corpus"))
        if (e.path().filename().string().starts_with("x-")) seeds.push_back(readAll(e.path()).substr(1));
    for (const auto& e : fs::directory_iterator(fs::path(VM_SOURCE_DIR) / "scenarios")) seeds.push_back(readAll(e.path()));
    size_t accepted = 0;
    replayAndMutate(seeds, 1500, [&](const std::string& s) { accepted += asBytes(data::fuzzScriptInput, s) == FuzzOutcome::Accepted; });
    EXPECT_GT(accepted, 0u) << "the fuzz content set reads no script at all: the run tests nothing past the parser";
}

TEST(FileFuzz, NavigationCacheEntriesLoadOrAreRejectedNeverACrash) {
    const fs::path folder = fs::temp_directory_path() / ("vm-fuzz-nav-" + std::to_string(::getpid()));
    {
        Engine engine;
        addNavigation(engine).setCacheFolder(folder.string());
        engine.addScene("Yard", [](Engine& e) {
            ground(e, {0, 0, 0}, 60, 60);
            building(e, {0, 0, 0}, {8, 6, 8});
            building(e, {15, 0, 10}, {4, 3, 12});
        });
        engine.loadSceneNow("Yard");
    }
    std::vector<std::string> seeds;
    for (const auto& e : fs::directory_iterator(folder)) seeds.push_back(readAll(e.path()));
    fs::remove_all(folder);
    ASSERT_EQ(seeds.size(), 1u);
    // Kind byte 1: sealed after the edit, so that the tile data is what gets tested; 0: as edited.
    EXPECT_EQ(asBytes(data::fuzzNavCacheInput, '\0' + seeds[0]), FuzzOutcome::Accepted);
    EXPECT_EQ(asBytes(data::fuzzNavCacheInput, '\1' + seeds[0]), FuzzOutcome::Accepted);
    // Limits no bake writes are refused before the mesh sets room aside for them (a cache entry asking
    // for a thousand million tiles once took gigabytes).
    for (const auto& [tiles, polys] : {std::pair{1 << 30, 4}, std::pair{1 << 20, 4}, std::pair{3, 1 << 20}}) {
        std::vector<unsigned char> bytes(seeds[0].begin(), seeds[0].end());
        std::memcpy(bytes.data() + 44, &tiles, 4);
        std::memcpy(bytes.data() + 48, &polys, 4);
        nav::sealCacheBytes(bytes);
        nav::MeshPtr mesh;
        std::string reason;
        uint64_t key;
        std::memcpy(&key, bytes.data() + 16, 8);
        EXPECT_EQ(nav::readCacheBytes(bytes, key, mesh, reason), nav::CacheResult::Rejected);
        EXPECT_EQ(reason, "bad tile limits") << tiles << " tiles of " << polys << " polygons";
    }
    replayAndMutate(seeds, 3000, [&](const std::string& s) {
        asBytes(data::fuzzNavCacheInput, std::string(1, (s.size() & 1) ? '\1' : '\0') + s);
    });
}

TEST(FileFuzz, PreferenceStoreFilesOpenOrAreRefusedNeverACrash) {
    const fs::path folder = fs::temp_directory_path() / ("vm-fuzz-prefs-seed-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "prefs.db").string();
    {
        auto store = PrefStore::open(path, nullptr);
        for (int i = 0; i < 40; ++i) store->setInt("gun" + std::to_string(i), i % 2);
        store->setFloat("flyAmount", 0.75f);
        store->setString("gunPref", "gun3");
    }
    const std::string seed = readAll(path);
    fs::remove_all(folder);
    ASSERT_GT(seed.size(), 4096u);
    EXPECT_EQ(asBytes(data::fuzzPrefStoreInput, seed), FuzzOutcome::Accepted);
    replayAndMutate({seed, std::string(), std::string(5000, 'x')}, 400,
                    [&](const std::string& s) { asBytes(data::fuzzPrefStoreInput, s); });
}

}  // namespace
}  // namespace vm
