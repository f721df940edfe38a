/*
 * Ends a gift box either by a timed destroy set on its first frame or by contact with an object
 * tagged Player; other contacts leave the timer running.
 */
#include "tools/AirDropGiftBox.h"

#include "game/GameUIController.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(AirDropGiftBox)
void AirDropGiftBox::describe(TypeBuilder<AirDropGiftBox>& /*t*/) {}

void AirDropGiftBox::onFirstFrame() { engine().destroy(object(), kLifeSeconds); }

void AirDropGiftBox::onContactStart(const Contact& contact) {
    if (!contact.other || !contact.other->object().compareTag("Player")) return;
    logDebug("player triggered");
    engine().destroy(object());
    if (GameUIController* ui = GameUIController::instance.get(); ui && ui->GiftBoxPopup) ui->GiftBoxPopup->setActive(true);
    // Time stays stopped until something sets the scale back, as the popup handlers in
    // AirDropIAPItems do.
    engine().setTimeScale(0.f);
}

}  // namespace vm
