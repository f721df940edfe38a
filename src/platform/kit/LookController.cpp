#include "platform/kit/LookController.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/data/SessionScript.h"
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

void LookController::followScriptAim() {
    const data::ScriptAim* aim = engine().service<data::ScriptAim>();
    if (!aim || aim->frame == aimFrame_) return;
    aimFrame_ = aim->frame;
    const std::optional<Vec3> at = aim->worldPoint();
    if (!at) return;
    const Vec3 d = *at - node().position();
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    if (flat < 1e-4f && std::fabs(d.y) < 1e-4f) return;
    setAngles(std::atan2(d.x, d.z) * kRad2Deg, -std::atan2(d.y, flat) * kRad2Deg);
    node().setRotation(Quat::euler(pitch_, yaw_, 0.f));
}

void LookController::onFrame() {
    followScriptAim();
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
