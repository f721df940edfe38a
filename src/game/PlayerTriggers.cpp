/*
 * Reacts to tagged volumes by switching widgets of the live GameUIController and writing two
 * shared choices, GameController's carTarget and Constants::envSelected. Entry tests for a car
 * first and then for a portal; exit deals with cars only.
 */
#include "game/PlayerTriggers.h"

#include "game/Constants.h"
#include "game/GameController.h"
#include "game/GameModes.h"
#include "game/GameUIController.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(PlayerTriggers)
void PlayerTriggers::describe(TypeBuilder<PlayerTriggers>&) {}

namespace {
// The widget is named by a member pointer, so the controller and the widget are both null-checked
// in one place.
void setUiActive(Ref<SceneObject> GameUIController::*widget, bool on) {
    if (GameUIController* ui = GameUIController::instance.get())
        if (SceneObject* o = (ui->*widget).get()) o->setActive(on);
}
}  // namespace

void PlayerTriggers::onVolumeEnter(Collider& other) {
    const SceneObject& entered = other.object();
    if (entered.tag() == kCarTag) {
        setUiActive(&GameUIController::carInOutButton, true);
        const Placement* car = entered.node().parent();
        if (GameController* controller = GameController::instance.get(); controller && car)
            controller->carTarget = &car->object();
        return;
    }
    // A negative result means that the tag belongs to no portal; 0 is a valid environment.
    if (const int env = GameModes::environmentOfPortalTag(entered.tag()); env >= 0) {
        Constants::envSelected = env;
        setUiActive(&GameUIController::portalPermissionVideoDialogue, true);
    }
}

void PlayerTriggers::onVolumeExit(Collider& other) {
    if (other.object().tag() == kCarTag) setUiActive(&GameUIController::carInOutButton, false);
}

}  // namespace vm
