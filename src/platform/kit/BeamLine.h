#pragma once
// A line component: a polyline through world points, drawn while the behaviour is enabled. Weapons
// use it for beams (the spawn gun's flash from the muzzle to the hit point); scenes usually keep it
// disabled until something switches it on.
#include <cstddef>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class BeamLine : public Behaviour {
    VM_BEHAVIOUR(BeamLine, Behaviour)

public:
    /// The line's points in world space (metres); two by default, from point 0 to point 1.
    std::vector<Vec3> points{Vec3{}, Vec3{}};
    /// Drawn width (metres).
    float width = 0.05f;

    size_t pointCount() const { return points.size(); }
    /// Resizes the point list; new points are at the origin.
    void setPointCount(size_t count) { points.resize(count); }
    /// Sets point `index` (world, metres); an index past the end is ignored.
    void setPosition(size_t index, Vec3 point) {
        if (index < points.size()) points[index] = point;
    }
    /// Point `index` (world, metres); the origin for an index past the end.
    Vec3 position(size_t index) const { return index < points.size() ? points[index] : Vec3{}; }
};

}  // namespace vm
