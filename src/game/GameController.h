#pragma once
// The gameplay scene's controller: on its first frame it activates the selected environment, puts
// the player at that environment's start point, reports the mode to analytics and brings out the
// forest's animals. It keeps the character template the player spawns next and creates spawned
// characters as children of its own scene object (other features count on that: "has the
// controller a child?" means "has the player spawned anyone?"), and clears them.
//
// It also switches the controls between the player on foot and the car in `carTarget`
// (ChangeControls, bound to the car in/out button): the player rig and its UI make way for the car
// camera and the car's UI, and the car's ActiveOrDeActiveComponents takes the controls over.
//
// And it carries out the environment change through a portal: the portal dialogue's watch button
// asks for a rewarded video (PlayVideoToChangePortal); its reward (changeEnvByPortal) clears the
// spawned characters, closes the dialogue and runs SetUpEnvironment again in the environment the
// portal selected, which reports the new mode.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;
class PlayerController;

class GameController : public Behaviour {
    VM_BEHAVIOUR(GameController, Behaviour)

public:
    /// The player; its placement node is moved to start points.
    Ref<PlayerController> fpsPlayer;
    /// The parts of the player rig that are active on foot and inactive while driving.
    std::vector<Ref<SceneObject>> playerComponents;
    /// The car the player is at or in; empty until the player's car trigger sets it.
    Ref<SceneObject> carTarget;
    /// Carries the vehicle kit's camera controller; active only while driving.
    Ref<SceneObject> carCameraControl;
    /// The animals that appear in the forest.
    std::vector<Ref<SceneObject>> Animals;
    /// A message shown outside the forest (animals are a forest feature).
    Ref<SceneObject> msgForAnimalTab;
    /// The controller of the current gameplay scene; set when the behaviour is enabled.
    static inline Ref<GameController> instance;
    /// The template that InstantiaeObject spawns; changed by the createClone event.
    Ref<SceneObject> objectToInstantiate;
    /// The environment roots by environment number: 0 landscape, 1 city, 2 forest. Each has a
    /// child named "PlayerPosition".
    std::vector<Ref<SceneObject>> envirnoments;
    /// True while the player is on foot, false while driving.
    bool isPlayerActive = true;

    static constexpr const char* kPlayerPosition = "PlayerPosition";
    static constexpr int kForest = 2;

    void onEnabled() override;
    void onDisabled() override;
    void onFirstFrame() override;
    void onDestroyed() override;

    /// Activates environment `Constants::envSelected` (and no other), places the player at its
    /// "PlayerPosition", reports the mode, shows the animals in the forest (the message about them
    /// elsewhere) and stops the background music. Runs on the first frame and again after an
    /// environment change.
    void SetUpEnvironment();
    /// Destroys every child of this controller's scene object (at the end of the frame).
    void DestroyAllSpawnedCharacters();
    /// createClone handler: takes `obj` as the template to spawn, marking the chosen template as
    /// video-unlocked when a character was just unlocked by video.
    void changeClone(SceneObject* obj);
    /// Creates the current controller's objectToInstantiate at `hitPoint` (world, metres), with
    /// the identity rotation, as a child of this controller's scene object. Nothing without a
    /// current controller or a template.
    void InstantiaeObject(Vec3 hitPoint);
    /// Creates `obj` at `hitPoint` with the identity rotation as a child of this scene object.
    void InstantiaeObjectByRevivalGun(Vec3 hitPoint, SceneObject* obj);
    /// On foot (`isPlayerActive`): into the car, driving. Driving: out of the car, on foot beside it
    /// at its "PlayerPosition". Both switch the player rig, the car camera and the UI groups, car or
    /// no car; the car's part (camera target, player placement, its controls) needs `carTarget`.
    void ChangeControls();
    /// The portal dialogue's watch button: a rewarded video for the environment change, then the
    /// in-game ad timer restarts (ShowAdsInGamePlay(false)).
    void PlayVideoToChangePortal();
    /// The portal video's reward (`reward` is not used): spawned characters cleared, the dialogue
    /// closed, the set-up run again in `Constants::envSelected`.
    void changeEnvByPortal(int reward);

private:
    void placePlayerAt(const SceneObject& environmentRoot);
    void reportMode();
    void stopBackgroundMusic();
};

}  // namespace vm
