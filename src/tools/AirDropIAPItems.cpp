/*
 * Runs two separate kinds of drop from one origin. The timed one goes from onFrame through
 * advanceGiftClock to TrapAttacks, which places a gift box if its conditions hold. The other is
 * driven by the createClone event, which reaches DropCharacter while this component is enabled and
 * passes the copy to fallFromTheSky. The popup handlers undo what AirDropGiftBox did on contact:
 * they hide the popup and set the time scale back to 1.
 */
#include "tools/AirDropIAPItems.h"

#include <cmath>
#include <string>

#include "platform/data/GameEvents.h"
#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameController.h"
#include "game/GameUIController.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/InputController.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/PlayerController.h"
#include "platform/nav/NavAgent.h"
#include "platform/physics/Body.h"
#include "tools/ObjectPickAble.h"

namespace vm {

VM_REGISTER(AirDropIAPItems)
void AirDropIAPItems::describe(TypeBuilder<AirDropIAPItems>& t) {
    t.field("SpawnOrigin", &AirDropIAPItems::SpawnOrigin)
        .state("fpsPlayer", &AirDropIAPItems::fpsPlayer)
        .field("giftBox", &AirDropIAPItems::giftBox)
        .templateOnly()
        .field("_interval", &AirDropIAPItems::_interval).interval()
        .state("_time", &AirDropIAPItems::_time)
        .state("once", &AirDropIAPItems::once)
        // The run-wide mark of a character just unlocked by video, which makes choices drop a copy.
        .state("isCharacterUnlockOnVideo", [](const AirDropIAPItems&) { return Constants::isCharacterUnlockOnVideo; })
        .method("PlayRewardedAd", &AirDropIAPItems::PlayRewardedAd)
        .method("CloseGiftPanelWithAd", &AirDropIAPItems::CloseGiftPanelWithAd)
        .method("CloseGiftPanelWithoutAd", &AirDropIAPItems::CloseGiftPanelWithoutAd);
}

// Paired with the removal in onDisabled, so the event does not call into a component that is
// switched off.
void AirDropIAPItems::onEnabled() { EventManager::createClone.add<&AirDropIAPItems::DropCharacter>(this); }

void AirDropIAPItems::onDisabled() { EventManager::createClone.remove<&AirDropIAPItems::DropCharacter>(this); }

void AirDropIAPItems::onFirstFrame() {
    // Without an origin or a parent the player stays empty, playerStandsStill returns false and no
    // gift box falls.
    const Placement* parent = SpawnOrigin ? SpawnOrigin->node().parent() : nullptr;
    fpsPlayer = parent ? &parent->object() : nullptr;
    _time = 0.f;
}

void AirDropIAPItems::onFrame() { advanceGiftClock(engine().deltaTime()); }

void AirDropIAPItems::advanceGiftClock(float seconds) {
    _time += seconds;
    // A long frame makes the drops it covers, up to a few; whole intervals beyond those are dropped.
    for (int n = 0; _interval > 0.f && _time >= _interval; ++n) {
        // With an interval of 10 and a clock at 65, four attempts bring it to 25, and the
        // remainder sets it to 5. The phase of the clock is kept while the two surplus intervals
        // are skipped.
        if (n == kMostDropsPerFrame) {
            _time = std::fmod(_time, _interval);
            break;
        }
        TrapAttacks();
        // The interval is used up whether or not a box fell; a failed attempt is not repeated
        // before the next one. Subtracting, rather than zeroing, keeps the time left over.
        _time -= _interval;
    }
}

bool AirDropIAPItems::playerStandsStill() const {
    const PlayerController* player = fpsPlayer ? fpsPlayer->get<PlayerController>() : nullptr;
    // A missing player, controller or input gives null here, which counts as not standing still.
    const InputController* input = player ? player->inputController.get() : nullptr;
    return input && !input->sprintHold && input->moveX == 0.f;
}

void AirDropIAPItems::TrapAttacks() {
    // Drawn before the checks, so each attempt takes one point from the random generator whatever
    // its outcome.
    const Vec2 r = engine().random().insideUnitCircle();
    const bool videoReady = AdManager::Instance && AdManager::Instance->IsLoadedRV();
    if (!playerStandsStill() || !videoReady || !giftBox || !SpawnOrigin) return;
    // The circle's y becomes the world's z: a point of (0.6, -0.8) puts the box 3 along x, -4
    // along z and 10 up from the origin.
    const Vec3 at = SpawnOrigin->node().position() + Vec3{kDropRadius * r.x, kDropHeight, kDropRadius * r.y};
    engine().instantiate(*giftBox, at, Quat::identity());
}

// ---- the gift popup -----------------------------------------------------------------------------

void AirDropIAPItems::hidePopup() {
    if (GameUIController* ui = GameUIController::instance.get(); ui && ui->GiftBoxPopup) ui->GiftBoxPopup->setActive(false);
}

void AirDropIAPItems::PlayRewardedAd() {
    EventManager::ShowAdsInGamePlay.raise(false);
    // The popup and the stopped time are left as they are here; Reward changes both when the
    // callback runs.
    if (AdManager::Instance)
        AdManager::Instance->ShowRewardedAd(AdManager::rewardWhileAlive(*this, [this](int r) { Reward(r); }),
                                            Placements::AirDropGift);
}

// The reward value is ignored; the callback serves to resume play.
void AirDropIAPItems::Reward(int /*r*/) {
    engine().setTimeScale(1.f);
    hidePopup();
}

void AirDropIAPItems::CloseGiftPanelWithAd() {
    // Play resumes before the ad is requested, so it does so even when there is no ad manager.
    engine().setTimeScale(1.f);
    hidePopup();
    if (AdManager::Instance) AdManager::Instance->ShowInterstitialAd(Placements::InGameAd);
}

void AirDropIAPItems::CloseGiftPanelWithoutAd() {
    hidePopup();
    engine().setTimeScale(1.f);
}

// ---- the character drop ---------------------------------------------------------------------------

void AirDropIAPItems::DropCharacter(SceneObject* character) {
    // The mark is only read here, not cleared, so each further choice drops another copy while it
    // stays set.
    const bool unlocked = Constants::isCharacterUnlockOnVideo;
    const char* flag = unlocked ? "True" : "False";
    logDebug(std::string("characetr unlocked on video  4 ") + flag);
    once = !unlocked;
    if (!unlocked) return;
    logDebug(std::string("characetr unlocked on video  5 ") + flag);
    once = true;
    GameController* controller = GameController::instance.get();
    // A choice without a character, a drop origin or a scene controller drops nothing.
    if (!character || !SpawnOrigin || !controller) return;
    const Vec3 at = SpawnOrigin->node().position() + Vec3{0.f, kDropHeight, 0.f};
    SceneObject& copy = engine().instantiate(*character, at, character->node().rotation(), &controller->node());
    KitJournal::spawned(engine(), copy);
    GameEvents::spawned(engine(), copy, "airdrop");
    // Only the copy's components are changed, so the character handed in keeps its own body and
    // agent settings.
    fallFromTheSky(copy);
}

void AirDropIAPItems::fallFromTheSky(SceneObject& copy) {
    // A character's body is kinematic (its navigation agent moves it), and 10 m up there is no mesh
    // for the agent: a pickable character falls like one let go by the grab laser instead, and its
    // landing gives it back to its agent.
    Body* body = copy.get<Body>();
    // A copy that has no body or is not pickable keeps the settings it was created with.
    if (!body || !copy.get<ObjectPickAble>()) return;
    body->isKinematic = false;
    body->useGravity = true;
    if (NavAgent* nav = copy.get<NavAgent>()) nav->setEnabled(false);
}

}  // namespace vm
