// libFuzzer target: a session script is read (and, when accepted, played) or refused, never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/data/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vm::data::fuzzScriptInput(data, size);
    return 0;
}
