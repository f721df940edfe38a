#pragma once
// Brings the run's ad facade and analytics facade into being when a scene starts without them (the
// gameplay scene entered directly, before any launch flow has created them): each is created from
// its stored template unless its instance already lives, and a newly created ad facade is
// initialised. The facades then survive scene loads on their own, so a reload finds them and does
// nothing.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class FacadeStarter : public Behaviour {
    VM_BEHAVIOUR(FacadeStarter, Behaviour)

public:
    /// The ad facade's template (the facade with the mediation adapter on its first child).
    Ref<SceneObject> adManagerTemplate;
    /// The analytics facade's template.
    Ref<SceneObject> analyticsTemplate;

    /// At creation, so the facades exist before any behaviour of the scene reaches its first frame.
    void onCreated() override;
};

}  // namespace vm
