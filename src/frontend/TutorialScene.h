#pragma once
// The menu's one-time tutorial: pointing hands, one per step, shown in turn as the player presses
// the controls they point at (each control passes its step number). It shows on the first start
// only: the key "tutotrialShown" is written 0 when the tutorial first shows and 1 when it is
// finished, and once the key exists the tutorial is hidden on every later start, finished or not.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class TutorialScene : public Behaviour {
    VM_BEHAVIOUR(TutorialScene, Behaviour)

public:
    /// The pointing hands, by step number (hand 0 is the one shown at the start).
    std::vector<Ref<SceneObject>> handsFirTutorial;
    /// Set on the first frame; no operation reads it.
    static inline Ref<TutorialScene> instance;
    /// The step the tutorial expects next.
    int counter = 1;

    /// Hides the tutorial when the key exists, else writes it 0.
    void onFirstFrame() override;
    void onDestroyed() override;
    /// Bound to the controls the tutorial points at, each passing its step number.
    void ChangeTutorialPosition(int num);

private:
    void hideAllHands();
    void showHand(int index);
    void finish();
};

}  // namespace vm
