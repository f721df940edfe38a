// libFuzzer target: the content and script loader must reject bad input with a DataError and never crash.
#include <cstddef>
#include <cstdint>

#include "platform/data/LoaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vm::data::fuzzLoaderInput(data, size);
    return 0;
}
