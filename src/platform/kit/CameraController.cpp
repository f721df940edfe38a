/*
 * Places its own node at the player's eye each frame, and lets other code get from the main camera
 * to the player's walker and the weapon inventory. The lookups give null when a link on the way is
 * missing, so callers have to check.
 */
#include "platform/kit/CameraController.h"

#include "platform/core/Camera.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/kit/WeaponInventory.h"

namespace vm {

VM_REGISTER(CameraController)
void CameraController::describe(TypeBuilder<CameraController>& t) {
    t.field("playerObj", &CameraController::playerObj)
        .field("weaponObj", &CameraController::weaponObj)
        .field("eyeHeight", &CameraController::eyeHeight).range(0, 10)
        .field("followPlayer", &CameraController::followPlayer);
}

CameraController* CameraController::ofMainCamera(const Engine& engine) {
    Camera* cam = mainCamera(engine);
    return cam ? cam->object().get<CameraController>() : nullptr;
}

WeaponInventory* CameraController::weaponInventory() const {
    return weaponObj ? weaponObj->getInChild<WeaponInventory>(true) : nullptr;
}

PlayerWalker* CameraController::walker() const { return playerObj ? playerObj->get<PlayerWalker>() : nullptr; }

void CameraController::onFrame() {
    if (!followPlayer || !playerObj) return;
    const PlayerWalker* w = walker();
    // Only the position is written; rotation is left alone. eyeHeight counts only without a pivot:
    // a player at y 2 puts the camera at 2.85.
    if (w && w->leanPivot) node().setPosition(w->leanPivot->node().position());
    else node().setPosition(playerObj->node().position() + Vec3::up() * eyeHeight);
}

}  // namespace vm
