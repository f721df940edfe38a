#pragma once
// The game's own consent popup on the loading screen: the player agrees or does not agree that the
// mediation network may use personal data. The answer is stored under "IronSource_Consent" (1 agreed,
// 2 not agreed; the mediation adapter reads it), the popup hides itself, and the loading screen
// starts. The scene shows the popup; its buttons and the privacy link are bound in the scene.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Button;

class PopupGDPR : public Behaviour {
    VM_BEHAVIOUR(PopupGDPR, Behaviour)

public:
    /// The address of the privacy policy (scene data).
    std::string privacyLink;
    Ref<Button> btnAgree;
    Ref<Button> btnNoAgree;

    /// Adds OnClickAgree and OnClikNoAgree as click listeners of the two buttons.
    void SetUp();
    /// Stores 1, hides the popup, starts the loading screen.
    void OnClickAgree();
    /// Stores 2, hides the popup, starts the loading screen.
    void OnClikNoAgree();
    /// Opens the privacy policy in the system's browser.
    void openPrivacy();

    static constexpr int kAgreed = 1;
    static constexpr int kNotAgreed = 2;

private:
    void Answer(int consent);
};

}  // namespace vm
