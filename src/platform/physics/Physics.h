#pragma once
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"

namespace vm {

class Collider;

/// One ray hit: where, the surface normal, how far along the ray (metres), and which collider.
struct RayHit {
    Vec3 point;
    Vec3 normal;
    float distance = 0.f;
    Collider* collider = nullptr;
};

/// The physics world, a service of the engine. Ray queries see trigger volumes too.
class Physics : public Service {
public:
    static constexpr float kInfinity = 1e30f;

    /// Closest hit of a ray from `origin` along `direction` within `maxDistance` metres.
    bool raycast(Vec3 origin, Vec3 direction, RayHit& hit, float maxDistance = kInfinity,
                 LayerMask mask = LayerMask()) const;
    /// Every hit of the ray, nearest first.
    std::vector<RayHit> raycastAll(Vec3 origin, Vec3 direction, float maxDistance = kInfinity,
                                   LayerMask mask = LayerMask()) const;
    /// Closest hit on the segment from `from` to `to`.
    bool linecast(Vec3 from, Vec3 to, RayHit& hit, LayerMask mask = LayerMask()) const;
    /// Stops (or restores) collisions between two colliders.
    void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
    Vec3 gravity{0.f, -9.81f, 0.f};
};

}  // namespace vm
