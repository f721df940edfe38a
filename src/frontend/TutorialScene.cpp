/*
 * Steps a set of pointing hands forward as numbered controls are pressed, and records completion
 * in the preferences. The counter holds the next expected step: a matching press advances it, a
 * lower number shows the current hand again or takes a shortcut, and a higher one is ignored.
 */
#include "frontend/TutorialScene.h"

#include <fmt/format.h>

#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"

namespace vm {

VM_REGISTER(TutorialScene)
void TutorialScene::describe(TypeBuilder<TutorialScene>& t) {
    t.field("handsFirTutorial", &TutorialScene::handsFirTutorial)
        .field("counter", &TutorialScene::counter).range(0, 100)
        .method("ChangeTutorialPosition", &TutorialScene::ChangeTutorialPosition);
}

void TutorialScene::onFirstFrame() {
    instance = this;
    PrefStore* prefs = engine().prefs();
    if (!prefs) return;
    if (prefs->hasKey(PrefKeys::tutotrialShown)) {
        object().setActive(false);
        return;
    }
    // 0 means shown but not finished, so presses in this run still count; only 1 stops them.
    prefs->setInt(PrefKeys::tutotrialShown, 0);
}

void TutorialScene::onDestroyed() {
    // Clears the static reference only if it still points here, so a newer instance is kept.
    if (instance.get() == this) instance.reset();
}

void TutorialScene::ChangeTutorialPosition(int num) {
    const PrefStore* prefs = engine().prefs();
    if (prefs && prefs->getInt(PrefKeys::tutotrialShown) == 1) return;
    const int hands = int(handsFirTutorial.size());
    // Once the counter equals the number of hands, a press with any step number ends the tutorial.
    if (counter == hands) {
        finish();
        return;
    }
    if (num < counter) {
        hideAllHands();
        logDebug(fmt::format("{}   num  is{}", counter, num));
        // Pressing control 2 again while step 3 is expected skips hand 3: the counter goes from 3
        // to 4 and hand 4 shows.
        if (counter == 3 && num == 2) {
            counter = 4;
            showHand(4);
        } else {
            showHand(counter);
        }
        // With the counter at 4, a press of control 3 ends the tutorial, even though a hand was
        // just shown.
        if (counter == 4 && num == 3) finish();
    } else if (num == counter) {
        hideAllHands();
        // The hand shown has the number just pressed: at counter 1, pressing 1 shows hand 1 and
        // makes 2 the next expected step.
        showHand(num);
        counter = counter + 1;
    }
}

void TutorialScene::hideAllHands() {
    for (const Ref<SceneObject>& hand : handsFirTutorial)
        if (hand) hand->setActive(false);
}

void TutorialScene::showHand(int index) {
    // A step number past the hands (a control bound with a step the scene has no hand for) shows none.
    if (index < 0 || index >= int(handsFirTutorial.size())) return;
    if (SceneObject* hand = handsFirTutorial[size_t(index)].get()) hand->setActive(true);
}

void TutorialScene::finish() {
    if (PrefStore* prefs = engine().prefs()) prefs->setInt(PrefKeys::tutotrialShown, 1);
    object().setActive(false);
}

}  // namespace vm
