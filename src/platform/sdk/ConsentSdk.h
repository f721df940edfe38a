#pragma once
// The consent SDK that comes with the app-open ad SDK: it refreshes what it knows of the player's
// consent, tells whether its consent form must be shown, loads and shows that form, and says
// whether ads may be requested.
//
// Threads: its callbacks come on the SDK's worker thread (see SdkThreads), never on the engine's
// main thread. Its operations may be called from any thread.
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Engine.h"

namespace vm {

/// What the SDK knows of the player's consent.
enum class ConsentStatus { Unknown, NotRequired, Required, Obtained };
/// "UNKNOWN", "NOT_REQUIRED", "REQUIRED" or "OBTAINED".
const char* consentStatusName(ConsentStatus status);

struct ConsentRequestParameters {
    /// The request comes from a user under the age of consent.
    bool tagForUnderAgeOfConsent = false;
};

struct FormError {
    int code = 0;
    std::string message;
};

/// Called once with an error, or with none.
using ConsentCallback = std::function<void(std::optional<FormError> error)>;

class ConsentSdk : public Service {
public:
    /// Refreshes the consent information (where the player is, whether a form is required).
    virtual void requestConsentInfoUpdate(const ConsentRequestParameters& parameters, ConsentCallback callback) = 0;
    /// Loads the consent form and shows it when the status is Required; the callback follows once
    /// the player has answered (or at once when no form is required).
    virtual void loadAndShowConsentFormIfRequired(ConsentCallback callback) = 0;
    virtual ConsentStatus consentStatus() const = 0;
    /// Ads may be requested: consent was obtained and the player agreed, or none is required.
    virtual bool canRequestAds() const = 0;
};

}  // namespace vm
