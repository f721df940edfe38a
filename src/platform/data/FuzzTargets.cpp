/*
 * Feeds raw bytes to the script reader, the navigation cache reader and the preference store, and
 * reports whether each input was accepted or rejected. The script and cache inputs stay in memory,
 * while the store input goes through a real file in a scratch folder that is removed afterwards.
 */
#include "platform/data/FuzzTargets.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/Log.h"
#include "platform/data/LoaderFuzz.h"
#include "platform/nav/NavCache.h"
#include "platform/prefs/PrefStore.h"

namespace vm::data {

FuzzOutcome fuzzScriptInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(size + 1);
    // The input moves up one byte behind this 'x', so the buffer is never empty, even for an input
    // of size 0.
    input[0] = 'x';
    if (size > 0) std::copy(data, data + size, input.begin() + 1);
    return fuzzLoaderInput(input.data(), input.size());
}

FuzzOutcome fuzzNavCacheInput(const uint8_t* data, size_t size) {
    if (size == 0) return FuzzOutcome::Rejected;
    std::vector<unsigned char> bytes(data + 1, data + size);
    // The first input byte is only a switch: 0x01 seals the rest, 0x02 leaves it as it came.
    if (data[0] & 1) nav::sealCacheBytes(bytes);
    // Any key: the key stored in the entry, so that the entry's own key never stops the reading early.
    uint64_t key = 0;
    // The key sits in bytes 16 to 23 of the entry. A shorter entry keeps key 0.
    if (bytes.size() >= 24) std::copy(bytes.begin() + 16, bytes.begin() + 24, reinterpret_cast<unsigned char*>(&key));
    nav::MeshPtr mesh;
    std::string reason;
    return nav::readCacheBytes(bytes, key, mesh, reason) == nav::CacheResult::Loaded ? FuzzOutcome::Accepted
                                                                                       : FuzzOutcome::Rejected;
}

namespace {

// A scratch folder of this process's own, emptied before every input.
const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vellomark-fuzz-prefs-" + std::to_string(::getpid()));
    return folder;
}

}  // namespace

FuzzOutcome fuzzPrefStoreInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const fs::path& folder = scratchFolder();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    const std::string path = (folder / "prefs.db").string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    Log log;
    bool usable = false;
    {
        // The store gets the address of the log, so the log is declared outside this block and
        // outlives it.
        auto store = PrefStore::open(path, &log);
        // Noted before the writes below, so the verdict is about the file as it was opened.
        usable = store->unusableReason().empty();
        // Each entry is read through all three getters whatever its type, to cover mismatched
        // reads too.
        for (const auto& [key, type, value] : store->entries()) {
            (void)store->getInt(key);
            (void)store->getFloat(key);
            (void)store->getString(key);
        }
        store->setInt("totalCoins", 500);
        store->setString("gunPref", "gun0");
        store->deleteKey("Forest");
        store->commit();
        store->deleteAll();
        // Left uncommitted on purpose of the test: the store closes with changes still pending.
        store->setFloat("flyAmount", 0.5f);
    }  // commits and closes
    fs::remove_all(folder, ec);
    return usable ? FuzzOutcome::Accepted : FuzzOutcome::Rejected;
}

}  // namespace vm::data
