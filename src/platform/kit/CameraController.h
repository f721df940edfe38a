#pragma once
// The camera controller on the main camera: knows the player object and the weapon object (whose
// subtree holds the weapon inventory and the weapons), and keeps the camera at the player's eye
// point: the walker's lean pivot, or `eyeHeight` above the player's position without one.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;
class PlayerWalker;
class WeaponInventory;

class CameraController : public Behaviour {
    VM_BEHAVIOUR(CameraController, Behaviour)

public:
    Ref<SceneObject> playerObj;
    Ref<SceneObject> weaponObj;
    /// Eye height above the player's position when the walker has no lean pivot (metres).
    float eyeHeight = 0.85f;
    /// Follow the player's eye point every frame.
    bool followPlayer = true;

    /// The camera controller on the main camera, or null.
    static CameraController* ofMainCamera(const Engine& engine);
    /// The weapon inventory on the weapon object or below it, or null.
    WeaponInventory* weaponInventory() const;
    PlayerWalker* walker() const;

    void onFrame() override;
};

}  // namespace vm
