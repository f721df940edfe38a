/*
 * Converts rotations between Euler angles, directions and quaternions, and blends between them.
 * Results are normalized so that rounding does not build up, and rotateTowards works by turning
 * its degree limit into a fraction for slerp.
 */
#include "platform/core/Math.h"

namespace vm {

Quat Quat::euler(float pitchDeg, float yawDeg, float rollDeg) {
    // yaw * pitch * roll: roll about Z is applied first, then pitch about X, then yaw about Y.
    return (axisAngle(Vec3::up(), yawDeg) * axisAngle(Vec3::right(), pitchDeg) *
            axisAngle(Vec3::forward(), rollDeg))
        .normalized();
}

Vec3 Quat::eulerAngles() const {
    // Inverse of euler(): R = Ry * Rx * Rz.
    float sinPitch = 2.f * (w * x - y * z);
    // Rounding can push the sine just past 1, where asin returns NaN.
    sinPitch = std::clamp(sinPitch, -1.f, 1.f);
    float pitch, yaw, roll;
    // Near straight up or down, yaw and roll turn about the same axis and only their combination
    // can be recovered. It all goes into yaw: euler(90, 30, 10) reads back as (90, 20, 0).
    if (std::fabs(sinPitch) > 0.9999f) {
        pitch = std::copysign(90.f, sinPitch);
        yaw = std::atan2(-2.f * (x * z - w * y), 1.f - 2.f * (y * y + z * z)) * kRad2Deg;
        roll = 0.f;
    } else {
        pitch = std::asin(sinPitch) * kRad2Deg;
        yaw = std::atan2(2.f * (x * z + w * y), 1.f - 2.f * (x * x + y * y)) * kRad2Deg;
        roll = std::atan2(2.f * (x * y + w * z), 1.f - 2.f * (x * x + z * z)) * kRad2Deg;
    }
    // Maps into [0, 360), so -30 becomes 330; values that would show as 360 after rounding become
    // 0.
    auto wrap = [](float a) {
        a = std::fmod(a, 360.f);
        if (a < 0) a += 360.f;
        if (a >= 359.9995f) a = 0.f;
        return a;
    };
    return {wrap(pitch), wrap(yaw), wrap(roll)};
}

Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = forward.normalized();
    if (f.sqrLength() < 1e-12f) return {};
    Vec3 r = cross(up, f);
    if (r.sqrLength() < 1e-10f) r = cross(Vec3::forward(), f);  // looking straight up or down
    // Reached when `up` and `forward` both lie along Z.
    if (r.sqrLength() < 1e-10f) r = Vec3::right();
    r = r.normalized();
    Vec3 u = cross(f, r);
    // Rotation matrix columns: r, u, f.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quat q;
    // Each branch divides by four times the largest usable component, which keeps s at about 2 or
    // more. A half turn about Y has trace -1 and takes the m11 branch, giving (0, 1, 0, 0).
    if (trace > 0.f) {
        float s = std::sqrt(trace + 1.f) * 2.f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.f + m00 - m11 - m22) * 2.f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.f + m11 - m00 - m22) * 2.f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.f + m22 - m00 - m11) * 2.f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

Quat slerp(Quat a, Quat b, float t) {
    t = clamp01(t);
    float d = dot(a, b);
    // q and -q are the same rotation; flipping one makes the blend take the shorter arc.
    if (d < 0.f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Nearly equal rotations make sin(th) close to zero, so blend linearly instead of dividing by
    // it.
    if (d > 0.9995f) {
        Quat r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
        return r.normalized();
    }
    float th = std::acos(d), s = std::sin(th);
    float wa = std::sin((1.f - t) * th) / s, wb = std::sin(t * th) / s;
    return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.normalized();
}

Quat rotateTowards(Quat from, Quat to, float maxDegrees) {
    float ang = angleDeg(from, to);
    // Also avoids dividing by zero below. For 90 degrees apart and a limit of 30, t is 1/3.
    if (ang < 1e-4f) return to;
    return slerp(from, to, std::min(1.f, maxDegrees / ang));
}

}  // namespace vm
