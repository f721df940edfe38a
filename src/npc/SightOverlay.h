#pragma once
// What an NPC's sight overlay shows, as plain data for whatever draws it (an editor view, a picture
// of a session): spheres and lines in world space.
#include <vector>

#include "platform/core/Math.h"

namespace vm {

struct SightOverlay {
    struct Sphere {
        Vec3 center;
        float radius = 0.2f;  // metres
        Color color;
    };
    struct Line {
        Vec3 from, to;
        Color color;
    };
    std::vector<Sphere> spheres;
    std::vector<Line> lines;

    static constexpr Color kYellow{1.f, 0.92f, 0.016f, 1.f};
    static constexpr Color kBlue{0.f, 0.f, 1.f, 1.f};

    bool empty() const { return spheres.empty() && lines.empty(); }
};

}  // namespace vm
