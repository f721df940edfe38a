#include "platform/kit/npc/PlayerRig.h"

#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/kit/CameraController.h"

namespace vm {

CameraController* mainCameraController(const Engine& engine) {
    // The main camera is the first active, enabled camera marked main in creation order; the first
    // active camera is the first candidate, and usually the answer.
    Camera* first = engine.findFirst<Camera>();
    if (first && first->main && first->isActiveAndEnabled()) return first->object().get<CameraController>();
    return CameraController::ofMainCamera(engine);
}

}  // namespace vm
