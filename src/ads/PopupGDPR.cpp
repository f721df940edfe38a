/*
 * Turns the player's consent choice into a stored number and then releases the loading screen.
 * SetUp connects the buttons, and both click handlers end in Answer, which differs only in the
 * value it stores.
 */
#include "ads/PopupGDPR.h"

#include "ads/LoadingManager.h"
#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Button.h"

namespace vm {

VM_REGISTER(PopupGDPR)
void PopupGDPR::describe(TypeBuilder<PopupGDPR>& t) {
    t.field("privacyLink", &PopupGDPR::privacyLink)
        .field("btnAgree", &PopupGDPR::btnAgree)
        .field("btnNoAgree", &PopupGDPR::btnNoAgree)
        .method("SetUp", &PopupGDPR::SetUp)
        .method("OnClickAgree", &PopupGDPR::OnClickAgree)
        .method("OnClikNoAgree", &PopupGDPR::OnClikNoAgree)
        .method("openPrivacy", &PopupGDPR::openPrivacy);
}

void PopupGDPR::SetUp() {
    // The listeners hold a Ref, so a click that arrives after the popup is destroyed finds null
    // and is ignored.
    Ref<PopupGDPR> self(this);
    if (Button* b = btnAgree.get())
        b->addListener([self] {
            if (PopupGDPR* p = self.get()) p->OnClickAgree();
        });
    if (Button* b = btnNoAgree.get())
        b->addListener([self] {
            if (PopupGDPR* p = self.get()) p->OnClikNoAgree();
        });
}

void PopupGDPR::OnClickAgree() { Answer(kAgreed); }
void PopupGDPR::OnClikNoAgree() { Answer(kNotAgreed); }

void PopupGDPR::Answer(int consent) {
    // Stored before loading->Init, because that call leads to the mediation adapter, which reads
    // this value to set the SDK's consent.
    if (PrefStore* prefs = engine().prefs()) prefs->setInt(PrefKeys::IronSource_Consent, consent);
    object().setActive(false);
    if (LoadingManager* loading = LoadingManager::Instance()) loading->Init();
}

void PopupGDPR::openPrivacy() { engine().openLink(privacyLink); }

}  // namespace vm
