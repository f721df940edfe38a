#pragma once
// The loader's fuzz entry point, shared by the libFuzzer target (tests/fuzz) and the replay test
// that every build runs. The first byte says which file the rest stands for; the other files come
// from a small fixed content set:
//   's' a scene file, 'r' a resources file, 'a' the assets, 'b' the build order, 'x' a session script,
//   'l' one object description repeated into a large scene (up to one object past the limit)
//   (any other byte: that byte modulo 6, in this order).
// Input the loader accepts is then installed and played for a few frames: every template copied at
// the top, under every root and (refused) into its own subtree. Bad input must end in a DataError;
// anything else that escapes, or a crash, is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vm::data {

enum class FuzzOutcome { Rejected, Accepted };

FuzzOutcome fuzzLoaderInput(const uint8_t* data, size_t size);

/// The fixed content set as fuzz inputs (each with its kind byte), to seed a corpus.
std::vector<std::string> fuzzSeedInputs();

}  // namespace vm::data
