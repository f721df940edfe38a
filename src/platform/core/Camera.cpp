/*
 * Describes the camera's fields to the type registry and finds the main camera by a fresh scan on
 * each call, so disabling one hands over to the next.
 */
#include "platform/core/Camera.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(Camera)
void Camera::describe(TypeBuilder<Camera>& t) {
    t.field("main", &Camera::main)
        .field("fieldOfView", &Camera::fieldOfView).positive(180)
        .field("nearClip", &Camera::nearClip).positive(1000)
        .field("farClip", &Camera::farClip).positive(1000000);
}

Camera* mainCamera(const Engine& engine) {
    for (Camera* c : engine.findAll<Camera>())
        if (c->main && c->isActiveAndEnabled()) return c;
    return nullptr;
}

}  // namespace vm
