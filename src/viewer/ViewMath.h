#pragma once
// Column-major 4x4 matrices for the viewer's cameras and instances (OpenGL's layout), and the
// projection of world points to window pixels that drawing, picking and the tests share.
#include <array>
#include <optional>

#include "platform/core/Math.h"

namespace vm::viewer {

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
    float& at(int row, int col) { return m[size_t(col * 4 + row)]; }
    float at(int row, int col) const { return m[size_t(col * 4 + row)]; }
    Mat4 operator*(const Mat4& o) const;
    /// Transforms (x, y, z, w).
    std::array<float, 4> apply(float x, float y, float z, float w) const;

    /// Placement: rotation, then scale per axis before it, then translation.
    static Mat4 trs(Vec3 t, Quat r, Vec3 s);
    static Mat4 perspective(float fovYDegrees, float aspect, float nearClip, float farClip);
};

/// A camera as the viewer draws with it: where it is, which way it looks, its lens, and the window.
struct ViewCamera {
    Vec3 position{};
    Quat rotation{};
    float fieldOfView = 60.f;  // vertical, degrees
    float nearClip = 0.1f, farClip = 1000.f;
    int width = 1280, height = 720;  // window pixels

    Vec3 forward() const { return rotation * Vec3::forward(); }
    Vec3 right() const { return rotation * Vec3::right(); }
    Vec3 up() const { return rotation * Vec3::up(); }
    /// World to view: x right, y up, looking down -z (the game's frame is left-handed).
    Mat4 view() const;
    Mat4 projection() const;
    Mat4 viewProjection() const { return projection() * view(); }
    /// Window pixel (x right, y down from the top left) of a world point; none behind the camera.
    std::optional<Vec2> project(Vec3 world) const;
    /// The ray through a window pixel: origin and unit direction.
    void ray(Vec2 pixel, Vec3& origin, Vec3& direction) const;
};

}  // namespace vm::viewer
