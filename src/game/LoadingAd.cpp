#include "game/LoadingAd.h"

#include <string>

#include "game/GameUIController.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Text.h"

namespace vm {

VM_REGISTER(LoadingAd)
void LoadingAd::describe(TypeBuilder<LoadingAd>& t) {
    t.field("counter", &LoadingAd::counter).field("delayCount", &LoadingAd::delayCount).range(0, 60).method("ShowAd", &LoadingAd::ShowAd);
}

void LoadingAd::onEnabled() {
    delayCount = kStartCount;
    if (counter) counter->setText(std::to_string(delayCount));
    // Calls outlive a hidden alert: a countdown left from an earlier showing must not run alongside.
    cancelCall("ShowAd");
    callRepeating("ShowAd", kTickSeconds, kTickSeconds);
}

void LoadingAd::ShowAd() {
    const int c = delayCount;
    delayCount = c - 1;
    if (c == 0) {
        cancelAllCalls();
        GameUIController* ui = GameUIController::instance.get();
        if (ui && ui->premiumGunPanel) {
            ui->premiumGunPanel->setActive(true);
            engine().setTimeScale(0.f);  // the panel's close buttons resume play
        }
        object().setActive(false);
    }
    if (counter) counter->setText(std::to_string(delayCount));
}

}  // namespace vm
