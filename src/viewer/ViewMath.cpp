/*
 * Builds the matrices that take world points to clip space, and converts between world points and
 * window pixels. Vectors are columns, so the right-hand matrix of a product acts first. project()
 * and ray() share the lens and window size, which keeps picking in line with the picture.
 */
#include "viewer/ViewMath.h"

#include <cmath>
#include <numbers>

namespace vm::viewer {

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float s = 0.f;
            for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, col);
            r.at(row, col) = s;
        }
    return r;
}

std::array<float, 4> Mat4::apply(float x, float y, float z, float w) const {
    std::array<float, 4> out{};
    for (int row = 0; row < 4; ++row) out[size_t(row)] = at(row, 0) * x + at(row, 1) * y + at(row, 2) * z + at(row, 3) * w;
    return out;
}

Mat4 Mat4::trs(Vec3 t, Quat r, Vec3 s) {
    // Each column is a rotated unit axis times its scale, so scaling follows the object's own
    // axes.
    const Vec3 ax = r * Vec3{1, 0, 0}, ay = r * Vec3{0, 1, 0}, az = r * Vec3{0, 0, 1};
    Mat4 m;
    m.at(0, 0) = ax.x * s.x, m.at(1, 0) = ax.y * s.x, m.at(2, 0) = ax.z * s.x;
    m.at(0, 1) = ay.x * s.y, m.at(1, 1) = ay.y * s.y, m.at(2, 1) = ay.z * s.y;
    m.at(0, 2) = az.x * s.z, m.at(1, 2) = az.y * s.z, m.at(2, 2) = az.z * s.z;
    m.at(0, 3) = t.x, m.at(1, 3) = t.y, m.at(2, 3) = t.z;
    return m;
}

Mat4 Mat4::perspective(float fovYDegrees, float aspect, float n, float f) {
    // Dividing by 360 halves the angle as it converts to radians: 90 degrees gives t = 1.
    const float t = 1.f / std::tan(fovYDegrees * float(std::numbers::pi) / 360.f);
    Mat4 m;
    m.m.fill(0.f);
    m.at(0, 0) = t / aspect;
    m.at(1, 1) = t;
    // Maps the near plane to depth -1 and the far plane to 1, so n and f must differ.
    m.at(2, 2) = (f + n) / (n - f);
    m.at(2, 3) = 2.f * f * n / (n - f);
    m.at(3, 2) = -1.f;
    return m;
}

Mat4 ViewCamera::view() const {
    const Vec3 r = right(), u = up(), f = forward();
    Mat4 m;
    m.at(0, 0) = r.x, m.at(0, 1) = r.y, m.at(0, 2) = r.z, m.at(0, 3) = -dot(r, position);
    m.at(1, 0) = u.x, m.at(1, 1) = u.y, m.at(1, 2) = u.z, m.at(1, 3) = -dot(u, position);
    // Forward is negated: a point 5 ahead gets z = -5.
    m.at(2, 0) = -f.x, m.at(2, 1) = -f.y, m.at(2, 2) = -f.z, m.at(2, 3) = dot(f, position);
    return m;
}

Mat4 ViewCamera::projection() const {
    return Mat4::perspective(fieldOfView, float(width) / float(std::max(height, 1)), nearClip, farClip);
}

std::optional<Vec2> ViewCamera::project(Vec3 p) const {
    const auto c = viewProjection().apply(p.x, p.y, p.z, 1.f);
    // c[3] is the distance ahead of the camera; dividing by a negative one would mirror points
    // from behind into the picture.
    if (c[3] <= 1e-6f) return std::nullopt;
    const float nx = c[0] / c[3], ny = c[1] / c[3];
    return Vec2{(nx * 0.5f + 0.5f) * float(width), (0.5f - ny * 0.5f) * float(height)};
}

void ViewCamera::ray(Vec2 pixel, Vec3& origin, Vec3& direction) const {
    const float t = std::tan(fieldOfView * float(std::numbers::pi) / 360.f);
    const float aspect = float(width) / float(std::max(height, 1));
    // The reverse of project(): the middle pixel gives (0, 0), the top left corner (-1, 1).
    const float nx = (pixel.x / float(width)) * 2.f - 1.f, ny = 1.f - (pixel.y / float(height)) * 2.f;
    origin = position;
    direction = (forward() + right() * (nx * t * aspect) + up() * (ny * t)).normalized();
}

}  // namespace vm::viewer
