#pragma once
// A small fixed-seed generator for tests that scatter things: the same numbers on every machine.
#include <cstdint>

namespace vm::testing {

struct Lcg {
    uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
    float range(float lo, float hi) { return lo + (hi - lo) * next(); }
};

}  // namespace vm::testing
