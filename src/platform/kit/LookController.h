#pragma once
// The look controller, on the camera: turns the player (yaw) and the camera (pitch) from the input
// controller's look outputs. A stick held fully over turns the view by `sensitivityAmt` ×
// kDegreesPerSecond degrees per second. The current sensitivity may be lowered by features (while
// aiming or carrying) and put back to the configured one. A session script's aim step turns the view
// straight to the aimed point (so the next shot goes there).
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class InputController;
class SceneObject;

class LookController : public Behaviour {
    VM_BEHAVIOUR(LookController, Behaviour)

public:
    static constexpr float kDegreesPerSecond = 30.f;

    /// The configured sensitivity.
    float sensitivity = 4.f;
    /// The sensitivity in use now.
    float sensitivityAmt = 4.f;
    /// Pitch limits in degrees (negative looks up).
    float minimumPitch = -85.f;
    float maximumPitch = 85.f;
    /// The object turned about the vertical axis (the player); the camera itself when empty.
    Ref<SceneObject> playerObj;
    /// Found on the player when empty.
    Ref<InputController> inputController;

    float yaw() const { return yaw_; }
    float pitch() const { return pitch_; }
    /// Turns the view to these angles at once (a spawn point, a cut-scene).
    void setAngles(float yawDegrees, float pitchDegrees);
    /// The current sensitivity back to the configured one.
    void ResetSensitivity() { sensitivityAmt = sensitivity; }

    void onFirstFrame() override;
    void onFrame() override;

    /// Turns to the session script's aim if it is new (also asked by weapons just before a shot, so
    /// a shot in the aim's own frame goes there whatever the update order).
    void followScriptAim();

private:
    float yaw_ = 0.f, pitch_ = 0.f;
    uint64_t aimFrame_ = 0;
};

}  // namespace vm
