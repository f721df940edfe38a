// libFuzzer target: a key map file is read or refused with one clear error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/data/DataError.h"
#include "viewer/KeyMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vm::viewer::KeyMap::parse(std::string(reinterpret_cast<const char*>(data), size), "keymap.json");
    } catch (const vm::data::DataError&) {
    }
    return 0;
}
