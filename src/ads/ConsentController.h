#pragma once
// Runs the consent SDK's own consent form for the app-open ads: it refreshes the consent
// information, shows the form when the SDK says it is required, and tells whether ads may be
// requested. The consent SDK answers on its own thread; each answer is handed to the main thread
// before this behaviour goes on.
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Behaviour.h"

namespace vm {

class ConsentSdk;

class ConsentController : public Behaviour {
    VM_BEHAVIOUR(ConsentController, Behaviour)

public:
    /// Called on the main thread with an error message, or with none.
    using GatherCallback = std::function<void(std::optional<std::string> error)>;

    /// Whether ads may be requested, as the consent SDK says now; false without one.
    bool CanRequestAds() const;
    /// "Gathering consent.", then the information refresh (not tagged as coming from a user under
    /// the age of consent) and, unless ads may already be requested, the form when it is required;
    /// then `onComplete`. Nothing comes back once this behaviour is gone.
    void GatherConsent(GatherCallback onComplete);

private:
    ConsentSdk* sdk() const;
    void ShowFormIfRequired(GatherCallback onComplete);
};

}  // namespace vm
