/*
 * Answers ray entry and shape distance by plain arithmetic, with no state kept between calls.
 * placeShape turns a size, a centre and a rotation into a WorldShape, and rayEnter and separation
 * then choose a formula by its kind. A sphere is handled as a point and a capsule as a segment,
 * both thickened by a radius, so their distances come from point and segment helpers; two boxes
 * use separating axes instead.
 */
#include "platform/physics/Geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vm::physics {

namespace {

// Compared with squared lengths, so a segment shorter than about 0.03 mm counts as a point.
constexpr float kEps = 1e-9f;

Vec3 segA(const WorldShape& s) { return s.center - s.axis[1] * s.halfSegment; }
Vec3 segB(const WorldShape& s) { return s.center + s.axis[1] * s.halfSegment; }

// Projects p onto the line and clamps to the ends. A segment of no length takes t = 0, which
// avoids dividing by zero and measures to a.
float pointSegmentDist2(Vec3 p, Vec3 a, Vec3 b) {
    Vec3 ab = b - a;
    float len2 = ab.sqrLength();
    float t = len2 > kEps ? std::clamp(dot(p - a, ab) / len2, 0.f, 1.f) : 0.f;
    return (a + ab * t - p).sqrLength();
}

/// Squared distance between segments p1-q1 and p2-q2 (closest points of two segments).
float segmentSegmentDist2(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2) {
    Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    float a = d1.sqrLength(), e = d2.sqrLength(), f = dot(d2, r);
    float s, t;
    if (a <= kEps && e <= kEps) return r.sqrLength();
    if (a <= kEps) {
        s = 0.f;
        t = std::clamp(f / e, 0.f, 1.f);
    } else {
        float c = dot(d1, r);
        if (e <= kEps) {
            t = 0.f;
            s = std::clamp(-c / a, 0.f, 1.f);
        } else {
            float b = dot(d1, d2), denom = a * e - b * b;
            // For parallel segments denom is near zero and many pairs are equally close, so s
            // starts at 0 and the steps below settle t.
            s = denom > kEps ? std::clamp((b * f - c * e) / denom, 0.f, 1.f) : 0.f;
            t = (b * s + f) / e;
            // When t leaves the second segment it is pinned to that end and s is solved again for
            // it. From (0,0,0)-(2,0,0) to (1,0,1)-(1,0,3), t comes out as -0.5, becomes 0, s is
            // 0.5 and the squared distance is 1.
            if (t < 0.f) {
                t = 0.f;
                s = std::clamp(-c / a, 0.f, 1.f);
            } else if (t > 1.f) {
                t = 1.f;
                s = std::clamp((b - c) / a, 0.f, 1.f);
            }
        }
    }
    return (p1 + d1 * s - (p2 + d2 * t)).sqrLength();
}

// Sums only the overshoot beyond each face, so a point inside gives 0, not a depth. Half extents
// of 1 and an offset of (2, 3, 0) overshoot by 1 and 2, giving the square root of 5.
float pointBoxDist(Vec3 p, const WorldShape& box) {
    Vec3 d = p - box.center;
    float sum = 0.f;
    const float* he = &box.half.x;
    for (int i = 0; i < 3; ++i) {
        float excess = std::fabs(dot(d, box.axis[i])) - he[i];
        if (excess > 0.f) sum += excess * excess;
    }
    return std::sqrt(sum);
}

/// Smallest distance from a segment to a box: the distance is convex along the segment, so a
/// golden-section search finds its minimum (to a few micrometres on a two-metre segment).
float segmentBoxDist(Vec3 a, Vec3 b, const WorldShape& box) {
    constexpr float kInvPhi = 0.61803398875f;
    Vec3 ab = b - a;
    float lo = 0.f, hi = 1.f;
    float x1 = hi - kInvPhi * (hi - lo), x2 = lo + kInvPhi * (hi - lo);
    float f1 = pointBoxDist(a + ab * x1, box), f2 = pointBoxDist(a + ab * x2, box);
    // Each round keeps 0.618 of the interval and reuses one of the two probes, so it costs one new
    // distance. Two zero probes mean the segment already touches the box, and the search can stop.
    for (int i = 0; i < 28 && (f1 > 0.f || f2 > 0.f); ++i) {
        if (f1 <= f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - kInvPhi * (hi - lo);
            f1 = pointBoxDist(a + ab * x1, box);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + kInvPhi * (hi - lo);
            f2 = pointBoxDist(a + ab * x2, box);
        }
    }
    // The probes lie strictly between the ends, so the ends are measured separately for a minimum
    // that sits on one of them.
    return std::min({f1, f2, pointBoxDist(a, box), pointBoxDist(b, box)});
}

/// Largest separation of two boxes along the fifteen separating axes: positive only when they
/// are apart (and then at most their true distance).
float boxBoxSeparation(const WorldShape& a, const WorldShape& b) {
    float R[3][3], absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = dot(a.axis[i], b.axis[j]);
            // The small addition widens the projected boxes, so rounding on nearly parallel axes
            // cannot report a gap that is not there.
            absR[i][j] = std::fabs(R[i][j]) + 1e-6f;
        }
    Vec3 tw = b.center - a.center;
    float T[3] = {dot(tw, a.axis[0]), dot(tw, a.axis[1]), dot(tw, a.axis[2])};
    const float* ea = &a.half.x;
    const float* eb = &b.half.x;
    // The largest gap over all axes wins. Axis-aligned boxes with half extents 1 and centres (3,
    // 3, 0) apart give 3 - 2 = 1, below the true distance of about 1.41.
    float sep = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
        float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        sep = std::max(sep, std::fabs(T[i]) - (ea[i] + rb));
    }
    for (int j = 0; j < 3; ++j) {
        float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        float t = T[0] * R[0][j] + T[1] * R[1][j] + T[2] * R[2][j];
        sep = std::max(sep, std::fabs(t) - (ra + eb[j]));
    }
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            float len = std::sqrt(std::max(0.f, 1.f - R[i][j] * R[i][j]));  // |a_i x b_j|
            if (len < 1e-4f) continue;                                      // parallel edges
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            float t = std::fabs(T[i2] * R[i1][j] - T[i1] * R[i2][j]);
            // The cross product of two edges is not unit length, so the gap is divided by its
            // length to get metres.
            sep = std::max(sep, (t - (ra + rb)) / len);
        }
    }
    return sep;
}

/// Entry into a sphere, from the line's closest approach to the centre (no cancellation of large
/// squares, so grazing rays far away stay exact).
bool raySphere(Vec3 c, float r, Vec3 o, Vec3 d, float& t) {
    Vec3 m = o - c;
    // With d of unit length, -b is the distance along the ray to its closest approach to c.
    float b = dot(m, d);
    if (m.sqrLength() <= r * r || b > 0.f) return false;  // inside, or outside and heading away
    float h2 = (m - d * b).sqrLength();                   // squared distance of the line from c
    if (h2 > r * r) return false;
    t = -b - std::sqrt(r * r - h2);
    return true;
}

}  // namespace

// Sizes are copied as they are, so the node's scale must already be in them, as shapeSize leaves
// it.
WorldShape placeShape(const ShapeSize& size, Vec3 center, Quat rotation) {
    WorldShape s;
    s.kind = size.kind;
    s.center = center;
    s.axis[0] = rotation * Vec3::right();
    s.axis[1] = rotation * Vec3::up();
    s.axis[2] = rotation * Vec3::forward();
    s.half = size.halfExtents;
    s.radius = size.radius;
    s.halfSegment = size.halfSegment;
    return s;
}

// Read t and normal only after a true result, since a hit beyond maxT can overwrite them before
// false is returned.
bool rayEnter(const WorldShape& s, Vec3 o, Vec3 d, float maxT, float& t, Vec3& normal) {
    switch (s.kind) {
        case ColliderShape::Sphere: {
            if (!raySphere(s.center, s.radius, o, d, t) || t > maxT) return false;
            normal = (o + d * t - s.center) / s.radius;
            return true;
        }
        case ColliderShape::Capsule: {
            Vec3 pa = segA(s), pb = segB(s);
            float r = s.radius;
            // Starts inside must be refused here: from between the caps, a ray could otherwise hit
            // a cap sphere's surface within the capsule.
            if (pointSegmentDist2(o, pa, pb) <= r * r) return false;
            float best = std::numeric_limits<float>::infinity();
            float len = 2.f * s.halfSegment;
            if (len > 1e-6f) {  // the side: an infinite cylinder, kept between the cap centres
                Vec3 a = s.axis[1], oa = o - pa;
                float da = dot(d, a), oaa = dot(oa, a);
                Vec3 dp = d - a * da, mp = oa - a * oaa;  // across the axis
                float A = dp.sqrLength();
                // A is the squared sine of the angle between ray and axis. A ray along the axis
                // can enter only through a cap, so the side is skipped.
                if (A > 1e-12f) {
                    float t0 = -dot(mp, dp) / A;               // closest approach to the axis
                    float h2 = (mp + dp * t0).sqrLength();
                    if (h2 <= r * r) {
                        // Dividing by A turns a distance across the axis into one along the ray:
                        // at 45 degrees A is 0.5, so a central hit with radius 1 lies 1.41 before
                        // the closest approach.
                        float tt = t0 - std::sqrt((r * r - h2) / A);
                        float y = oaa + tt * da;
                        if (tt > 0.f && y > 0.f && y < len) {
                            best = tt;
                            normal = (oa + d * tt - a * y) / r;
                        }
                    }
                }
            }
            for (Vec3 cap : {pa, pb}) {
                float tc;
                if (raySphere(cap, r, o, d, tc) && tc < best) {
                    best = tc;
                    normal = (o + d * tc - cap) / r;
                }
            }
            if (best > maxT) return false;
            t = best;
            return true;
        }
        case ColliderShape::Box: {
            Vec3 m = o - s.center;
            const float* he = &s.half.x;
            float tmin = -std::numeric_limits<float>::infinity(), tmax = std::numeric_limits<float>::infinity();
            int face = -1;
            float faceSign = 1.f;
            bool inside = true;
            // Cuts the ray to the stretch between each pair of faces; the last entry is the hit.
            // For half extents of 1 and a centre 5 ahead, the stretch is 4 to 6, so t is 4 and the
            // normal points back along the ray.
            for (int i = 0; i < 3; ++i) {
                float oi = dot(m, s.axis[i]), di = dot(d, s.axis[i]);
                if (std::fabs(oi) >= he[i]) inside = false;
                // A ray parallel to these faces either misses the box altogether or is not limited
                // by them.
                if (std::fabs(di) < 1e-12f) {
                    if (std::fabs(oi) > he[i]) return false;
                    continue;
                }
                float t1 = (-he[i] - oi) / di, t2 = (he[i] - oi) / di;
                float nearT = std::min(t1, t2), farT = std::max(t1, t2);
                if (nearT > tmin) {
                    tmin = nearT;
                    face = i;
                    faceSign = di > 0.f ? -1.f : 1.f;
                }
                tmax = std::min(tmax, farT);
            }
            if (inside || face < 0 || tmin > tmax || tmin <= 0.f || tmin > maxT) return false;
            t = tmin;
            normal = s.axis[face] * faceSign;
            return true;
        }
    }
    return false;
}

float separation(const WorldShape& a, const WorldShape& b) {
    // Order the pair so that a's kind is not above b's: Box < Sphere < Capsule.
    if (int(a.kind) > int(b.kind)) return separation(b, a);
    // The cases rely on the declaration order of ColliderShape: after the swap b's kind is never
    // below a's, so a sphere meets only a sphere or a capsule here.
    switch (a.kind) {
        case ColliderShape::Box:
            switch (b.kind) {
                case ColliderShape::Box: return boxBoxSeparation(a, b);
                // The box distance is 0 for a centre inside, so the result stops at minus the
                // radius and does not measure how deep the overlap is.
                case ColliderShape::Sphere: return pointBoxDist(b.center, a) - b.radius;
                case ColliderShape::Capsule: return segmentBoxDist(segA(b), segB(b), a) - b.radius;
            }
            break;
        case ColliderShape::Sphere:
            if (b.kind == ColliderShape::Sphere) return distance(a.center, b.center) - a.radius - b.radius;
            return std::sqrt(pointSegmentDist2(a.center, segA(b), segB(b))) - a.radius - b.radius;
        case ColliderShape::Capsule:
            return std::sqrt(segmentSegmentDist2(segA(a), segB(a), segA(b), segB(b))) - a.radius - b.radius;
    }
    return 0.f;
}

}  // namespace vm::physics
