/*
 * Sorts whatever enters the volume by its tag: a car or the player fails the game through the UI
 * controller, flesh is destroyed, and other tags are ignored.
 */
#include "game/GameFailedTrigger.h"

#include "game/GameUIController.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(GameFailedTrigger)
void GameFailedTrigger::describe(TypeBuilder<GameFailedTrigger>&) {}

void GameFailedTrigger::onVolumeEnter(Collider& other) {
    const std::string& tag = other.object().tag();
    if (tag == "Car" || tag == "Player") {
        if (GameUIController* ui = GameUIController::instance.get()) ui->GameFailed();
    } else if (tag == "Flesh") {
        engine().destroy(other.object());
    }
}

}  // namespace vm
