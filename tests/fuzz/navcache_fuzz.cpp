// libFuzzer target: a navigation mesh cache entry loads or is rejected, never a crash (the first byte
// chooses whether the rest is sealed, so that the tile data itself gets tested).
#include <cstddef>
#include <cstdint>

#include "platform/data/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vm::data::fuzzNavCacheInput(data, size);
    return 0;
}
