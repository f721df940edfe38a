/*
 * Holds a view's yaw and pitch as plain angles and writes them out as rotations. Each frame first
 * adopts a yaw that something else gave the player, then a new script aim, then adds the look
 * input, wraps the yaw and applies both angles. The last applied yaw is kept, because its gap to
 * the player's actual yaw is how an outside turn is noticed.
 */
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
    t.field("sensitivity", &LookController::sensitivity).range(0, 100)
        .field("sensitivityAmt", &LookController::sensitivityAmt).range(0, 100)
        .field("minimumPitch", &LookController::minimumPitch).range(-90, 90)
        .field("maximumPitch", &LookController::maximumPitch).range(-90, 90)
        .field("playerObj", &LookController::playerObj)
        .field("inputController", &LookController::inputController)
        .field("yaw", &LookController::yaw).range(-3600, 3600)
        .field("pitch", &LookController::pitch).range(-90, 90)
        .method("ResetSensitivity", &LookController::ResetSensitivity);
}

namespace {
// Brings 0 to 360 into -180 to 180: 350 becomes -10, a slight look up, where clamping 350 itself
// would give maximumPitch.
float signedDegrees(float d) { return d > 180.f ? d - 360.f : d; }
}  // namespace

void LookController::onFirstFrame() {
    if (!inputController && playerObj) inputController = playerObj->getInChild<InputController>(true);
    yaw = appliedYaw_ = (playerObj ? playerObj->node() : node()).eulerAngles().y;
    pitch = std::clamp(signedDegrees(node().eulerAngles().x), minimumPitch, maximumPitch);
}

void LookController::apply() {
    if (playerObj) playerObj->node().setRotation(Quat::euler(0.f, yaw, 0.f));
    node().setRotation(Quat::euler(pitch, yaw, 0.f));
    appliedYaw_ = yaw;
}

void LookController::setAngles(float yawDegrees, float pitchDegrees) {
    yaw = yawDegrees;
    pitch = std::clamp(pitchDegrees, minimumPitch, maximumPitch);
    apply();
}

void LookController::followScriptAim() {
    const data::ScriptAim* aim = engine().service<data::ScriptAim>();
    // An aim frame is used once, so a second call in the same frame does not undo look input added
    // since.
    if (!aim || aim->frame == aimFrame_) return;
    aimFrame_ = aim->frame;
    const std::optional<Vec3> at = aim->worldPoint();
    if (!at) return;
    const Vec3 d = *at - node().position();
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    if (flat < 1e-4f && std::fabs(d.y) < 1e-4f) return;
    // A point offset by (3, 4, 0) gives yaw 90 and pitch about -53, negated because negative pitch
    // looks up.
    setAngles(std::atan2(d.x, d.z) * kRad2Deg, -std::atan2(d.y, flat) * kRad2Deg);
}

void LookController::onFrame() {
    // Someone else turned the player since the last frame: the view goes along.
    if (playerObj) {
        const float outside = playerObj->node().eulerAngles().y;
        // The small tolerance keeps rounding in the rotation round trip from counting as an
        // outside turn.
        if (std::fabs(deltaAngleDeg(appliedYaw_, outside)) > 0.01f) yaw = outside;
    }
    followScriptAim();
    if (InputController* in = inputController.get()) {
        in->poll();
        const float dt = engine().deltaTime();
        yaw += in->lookX * sensitivityAmt * kDegreesPerSecond * dt;
        pitch = std::clamp(pitch - in->lookY * sensitivityAmt * kDegreesPerSecond * dt, minimumPitch, maximumPitch);
    }
    yaw = std::fmod(yaw, 360.f);
    // fmod keeps the sign, so -10 stays -10 and needs a full turn added to become 350.
    if (yaw < 0.f) yaw += 360.f;
    apply();
}

}  // namespace vm
