/*
 * Gathers consent in two steps: a refresh of the consent information, then the form if ads may not
 * yet be requested. The caller's callback travels through both steps by copy and hears the outcome
 * of the last one reached.
 */
#include "ads/ConsentController.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/sdk/ConsentSdk.h"
#include "platform/sdk/SdkThreads.h"

namespace vm {

VM_REGISTER(ConsentController)
void ConsentController::describe(TypeBuilder<ConsentController>&) {}

ConsentSdk* ConsentController::sdk() const { return engine().service<ConsentSdk>(); }

bool ConsentController::CanRequestAds() const {
    const ConsentSdk* s = sdk();
    return s && s->canRequestAds();
}

void ConsentController::GatherConsent(GatherCallback onComplete) {
    logInfo("Gathering consent.");
    ConsentSdk* s = sdk();
    if (!s) {
        // Here the callback runs at once, inside the caller's own call, and not later from the
        // main thread's queue.
        if (onComplete) onComplete(std::string("no consent SDK"));
        return;
    }
    Ref<ConsentController> self(this);
    s->requestConsentInfoUpdate(
        ConsentRequestParameters{false},
        onMainThread<std::optional<FormError>>(engine(), [self, onComplete](std::optional<FormError> error) {
            ConsentController* c = self.get();
            if (!c) return;
            // A failed refresh ends the gathering with its message; the form is not tried.
            if (error) {
                if (onComplete) onComplete(error->message);
                return;
            }
            if (c->CanRequestAds()) {
                if (onComplete) onComplete(std::nullopt);
                return;
            }
            c->ShowFormIfRequired(onComplete);
        }));
}

void ConsentController::ShowFormIfRequired(GatherCallback onComplete) {
    ConsentSdk* s = sdk();
    if (!s) return;
    Ref<ConsentController> self(this);
    s->loadAndShowConsentFormIfRequired(
        onMainThread<std::optional<FormError>>(engine(), [self, onComplete](std::optional<FormError> error) {
            if (!self.get() || !onComplete) return;
            // No error means only that the form step has ended, not that consent was given, so the
            // caller still has to ask CanRequestAds.
            if (error) onComplete(error->message);
            else onComplete(std::nullopt);
        }));
}

}  // namespace vm
