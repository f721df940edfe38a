#pragma once
// Fuzz entry points for the files a player's machine holds and the command reads, beside the content
// loader's (LoaderFuzz.h): session scripts, navigation mesh cache entries and preference store
// files. Each is shared by a libFuzzer target (tests/fuzz) and a replay test that every build runs.
// Bad input must be refused (or, for a damaged store, moved aside); anything that escapes, or a
// crash, is a fault.
#include <cstddef>
#include <cstdint>

#include "platform/data/LoaderFuzz.h"

namespace vm::data {

/// A session script: read against the fuzz content set and, when accepted, played for a few frames.
FuzzOutcome fuzzScriptInput(const uint8_t* data, size_t size);

/// A navigation mesh cache entry. When the first byte is odd the rest is sealed first (its size and
/// checksums made to match), so that the tile data itself is what gets tested.
FuzzOutcome fuzzNavCacheInput(const uint8_t* data, size_t size);

/// A preference store file: opened from a scratch folder, read, written and committed.
FuzzOutcome fuzzPrefStoreInput(const uint8_t* data, size_t size);

}  // namespace vm::data
