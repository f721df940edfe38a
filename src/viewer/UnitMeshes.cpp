/*
 * Builds the vertex and index lists of the unit shapes by plain arithmetic, with no state kept
 * from one call to the next. Each builder starts an empty mesh, appends vertices through vertex(),
 * which hands back their indices, and joins them with triangle(), directly or through quad(),
 * flat() and disc(). A vertex has to be appended before a triangle names it, as triangle() reads
 * its position and normal back out of the mesh. Since triangle() settles the winding from those
 * normals, builders may list corners either way round.
 */
#include "viewer/UnitMeshes.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "platform/core/Math.h"

namespace vm::viewer {

namespace {

constexpr float kTau = 2.f * float(std::numbers::pi);

// The index is taken before the insert, so it is the new vertex's own: with 14 floats stored it
// returns 2. The seven floats appended must stay in step with kFloatsPerVertex and with the
// offsets that position() and normal() read.
uint32_t vertex(MeshData& m, Vec3 p, Vec3 n, float side = 0.f) {
    const uint32_t i = uint32_t(m.vertexCount());
    m.vertices.insert(m.vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, side});
    return i;
}

/// Where the vertex lies, a capsule's halves pulled a unit apart (so its cylinder has an area).
Vec3 position(const MeshData& m, uint32_t i) {
    const float* v = &m.vertices[size_t(i) * MeshData::kFloatsPerVertex];
    // Only the tests in triangle() see this shift; the stored position stays as it was. A
    // capsule's two equator rings lie at the same points, so without it the quads between them
    // would have no area and be dropped: at y 0 with sides +1 and -1 they are tested at y 1 and y
    // -1.
    return {v[0], v[1] + v[6], v[2]};
}

Vec3 normal(const MeshData& m, uint32_t i) {
    const float* v = &m.vertices[size_t(i) * MeshData::kFloatsPerVertex + 3];
    return {v[0], v[1], v[2]};
}

/// A triangle turned so that its front faces the way its vertices' normals point (the turn the
/// renderer keeps). Triangles with no area (a cone's tip, a pole of the sphere) are left out.
void triangle(MeshData& m, uint32_t a, uint32_t b, uint32_t c) {
    const Vec3 pa = position(m, a), pb = position(m, b), pc = position(m, c);
    // The cross product is twice the triangle's area long, so the limit on its square drops areas
    // under about 0.0000005.
    const Vec3 face = cross(pb - pa, pc - pa);
    if (face.sqrLength() < 1e-12f) return;
    // For corners (0,0,0), (1,0,0), (0,1,0) the face points to +z; with three normals of -z the
    // dot product is -3, so b and c change places.
    if (dot(face, normal(m, a) + normal(m, b) + normal(m, c)) < 0.f) std::swap(b, c);
    m.indices.insert(m.indices.end(), {a, b, c});
}

// Each half is tested for area on its own, so a quad with two corners at a pole still yields its
// one real triangle.
void quad(MeshData& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {  // a b c d round the edge
    triangle(m, a, b, c);
    triangle(m, a, c, d);
}

/// A flat polygon (convex, its corners in order round the edge) with one normal.
void flat(MeshData& m, std::initializer_list<Vec3> corners, Vec3 n) {
    std::vector<uint32_t> ids;
    for (const Vec3& p : corners) ids.push_back(vertex(m, p, n));
    // A fan from the first corner: four corners give 0 1 2 and 0 2 3. This is why the polygon has
    // to be convex.
    for (size_t i = 2; i < ids.size(); ++i) triangle(m, ids[0], ids[i - 1], ids[i]);
}

/// A closed disc of radius 0.5 at height y facing `n` (up or down).
void disc(MeshData& m, float y, Vec3 n, int segments) {
    const uint32_t centre = vertex(m, {0, y, 0}, n);
    const uint32_t first = uint32_t(m.vertexCount());
    // Runs to `segments` inclusive: the last rim vertex repeats the first, so the loop below can
    // use s + 1 without wrapping round.
    for (int s = 0; s <= segments; ++s) {
        const float a = kTau * float(s) / float(segments);
        vertex(m, {0.5f * std::cos(a), y, 0.5f * std::sin(a)}, n);
    }
    for (int s = 0; s < segments; ++s) triangle(m, centre, first + uint32_t(s), first + uint32_t(s) + 1);
}

}  // namespace

MeshData boxMesh() {
    MeshData m;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // `u` must not be parallel to the normal, or the cross product below would be zero. The
        // top face takes x, giving w = (0, 0, -1); the four upright faces take y.
        const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 w = cross(n, u);
        const Vec3 c = n * 0.5f;
        flat(m, {c - u * 0.5f - w * 0.5f, c + u * 0.5f - w * 0.5f, c + u * 0.5f + w * 0.5f, c - u * 0.5f + w * 0.5f}, n);
    }
    return m;
}

MeshData sphereMesh(int rings, int segments, bool capsule) {
    MeshData m;
    const float pi = float(std::numbers::pi);
    std::vector<std::pair<float, float>> lats;  // latitude angle, side
    for (int r = 0; r <= rings; ++r) {
        const float lat = pi * 0.5f - pi * float(r) / float(rings);
        // rings / 2 is the equator only for an even count: with 8 rings, ring 4 lies at 90 - 180 *
        // 4 / 8 = 0 degrees.
        if (capsule && r == rings / 2) {
            lats.push_back({lat, 1.f});
            lats.push_back({lat, -1.f});
        } else {
            lats.push_back({lat, capsule ? (lat > 0 ? 1.f : -1.f) : 0.f});
        }
    }
    for (auto [lat, side] : lats)
        for (int s = 0; s <= segments; ++s) {
            const float lon = kTau * float(s) / float(segments);
            const Vec3 n{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
            vertex(m, n, n, side);
        }
    const uint32_t row = uint32_t(segments + 1);
    // Counted from `lats`, not `rings`, because a capsule has one row more.
    for (uint32_t r = 0; r + 1 < uint32_t(lats.size()); ++r)
        for (uint32_t s = 0; s < uint32_t(segments); ++s) {
            // Between a capsule's doubled equator rings this is its cylinder.
            const uint32_t a = r * row + s, b = a + row;
            quad(m, a, a + 1, b + 1, b);
        }
    return m;
}

MeshData cylinderMesh(int segments) {
    MeshData m;
    const uint32_t first = uint32_t(m.vertexCount());
    for (int s = 0; s <= segments; ++s) {
        const float a = kTau * float(s) / float(segments);
        const Vec3 n{std::cos(a), 0.f, std::sin(a)};
        vertex(m, {0.5f * n.x, 0.5f, 0.5f * n.z}, n);
        vertex(m, {0.5f * n.x, -0.5f, 0.5f * n.z}, n);
    }
    // Wall vertices alternate top and bottom, so column s starts at 2 * s and the next one at 2 *
    // s + 2. The discs add rims of their own, as their normals point along y.
    for (int s = 0; s < segments; ++s) {
        const uint32_t a = first + uint32_t(s) * 2;
        quad(m, a, a + 2, a + 3, a + 1);
    }
    disc(m, 0.5f, {0, 1, 0}, segments);
    disc(m, -0.5f, {0, -1, 0}, segments);
    return m;
}

MeshData coneMesh(int segments) {
    MeshData m;
    for (int s = 0; s < segments; ++s) {
        const float a0 = kTau * float(s) / float(segments), a1 = kTau * float(s + 1) / float(segments), am = (a0 + a1) * 0.5f;
        auto side = [](float a) { return Vec3{std::cos(a), 0.5f, std::sin(a)}.normalized(); };  // the slope of a 1-tall, 0.5-wide cone
        // The tip has no single normal, so each segment gets its own tip vertex, with the normal
        // of the segment's middle angle.
        const uint32_t tip = vertex(m, {0, 0.5f, 0}, side(am));
        const uint32_t b0 = vertex(m, {0.5f * std::cos(a0), -0.5f, 0.5f * std::sin(a0)}, side(a0));
        const uint32_t b1 = vertex(m, {0.5f * std::cos(a1), -0.5f, 0.5f * std::sin(a1)}, side(a1));
        triangle(m, tip, b0, b1);
    }
    disc(m, -0.5f, {0, -1, 0}, segments);
    return m;
}

MeshData wedgeMesh() {
    MeshData m;
    const Vec3 l{-0.5f, -0.5f, 0}, r{0.5f, -0.5f, 0}, t{0, 0.5f, 0};
    const Vec3 back{0, 0, -0.5f}, front{0, 0, 0.5f};
    flat(m, {l + back, r + back, r + front, l + front}, {0, -1, 0});
    // At right angles to the slopes: the left edge rises by (0.5, 1), and (-1, 0.5) times that is
    // -0.5 + 0.5 = 0.
    const Vec3 leftSlope = Vec3{-1.f, 0.5f, 0}.normalized(), rightSlope = Vec3{1.f, 0.5f, 0}.normalized();
    flat(m, {l + back, t + back, t + front, l + front}, leftSlope);
    flat(m, {r + back, r + front, t + front, t + back}, rightSlope);
    flat(m, {l + back, r + back, t + back}, {0, 0, -1});
    flat(m, {l + front, t + front, r + front}, {0, 0, 1});
    return m;
}

MeshData domeMesh(int rings, int segments) {
    MeshData m;
    const float pi = float(std::numbers::pi);
    // The second pass repeats the points with normals turned inward, and triangle() then winds its
    // triangles to face inside. `first` skips the earlier pass: with 4 rings and 8 segments it is
    // 5 * 9 = 45.
    for (float facing : {1.f, -1.f}) {  // outside, then inside
        const uint32_t first = uint32_t(m.vertexCount());
        for (int r = 0; r <= rings; ++r) {
            const float lat = pi * 0.5f * float(r) / float(rings);  // 0 at the rim, up to the top
            for (int s = 0; s <= segments; ++s) {
                const float lon = kTau * float(s) / float(segments);
                const Vec3 p{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
                vertex(m, p, p * facing);
            }
        }
        const uint32_t row = uint32_t(segments + 1);
        for (uint32_t r = 0; r < uint32_t(rings); ++r)
            for (uint32_t s = 0; s < uint32_t(segments); ++s) {
                const uint32_t a = first + r * row + s, b = a + row;
                quad(m, a, a + 1, b + 1, b);
            }
    }
    return m;
}

}  // namespace vm::viewer
