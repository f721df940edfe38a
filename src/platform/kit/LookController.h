#pragma once
// The look controller, on the camera: turns the player (yaw) and the camera (pitch) from the input
// controller's look outputs. A stick held fully over turns the view by `sensitivityAmt` ×
// kDegreesPerSecond degrees per second. The current sensitivity may be lowered by features (while
// aiming or carrying) and put back to the configured one. A session script's aim step turns the view
// straight to the aimed point (so the next shot goes there). When something else turns the player
// (a start point, getting out of a car) the view takes that yaw over.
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
    /// The view's angles in degrees: yaw (0 looks along +z, positive turns right) and pitch
    /// (positive looks down). Taken from the placement on the first frame.
    float yaw = 0.f;
    float pitch = 0.f;

    /// Turns the view to these angles at once.
    void setAngles(float yawDegrees, float pitchDegrees);
    /// The current sensitivity back to the configured one.
    void ResetSensitivity() { sensitivityAmt = sensitivity; }
    /// Turns to the session script's aim if it is new (also asked by weapons just before a shot, so
    /// a shot in the aim's own frame goes there whatever the update order).
    void followScriptAim();

    void onFirstFrame() override;
    void onFrame() override;

private:
    void apply();
    float appliedYaw_ = 0.f;
    uint64_t aimFrame_ = 0;
};

}  // namespace vm
