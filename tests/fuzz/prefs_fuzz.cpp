// libFuzzer target: a preference store file opens, is moved aside as damaged or is refused untouched,
// never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/data/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vm::data::fuzzPrefStoreInput(data, size);
    return 0;
}
