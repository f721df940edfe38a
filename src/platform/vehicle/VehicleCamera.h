#pragma once
// The camera that follows a car: it stays `distance` metres behind and `height` above its target,
// easing towards that point, and looks at a point `lookHeight` above the target.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class VehicleCamera : public Behaviour {
    VM_BEHAVIOUR(VehicleCamera, Behaviour)

public:
    /// The object followed (the car); nothing moves without one.
    Ref<SceneObject> target;
    float distance = 6.f;
    float height = 2.5f;
    float lookHeight = 1.f;
    /// How fast the camera closes in on its place (share per second; 0 jumps there).
    float followSpeed = 5.f;

    /// Follows `node`'s object from now on, jumping straight to its place.
    void setTarget(Placement& node);

    void onEnabled() override;
    void onFrame() override;

private:
    void follow(float share);
};

}  // namespace vm
