#include "tools/BossFightController.h"

#include <string>

#include "platform/data/GameEvents.h"
#include "analytics/FireBaseManager.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameController.h"
#include "game/GameModes.h"
#include "game/GameUIController.h"
#include "npc/AI.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/PlayerController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "tools/BossStayTimer.h"

namespace vm {

VM_REGISTER(BossFightController)
void BossFightController::describe(TypeBuilder<BossFightController>& t) {
    t.field("elixerSlider", &BossFightController::elixerSlider)
        .field("uiToHide", &BossFightController::uiToHide)
        .field("bossUiToActive", &BossFightController::bossUiToActive)
        .field("fpsPlayerComponentToHide", &BossFightController::fpsPlayerComponentToHide)
        .field("boss", &BossFightController::boss)
        .field("playerSpawningPaositios", &BossFightController::playerSpawningPaositios)
        .field("bossLoadingCounter", &BossFightController::bossLoadingCounter)
        .field("delayCount", &BossFightController::delayCount).range(0, 60)
        .field("bossTimer", &BossFightController::bossTimer)
        .state("randomPos", &BossFightController::randomPos)
        .state("countdownStart", &BossFightController::countdownStart)
        // The run-wide flag of the boss layout (from the end of a countdown until a refusal).
        .state("isBossActive", [](const BossFightController&) { return Constants::isBossActive; })
        .state("challengeOn", &BossFightController::challengeOn)
        .method("playVideoForBossChallenge", &BossFightController::playVideoForBossChallenge)
        .method("NotAcceptBoss", &BossFightController::NotAcceptBoss)
        .method("SpawnAllies", &BossFightController::SpawnAllies)
        .templateOnly()  // the ally is a copy of what it is handed
        .method("ActiveBossUI", &BossFightController::ActiveBossUI);
}

void BossFightController::setActive(const std::vector<Ref<SceneObject>>& objects, bool on) {
    for (const Ref<SceneObject>& o : objects)
        if (o) o->setActive(on);
}

// The panel is not a field of its own; it is reached through the digits' parent, so moving the
// text in the hierarchy changes what is shown and hidden.
SceneObject* BossFightController::countdownPanel() const {
    const Text* text = bossLoadingCounter.get();
    const Placement* parent = text ? text->node().parent() : nullptr;
    return parent ? &parent->object() : nullptr;
}

// Taken before any countdown runs, because the countdown overwrites `delayCount`.
void BossFightController::onCreated() { countdownStart = delayCount; }

void BossFightController::onEnabled() { startShowBoss(); }

void BossFightController::onDisabled() {
    // The scene is left (or the challenge switched off): whatever state the challenge was in ends
    // here, so the next gameplay scene does not start with the boss flag up.
    challengeOn = false;
    bossLives.clear();
    Constants::isBossActive = false;
}

void BossFightController::startShowBoss() {
    stopRoutine("ShowBoss");  // one offer at a time
    startRoutine("ShowBoss", ShowBoss());
}

void BossFightController::onFrame() {
    if (Slider* elixir = elixerSlider.get(); elixir && elixir->value() < kElixirMax)
        elixir->setValue(elixir->value() + kElixirPerFrame);
    // A lost challenge (the timer ran out) has cleared the boss flag: the boss can no longer be beaten.
    if (challengeOn && !Constants::isBossActive) {
        challengeOn = false;
        bossLives.clear();
    }
    if (challengeOn && bossDefeated()) WinBossChallenge();
}

bool BossFightController::bossDefeated() const {
    if (bossLives.empty()) return false;  // a boss with no life to take is never beaten
    for (const Ref<DamageReceiver>& life : bossLives)
        if (life && !life->dead) return false;
    return true;
}

// ---- the offer ----------------------------------------------------------------------------------

void BossFightController::showCount() {
    if (Text* text = bossLoadingCounter.get()) text->setText(std::to_string(delayCount));
}

Routine BossFightController::ShowBoss() {
    // Game time, so a pause elsewhere also holds back the offer.
    co_await WaitSeconds{kWaitSeconds};
    // Each countdown starts from the configured value, also after a refusal.
    delayCount = countdownStart;
    if (SceneObject* panel = countdownPanel()) panel->setActive(true);
    showCount();
    engine().setTimeScale(0.f);
    // The waits must be in real time from here on, since game time stands still. Starting from 5,
    // the digits 5, 4 and 3 stay for a second each; the 2 is set just before the panel is hidden.
    for (int step = 0; step < kCountdownSteps; ++step) {
        co_await WaitRealSeconds{kCountdownStepSeconds};
        --delayCount;
        showCount();
    }
    if (SceneObject* panel = countdownPanel()) panel->setActive(false);
    ActiveBossUI(true);
    EventManager::ShowAdsInGamePlay.raise(false);
    setActive(boss, true);
    // The dialogue runs as a routine of its own, so this one ends here.
    startRoutine("ShowBossPermissionDialogue", ShowBossPermissionDialogue());
}

Routine BossFightController::ShowBossPermissionDialogue() {
    co_await WaitRealSeconds{kDialogueDelaySeconds};
    if (GameUIController* ui = GameUIController::instance.get(); ui && ui->bossChallengePermissionDialogue)
        ui->bossChallengePermissionDialogue->setActive(true);
    for (const Ref<SceneObject>& b : boss)
        if (const SceneObject* o = b.get()) GameEvents::markBoss(engine(), *o);
    GameEvents::boss(engine(), "offered");
    engine().setTimeScale(0.f);
}

// ---- the answer ---------------------------------------------------------------------------------

void BossFightController::playVideoForBossChallenge() { AcceptBossChallenge(0); }

void BossFightController::AcceptBossChallenge(int /*a*/) {
    GameEvents::boss(engine(), "accepted");
    if (GameUIController* ui = GameUIController::instance.get(); ui && ui->bossChallengePermissionDialogue)
        ui->bossChallengePermissionDialogue->setActive(false);
    if (GameController* controller = GameController::instance.get()) controller->DestroyAllSpawnedCharacters();
    if (SceneObject* timer = bossTimer.get()) timer->setActive(true);
    ActiveBossUI(true);
    engine().setTimeScale(1.f);
    bossLives.clear();
    for (const Ref<SceneObject>& b : boss)
        if (b && b->activeInHierarchy())
            for (DamageReceiver* life : b->getInChildren<DamageReceiver>()) bossLives.emplace_back(life);
    challengeOn = true;
}

void BossFightController::WinBossChallenge() {
    if (!challengeOn) return;
    challengeOn = false;
    bossLives.clear();
    stopTimer();
    setActive(boss, false);
    ActiveBossUI(false);
    restoreControls();
    if (GameUIController* ui = GameUIController::instance.get(); ui && ui->WinDialogue) ui->WinDialogue->setActive(true);
    engine().setTimeScale(0.f);
    if (const char* mode = GameModes::modeName(Constants::envSelected); mode && FireBaseManager::Instance)
        FireBaseManager::Instance->AnalyticsLevelComplete(GameModes::GameName, mode, kBossLevel);
}

void BossFightController::stopTimer() {
    SceneObject* timer = bossTimer.get();
    if (!timer) return;
    // Its repeating call would go on while the object is hidden.
    if (BossStayTimer* countdown = timer->get<BossStayTimer>()) countdown->cancelAllCalls();
    timer->setActive(false);
}

void BossFightController::NotAcceptBoss() {
    GameEvents::boss(engine(), "refused");
    if (GameUIController* ui = GameUIController::instance.get(); ui && ui->bossChallengePermissionDialogue)
        ui->bossChallengePermissionDialogue->setActive(false);
    setActive(boss, false);
    ActiveBossUI(false);
    EventManager::ShowAdsInGamePlay.raise(true);
    engine().setTimeScale(1.f);
    if (SceneObject* timer = bossTimer.get()) timer->setActive(false);
    restoreControls();
    startShowBoss();
}

void BossFightController::restoreControls() {
    // Re-applies the control mode the player was in, which brings back what the layout hid. On
    // foot that is "getting out", which would put the player at the seat of the car he last left
    // (in a hidden environment after a portal, so he fell out of the world): he stays where he is.
    if (GameController* controller = GameController::instance.get()) {
        const bool onFoot = controller->isPlayerActive;
        Placement* player = controller->fpsPlayer ? &controller->fpsPlayer->node() : nullptr;
        const Vec3 at = player ? player->position() : Vec3{};
        const Quat facing = player ? player->rotation() : Quat::identity();
        controller->isPlayerActive = !controller->isPlayerActive;
        controller->ChangeControls();
        if (onFoot && player) {
            player->setPosition(at);
            player->setRotation(facing);
        }
    }
}

// ---- allies and layout --------------------------------------------------------------------------

void BossFightController::SpawnAllies(SceneObject* player) {
    Slider* elixir = elixerSlider.get();
    if (!elixir || elixir->value() < kAllyCost) return;
    EventManager::ActiveAi.raise();
    if (!player) return;
    if (player->get<AI>()) {
        // Written into the template: every later instance carries these.
        player->get<AI>()->shootRange = kAllyShootRange;
        if (DamageReceiver* receiver = player->get<DamageReceiver>()) {
            receiver->hitPoints = kAllyHitPoints;
            receiver->bodyStayTime = kAllyBodyStayTime;
        }
    }
    const SceneObject* point =
        randomPos >= 0 && size_t(randomPos) < playerSpawningPaositios.size() ? playerSpawningPaositios[size_t(randomPos)].get() : nullptr;
    if (point) {
        SceneObject& ally = engine().instantiate(*player, point->node().position(), Quat::identity());
        ally.node().setLocalScale(ally.node().localScale() + Vec3{kAllyExtraScale, kAllyExtraScale, kAllyExtraScale});
        KitJournal::spawned(engine(), ally);
        GameEvents::spawned(engine(), ally, "allies");
        summoned.emplace_back(&ally);
    }
    if (++randomPos >= int(playerSpawningPaositios.size())) randomPos = 0;
    elixir->setValue(elixir->value() - kAllyCost);
}

// Also records the state in `Constants::isBossActive`. The player rig parts are switched on with
// the normal layout, while the boss layout leaves them as they are.
void BossFightController::ActiveBossUI(bool val) {
    Constants::isBossActive = val;
    setActive(uiToHide, !val);
    setActive(bossUiToActive, val);
    if (!val) setActive(fpsPlayerComponentToHide, true);
}

}  // namespace vm
