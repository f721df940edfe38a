#include "platform/kit/LookController.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/InputController.h"

namespace vm {

VM_REGISTER(LookController)
void LookController::describe(TypeBuilder<LookController>& t) {
    t.field("sensitivity", &LookController::sensitivity)
        .field("sensitivityAmt", &LookController::sensitivityAmt)
        .field("minimumPitch", &LookController::minimumPitch)
        .field("maximumPitch", &LookController::maximumPitch)
        .field("playerObj", &LookController::playerObj)
        .field("inputController", &LookController::inputController)
        .method("ResetSensitivity", &LookController::ResetSensitivity);
}

void LookController::onFirstFrame() {
    if (!inputController && playerObj) inputController = playerObj->getInChild<InputController>(true);
    yaw_ = (playerObj ? playerObj->node() : node()).eulerAngles().y;
    float p = node().eulerAngles().x;
    pitch_ = p > 180.f ? p - 360.f : p;
}

void LookController::setAngles(float yawDegrees, float pitchDegrees) {
    yaw_ = yawDegrees;
    pitch_ = std::clamp(pitchDegrees, minimumPitch, maximumPitch);
    if (playerObj) playerObj->node().setRotation(Quat::euler(0.f, yaw_, 0.f));
}

void LookController::onFrame() {
    InputController* in = inputController.get();
    if (!in) return;
    in->poll();
    const float dt = engine().deltaTime();
    yaw_ += in->lookX * sensitivityAmt * kDegreesPerSecond * dt;
    pitch_ = std::clamp(pitch_ - in->lookY * sensitivityAmt * kDegreesPerSecond * dt, minimumPitch, maximumPitch);
    if (playerObj) {
        playerObj->node().setRotation(Quat::euler(0.f, yaw_, 0.f));
        node().setRotation(Quat::euler(pitch_, yaw_, 0.f));
    } else {
        node().setRotation(Quat::euler(pitch_, yaw_, 0.f));
    }
}

}  // namespace vm
