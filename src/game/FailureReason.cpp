/*
 * Picks one of three texts from the player's hit points and the boss timer bar, and keeps the
 * panel's Text showing it. The choice is made afresh when the panel is enabled and on every frame
 * after that.
 */
#include "game/FailureReason.h"

#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/PlayerController.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace vm {

VM_REGISTER(FailureReason)
void FailureReason::describe(TypeBuilder<FailureReason>& t) {
    t.field("player", &FailureReason::player)
        .field("bossTimer", &FailureReason::bossTimer)
        .field("killedText", &FailureReason::killedText)
        .field("timerText", &FailureReason::timerText)
        .field("fellText", &FailureReason::fellText)
        .field("text", &FailureReason::text);
}

// Checked in order, so a player with no hit points counts as killed even if the bar is empty too.
// An empty bar that is hidden is passed over.
const std::string& FailureReason::reason() const {
    if (const PlayerController* p = player.get(); p && p->hitPoints <= 0.f) return killedText;
    if (const Image* bar = bossTimer.get(); bar && bar->object().activeInHierarchy() && bar->fillAmount() <= 0.f) return timerText;
    return fellText;
}

void FailureReason::onEnabled() {
    if (!text) text = object().get<Text>();
    onFrame();
}

void FailureReason::onFrame() {
    if (Text* t = text.get(); t && t->text != reason()) t->setText(reason());
}

}  // namespace vm
