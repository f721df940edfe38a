#pragma once
// A camera on a scene object. Nothing is drawn; the logic uses its placement (position and forward
// direction for view rays) and its field of view. The main camera is the first active and enabled
// camera marked main, in creation order.
#include "platform/core/Behaviour.h"

namespace vm {

class Engine;

class Camera : public Behaviour {
    VM_BEHAVIOUR(Camera, Behaviour)

public:
    /// Candidate for the main camera.
    bool main = true;
    float fieldOfView = 60.f;  // vertical, degrees
    float nearClip = 0.3f;     // metres
    float farClip = 1000.f;    // metres
};

/// The first active and enabled camera marked main, or null. Not kept across frames.
Camera* mainCamera(const Engine& engine);

}  // namespace vm
