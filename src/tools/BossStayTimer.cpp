#include "tools/BossStayTimer.h"

#include "platform/data/GameEvents.h"
#include "game/Constants.h"
#include "game/GameUIController.h"
#include "platform/core/TypeRegistry.h"
#include "platform/ui/Image.h"

namespace vm {

VM_REGISTER(BossStayTimer)
void BossStayTimer::describe(TypeBuilder<BossStayTimer>& t) {
    t.field("timer", &BossStayTimer::timer)
        .field("totalTime", &BossStayTimer::totalTime).range(1, 86400)
        .state("i", &BossStayTimer::i)
        .method("ShowTimer", &BossStayTimer::ShowTimer);
}

void BossStayTimer::onFirstFrame() {
    callRepeating("ShowTimer", kTickSeconds, kTickSeconds);
    // Turns the starting 1 into the step per tick, 1 / 120 or about 0.0083.
    i = i / kTicks;
}

void BossStayTimer::ShowTimer() {
    Image* bar = timer.get();
    if (!bar) return;
    if (bar->fillAmount() > 0.f) {
        bar->setFillAmount(bar->fillAmount() - i);
        return;
    }
    GameEvents::boss(engine(), "lost");
    // The challenge is lost and over: the boss flag comes down with it, so that the hourglass and
    // the gun offers of the scene that follows (a restart) are not held back.
    Constants::isBossActive = false;
    if (GameUIController* ui = GameUIController::instance.get()) ui->GameFailed();
    cancelAllCalls();
}

}  // namespace vm
