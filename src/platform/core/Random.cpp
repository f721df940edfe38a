/*
 * Produces a repeatable stream of numbers from one 64-bit seed. The seed is spread over four state
 * words, next() advances them, and every other draw is built on next(), so the order of calls
 * decides who gets which number. Rejection loops use a varying number of draws.
 */
#include "platform/core/Random.h"

#include <cmath>

namespace vm {

namespace {
uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
}  // namespace

void Random::reseed(uint64_t seed) {
    seed_ = seed;
    uint64_t x = seed;
    uint64_t a = splitmix(x), b = splitmix(x);
    s_[0] = uint32_t(a);
    s_[1] = uint32_t(a >> 32);
    s_[2] = uint32_t(b);
    s_[3] = uint32_t(b >> 32);
    // The step in next() only shifts, rotates and xors, so an all-zero state would return zero for
    // ever.
    if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
}

uint32_t Random::next() {
    uint32_t result = rotl(s_[1] * 5, 7) * 9;
    uint32_t t = s_[1] << 9;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 11);
    return result;
}

float Random::value() {
    // 24 random bits over 2^24 - 1 steps: 0 and 1 are both reachable.
    return float(next() >> 8) / float((1u << 24) - 1);
}

int Random::range(int lo, int hi) {
    if (hi <= lo) return lo;
    // Widened first because hi - lo can overflow int: -2000000000 to 2000000000 spans 4000000000.
    uint64_t span = uint64_t(int64_t(hi) - int64_t(lo));
    // Lemire's multiply-shift with rejection: no modulo bias.
    uint64_t m = uint64_t(next()) * span;
    uint32_t low = uint32_t(m);
    if (low < span) {
        // Equals 2^32 mod span, for example 4 for a span of 6; redrawing when low falls below it
        // leaves every result equally likely.
        uint32_t threshold = uint32_t(-uint32_t(span)) % uint32_t(span);
        while (low < threshold) {
            m = uint64_t(next()) * span;
            low = uint32_t(m);
        }
    }
    return int(int64_t(lo) + int64_t(m >> 32));
}

Vec3 Random::insideUnitSphere() {
    for (;;) {
        Vec3 p{range(-1.f, 1.f), range(-1.f, 1.f), range(-1.f, 1.f)};
        if (p.sqrLength() <= 1.f) return p;
    }
}

Vec3 Random::onUnitSphere() {
    for (;;) {
        Vec3 p = insideUnitSphere();
        if (p.sqrLength() > 1e-6f) return p.normalized();
    }
}

Vec2 Random::insideUnitCircle() {
    for (;;) {
        Vec2 p{range(-1.f, 1.f), range(-1.f, 1.f)};
        if (p.x * p.x + p.y * p.y <= 1.f) return p;
    }
}

}  // namespace vm
