#pragma once
// The menu's "new" dots: one on the animal tab, one on the weapon tab and one on a main button.
// Opening a tab hides its dot for good; the main dot goes once both tabs have been opened, in this
// run or an earlier one. No operation shows a dot again.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class NewThingPreferences : public Behaviour {
    VM_BEHAVIOUR(NewThingPreferences, Behaviour)

public:
    Ref<SceneObject> mainDotIcon;
    Ref<SceneObject> animalTabDotIcon;
    Ref<SceneObject> weaponTabDotIcon;

    /// Writes both keys 0 where absent, then hides the dots already seen.
    void onFirstFrame() override;
    void AnimalTabClicked();
    void WeaponTabClicked();
    /// Hides each tab's dot once its key holds 1, and the main dot once both do.
    void checkToRemoveIcon();
};

}  // namespace vm
