/*
 * Runs the gameplay scene around three kinds of change: the environment, the spawned characters
 * and the switch between walking and driving. SetUpEnvironment serves both the first frame and the
 * portal reward, taking its environment from Constants::envSelected. The createClone event sets
 * the template that InstantiaeObject later copies; copies become children of this object, which is
 * what lets DestroyAllSpawnedCharacters find them. ChangeControls flips isPlayerActive and moves
 * rig, cameras, UI and car to match.
 */
#include "game/GameController.h"

#include <string>

#include "platform/data/GameEvents.h"
#include "game/ActiveOrDeActiveComponents.h"
#include "game/GameUIController.h"

#include "ads/AdManager.h"
#include "ads/Placements.h"
#include "analytics/FireBaseManager.h"
#include "game/CharacterSpecs.h"
#include "game/Constants.h"
#include "game/EventManager.h"
#include "game/GameModes.h"
#include "game/SoundManager.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/PlayerController.h"
#include "platform/vehicle/VehicleCamera.h"

namespace vm {

VM_REGISTER(GameController)
void GameController::describe(TypeBuilder<GameController>& t) {
    t.field("fpsPlayer", &GameController::fpsPlayer)
        .field("playerComponents", &GameController::playerComponents)
        .field("carTarget", &GameController::carTarget)
        .field("carCameraControl", &GameController::carCameraControl)
        .field("Animals", &GameController::Animals)
        .field("msgForAnimalTab", &GameController::msgForAnimalTab)
        .field("objectToInstantiate", &GameController::objectToInstantiate)
        .templateOnly()
        .field("envirnoments", &GameController::envirnoments)
        .field("isPlayerActive", &GameController::isPlayerActive)
        .method("SetUpEnvironment", &GameController::SetUpEnvironment)
        .method("DestroyAllSpawnedCharacters", &GameController::DestroyAllSpawnedCharacters)
        .method("changeClone", &GameController::changeClone)
        .templateOnly()
        .method("InstantiaeObject", &GameController::InstantiaeObject)
        .method("ChangeControls", &GameController::ChangeControls)
        .method("PlayVideoToChangePortal", &GameController::PlayVideoToChangePortal)
        .method("changeEnvByPortal", &GameController::changeEnvByPortal);
}

// The event is static and outlives the scene, so the handler added here must be removed in
// onDisabled, or it would be called on a controller that is gone.
void GameController::onEnabled() {
    instance = this;
    EventManager::createClone.add<&GameController::changeClone>(this);
}

void GameController::onDisabled() { EventManager::createClone.remove<&GameController::changeClone>(this); }

void GameController::onFirstFrame() { SetUpEnvironment(); }

// Clears the shared reference only if it still points here; a newer controller that has already
// registered itself keeps its place.
void GameController::onDestroyed() {
    if (instance.get() == this) instance.reset();
}

void GameController::SetUpEnvironment() {
    const int env = Constants::envSelected;
    for (const Ref<SceneObject>& root : envirnoments)
        if (root) root->setActive(false);
    // The sign is tested before the cast, because a negative number would turn into a huge index.
    // With three roots, 2 picks the last one and 3 gives null, which leaves every root inactive
    // and logs the error.
    SceneObject* selected = env >= 0 && size_t(env) < envirnoments.size() ? envirnoments[size_t(env)].get() : nullptr;
    if (selected) {
        selected->setActive(true);
        placePlayerAt(*selected);
    } else {
        logError("GameController: no environment root for environment " + std::to_string(env));
    }
    reportMode();
    GameEvents::levelStart(engine(), env);

    if (env == kForest)
        for (const Ref<SceneObject>& animal : Animals)
            if (animal) animal->setActive(true);
    if (msgForAnimalTab) msgForAnimalTab->setActive(env != kForest);

    stopBackgroundMusic();
}

// Without a start point or a player nothing moves, and the player stays at the old position in the
// new environment.
void GameController::placePlayerAt(const SceneObject& environmentRoot) {
    SceneObject* start = environmentRoot.findChild(kPlayerPosition);
    if (!start || !fpsPlayer) return;
    Placement& player = fpsPlayer->node();
    player.setPosition(start->node().position());
    player.setRotation(start->node().rotation());
}

// An environment outside 0 to 2 has no mode name, and then nothing is sent; environment 1 is
// reported as "city".
void GameController::reportMode() {
    const char* mode = GameModes::modeName(Constants::envSelected);
    if (FireBaseManager* analytics = FireBaseManager::Instance.get(); analytics && mode)
        analytics->AnalyticsModeSelect(GameModes::GameName, mode);
}

void GameController::stopBackgroundMusic() {
    if (SoundManager* sound = SoundManager::instance.get())
        if (AudioSource* music = sound->audioSourceBg.get()) music->stop();
}

// Takes every child, however it got there, so anything else parented to this object would go too.
// Removal waits for the end of the frame, so the children are still there right after the call.
void GameController::DestroyAllSpawnedCharacters() {
    for (Placement* child : node().children()) engine().destroy(child->object());
}

// The mark is set or cleared on the template itself. With the unlock flag up, a chosen template
// that has a CharacterSpecs is marked; one without leaves itself alone and clears the mark of the
// previous template instead. With the flag down, the chosen template loses its mark.
void GameController::changeClone(SceneObject* obj) {
    CharacterSpecs* chosen = obj ? obj->get<CharacterSpecs>() : nullptr;
    if (Constants::isCharacterUnlockOnVideo) {
        if (chosen) chosen->isUnlockOnVideo = true;
        else if (CharacterSpecs* previous = objectToInstantiate ? objectToInstantiate->get<CharacterSpecs>() : nullptr)
            previous->isUnlockOnVideo = false;
    } else if (chosen) {
        chosen->isUnlockOnVideo = false;
    }
    // Has to come last: the branch above still needs the previous template.
    objectToInstantiate = obj;
}

void GameController::InstantiaeObject(Vec3 hitPoint) {
    GameController* current = instance.get();
    SceneObject* templ = current ? current->objectToInstantiate.get() : nullptr;
    if (!templ) return;
    SceneObject& copy = engine().instantiate(*templ, hitPoint, Quat::identity(), &node());
    KitJournal::spawned(engine(), copy);
    GameEvents::spawned(engine(), copy, "player");
}

// The caller supplies the template, so neither the player's current choice nor `instance` matters
// here, and the copy is reported as revived instead of spawned.
void GameController::InstantiaeObjectByRevivalGun(Vec3 hitPoint, SceneObject* obj) {
    if (!obj) return;
    SceneObject& copy = engine().instantiate(*obj, hitPoint, Quat::identity(), &node());
    KitJournal::spawned(engine(), copy);
    GameEvents::revived(engine(), copy);
}

namespace {
void setActive(const Ref<SceneObject>& o, bool on) {
    if (o) o->setActive(on);
}
}  // namespace

void GameController::ChangeControls() {
    // Read before the flag flips, since everything below depends on the direction. On foot,
    // isPlayerActive is true, so gettingIn is true, the flag becomes false, the player parts go
    // off and the car camera comes on.
    const bool gettingIn = isPlayerActive;
    isPlayerActive = !gettingIn;
    for (const Ref<SceneObject>& part : playerComponents) setActive(part, !gettingIn);
    setActive(carCameraControl, gettingIn);
    GameUIController* ui = GameUIController::instance.get();
    if (ui) {
        setActive(ui->carUIParent, gettingIn);
        if (gettingIn) {
            setActive(ui->playerUiParent, false);
            setActive(ui->carInOutButton, true);
        } else {
            setActive(ui->carInOutButton, false);
            setActive(ui->playerUiParent, true);
        }
    }

    SceneObject* car = carTarget.get();
    if (!car) return;
    ActiveOrDeActiveComponents* controls = car->get<ActiveOrDeActiveComponents>();
    if (gettingIn) {
        // Set on each entry, as carTarget may be a different car from last time.
        if (VehicleCamera* camera = carCameraControl ? carCameraControl->get<VehicleCamera>() : nullptr)
            camera->setTarget(car->node());
    } else if (const SceneObject* seat = car->findChild(kPlayerPosition); seat && fpsPlayer) {
        Placement& player = fpsPlayer->node();
        player.setPosition(seat->node().position());
        player.setRotation(seat->node().rotation());
    }
    // Passing true releases the car and switches its components on; false starts its stop routine.
    if (controls) controls->ActiveOrDeActiveAllComponents(gettingIn);
}

// The environment changes only when the reward callback runs. The timer event is raised in any
// case, even without an ad manager.
void GameController::PlayVideoToChangePortal() {
    if (AdManager* ads = AdManager::Instance.get())
        ads->ShowRewardedAd(AdManager::rewardWhileAlive(*this, [this](int reward) { changeEnvByPortal(reward); }),
                            Placements::ChangePortal);
    EventManager::ShowAdsInGamePlay.raise(false);
}

// Constants::envSelected must already hold the destination, because it is only read here, first
// for the portal event and then by SetUpEnvironment.
void GameController::changeEnvByPortal(int /*reward*/) {
    GameEvents::portal(engine(), Constants::envSelected);
    DestroyAllSpawnedCharacters();
    if (GameUIController* ui = GameUIController::instance.get()) setActive(ui->portalPermissionVideoDialogue, false);
    SetUpEnvironment();
}

}  // namespace vm
