/*
 * Provides vector, rotation, colour and layer-mask values with the inline arithmetic on them; the
 * longer quaternion routines are defined in Math.cpp. No state is shared, and operations return
 * new values except the compound assignments, which change their left operand. Normalizing and
 * measuring the angle between vectors fall back to a fixed result when a length is near zero.
 * Rotating a vector and inverting a rotation rely on unit quaternions and do not check for them.
 */
#pragma once
// Small value types for placement and physics: metres, degrees where a name says so, radians inside.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vm {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.f;
constexpr float kRad2Deg = 180.f / kPi;

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vec3& operator-=(Vec3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    // Exact comparison of each component, with no tolerance: results that differ by rounding are
    // unequal.
    constexpr bool operator==(const Vec3&) const = default;

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Saves the square root when only comparing lengths; the limit compared against must be
    // squared as well.
    constexpr float sqrLength() const { return x * x + y * y + z * z; }
    Vec3 normalized() const {
        float l = length();
        // A vector of 1e-5 or shorter gives zero, not a unit vector, so callers that need a
        // direction must test for it.
        return l > 1e-5f ? *this / l : Vec3{};
    }

    static constexpr Vec3 zero() { return {0, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 down() { return {0, -1, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static constexpr Vec3 back() { return {0, 0, -1}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
    static constexpr Vec3 left() { return {-1, 0, 0}; }
};

constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }
constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of operands sets the sign: cross(up, forward) is right, and cross(forward, up) is
// left.
constexpr Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
constexpr Vec3 scaled(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float distance(Vec3 a, Vec3 b) { return (a - b).length(); }
// t is not clamped, unlike in lerpf: t = 2 lands as far beyond b as b is from a.
constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
/// Angle between two directions in degrees, 0..180.
inline float angleDeg(Vec3 a, Vec3 b) {
    // One square root of the product stands in for two separate lengths.
    float d = std::sqrt(a.sqrLength() * b.sqrLength());
    if (d < 1e-12f) return 0.f;
    // Rounding can take the quotient slightly outside [-1, 1], where acos returns NaN.
    return std::acos(std::clamp(dot(a, b) / d, -1.f, 1.f)) * kRad2Deg;
}
/// Moves `from` towards `to` by at most `maxStep` metres.
inline Vec3 moveTowards(Vec3 from, Vec3 to, float maxStep) {
    Vec3 d = to - from;
    float l = d.length();
    // Returning `to` itself avoids overshooting and lets callers test for arrival with ==. The
    // second test keeps the division below away from zero when maxStep is negative.
    if (l <= maxStep || l < 1e-9f) return to;
    return from + d / l * maxStep;
}

/// Rotation as a unit quaternion. Y is up, Z forward, X right; Euler angles in degrees are applied
/// roll (z) first, then pitch (x), then yaw (y).
struct Quat {
    // The defaults form the identity rotation, so Quat{} means no turn.
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Quat&) const = default;

    static constexpr Quat identity() { return {}; }
    // The axis need not have unit length. Up with 90 degrees gives about (0, 0.707, 0, 0.707),
    // which turns +Z to +X.
    static Quat axisAngle(Vec3 axis, float degrees) {
        Vec3 a = axis.normalized();
        float h = degrees * kDeg2Rad * 0.5f, s = std::sin(h);
        return {a.x * s, a.y * s, a.z * s, std::cos(h)};
    }
    static Quat euler(float pitchDeg, float yawDeg, float rollDeg);
    static Quat euler(Vec3 deg) { return euler(deg.x, deg.y, deg.z); }
    /// Rotation that turns +Z to `forward` with `up` kept as close as possible.
    static Quat lookRotation(Vec3 forward, Vec3 up = Vec3::up());

    // The right operand is applied first: (a * b) * v equals a * (b * v) for unit quaternions.
    constexpr Quat operator*(Quat q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    // Gives the same result as q * v * inverse(q) with two cross products, for a unit quaternion
    // only.
    Vec3 operator*(Vec3 v) const {
        Vec3 u{x, y, z};
        Vec3 t = cross(u, v) * 2.f;
        return v + t * w + cross(u, t);
    }
    // The conjugate, which equals the inverse only at unit length.
    constexpr Quat inverse() const { return {-x, -y, -z, w}; }
    Quat normalized() const {
        float l = std::sqrt(x * x + y * y + z * z + w * w);
        // A quaternion too short to normalize becomes the identity.
        return l > 1e-9f ? Quat{x / l, y / l, z / l, w / l} : Quat{};
    }
    /// Euler angles in degrees, each in [0, 360).
    Vec3 eulerAngles() const;
};

inline float dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
/// Angle between two rotations in degrees.
inline float angleDeg(Quat a, Quat b) {
    // The absolute value treats q and -q as the same rotation, so the result stays within 0..180;
    // the cap at 1 keeps rounding from making acos return NaN.
    float d = std::min(std::fabs(dot(a, b)), 1.f);
    return 2.f * std::acos(d) * kRad2Deg;
}
Quat slerp(Quat a, Quat b, float t);
/// Turns `from` towards `to` by at most `maxDegrees`.
Quat rotateTowards(Quat from, Quat to, float maxDegrees);

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr bool operator==(const Color&) const = default;
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
};

inline float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
// With t clamped, the result does not run past either end.
inline float lerpf(float a, float b, float t) { return a + (b - a) * clamp01(t); }
inline float moveTowardsf(float from, float to, float maxStep) {
    // Covers from == to as well, so the sign chosen below always points at the target.
    if (std::fabs(to - from) <= maxStep) return to;
    return from + (to > from ? maxStep : -maxStep);
}
/// Shortest signed difference between two angles in degrees, in (-180, 180].
inline float deltaAngleDeg(float from, float to) {
    // fmod keeps the sign of the difference, so d lies in (-360, 360) and one correction is
    // enough. From 350 to 10 the difference is -340, which becomes 20; from 10 to 350 it is 340,
    // which becomes -20.
    float d = std::fmod(to - from, 360.f);
    if (d > 180.f) d -= 360.f;
    // The <= turns exactly -180 into 180, so a half turn has a single representation.
    if (d <= -180.f) d += 360.f;
    return d;
}

/// A set of layers (bit n = layer n). Default for queries: every layer but 2.
struct LayerMask {
    uint32_t bits = ~(1u << 2);
    constexpr LayerMask() = default;
    constexpr explicit LayerMask(uint32_t b) : bits(b) {}
    // The range test must come first, since shifting a 32-bit value by a negative count or by 32
    // or more is undefined.
    constexpr bool contains(int layer) const { return layer >= 0 && layer < 32 && (bits >> layer) & 1u; }
    static constexpr LayerMask everything() { return LayerMask(~0u); }
    // `layer` must be within 0..31; layer 3 gives bits 0b1000.
    static constexpr LayerMask only(int layer) { return LayerMask(1u << layer); }
    constexpr bool operator==(const LayerMask&) const = default;
};

}  // namespace vm
