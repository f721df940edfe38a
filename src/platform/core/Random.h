#pragma once
#include <cstdint>

#include "platform/core/Math.h"

namespace vm {

/// The one seeded random generator of a run (xoshiro128**, seeded through splitmix64), so a seed
/// gives the same numbers on every machine.
class Random {
public:
    explicit Random(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed);
    uint64_t seed() const { return seed_; }

    uint32_t next();
    /// Uniform float in [0, 1], both ends included.
    float value();
    /// Uniform float in [lo, hi], both ends included.
    float range(float lo, float hi) { return lo + (hi - lo) * value(); }
    /// Uniform int in [lo, hi): the upper end is excluded; returns lo when hi <= lo.
    int range(int lo, int hi);
    /// A point inside the unit sphere / on the unit sphere / inside the unit circle.
    Vec3 insideUnitSphere();
    Vec3 onUnitSphere();
    Vec2 insideUnitCircle();

private:
    uint64_t seed_ = 1;
    uint32_t s_[4]{};
};

}  // namespace vm
