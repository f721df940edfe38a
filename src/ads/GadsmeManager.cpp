/*
 * Passes the scene's main camera and the game's audio-ad requests on to the audio-ad SDK. The SDK
 * is looked up in the engine on each use, and without one these calls do nothing. The first frame
 * starts the SDK before it asks for the preload, and each scene load sends the new camera through
 * OnGamePhaseChange. The cancel event is held from onEnabled to onDisabled, with subscribed_
 * keeping it from being added twice.
 */
#include "ads/GadsmeManager.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(GadsmeManager)
void GadsmeManager::describe(TypeBuilder<GadsmeManager>& t) {
    t.state("mainCamera", &GadsmeManager::mainCamera)
        .field("isUsedAudioAds", &GadsmeManager::isUsedAudioAds)
        .method("OnGamePhaseChange", &GadsmeManager::OnGamePhaseChange)
        .method("PreloadGadsmeAudioAd", &GadsmeManager::PreloadGadsmeAudioAd)
        .method("PreloadGadsme_RewardedAudioAd", &GadsmeManager::PreloadGadsme_RewardedAudioAd)
        .method("StartAudioAds", &GadsmeManager::StartAudioAds);
}

AudioAdSdk* GadsmeManager::sdk() const { return engine().service<AudioAdSdk>(); }

void GadsmeManager::onCreated() {
    if (Instance && Instance.get() != this) {
        engine().destroy(*this);
        return;
    }
    Instance = this;
}

void GadsmeManager::onEnabled() {
    // Scene-loaded notifications reach this behaviour while it is enabled; the SDK's event is
    // subscribed for the same span.
    if (AudioAdSdk* s = sdk(); s && !subscribed_) {
        s->cancelAudioAd.add<&GadsmeManager::OnCancelAudioAd>(this);
        subscribed_ = true;
    }
}

void GadsmeManager::onDisabled() {
    if (AudioAdSdk* s = sdk(); s && subscribed_) s->cancelAudioAd.remove<&GadsmeManager::OnCancelAudioAd>(this);
    // Cleared even when the SDK is no longer found, so that the next onEnabled can subscribe
    // again.
    subscribed_ = false;
}

void GadsmeManager::onSceneLoaded(const Scene&) {
    // The vm:: is needed: inside the class the field mainCamera hides the free function of that
    // name.
    mainCamera = vm::mainCamera(engine());
    OnGamePhaseChange(mainCamera.get());
}

void GadsmeManager::onFirstFrame() {
    if (AudioAdSdk* s = sdk()) s->init();
    if (isUsedAudioAds) PreloadGadsmeAudioAd();
}

void GadsmeManager::OnGamePhaseChange(Camera* newCamera) {
    if (AudioAdSdk* s = sdk()) s->setMainCamera(newCamera);
}

void GadsmeManager::PreloadGadsmeAudioAd() {
    if (AudioAdSdk* s = sdk()) s->preloadAudioAd();
}

void GadsmeManager::PreloadGadsme_RewardedAudioAd() {
    if (AudioAdSdk* s = sdk()) s->preloadRewardedAudioAd();
}

void GadsmeManager::StartAudioAds(bool isRewarded) {
    AudioAdSdk* s = sdk();
    if (!s) return;
    if (!isRewarded) {
        s->startAudioAd();
        return;
    }
    // Built on the first rewarded start and then reused. It captures the engine and not this
    // manager, so an ad may end after the manager has gone.
    if (!rewardedCompletion_) {
        Engine* e = &engine();  // the SDK belongs to this engine, so it calls back while it lives
        rewardedCompletion_ = std::make_shared<RewardedAudioAdCompletion>([e](bool completed) {
            e->log().debug(completed ? "Rewarded audio ad completed" : "Rewarded audio ad did not complete");
        });
    }
    s->startRewardedAudioAd(rewardedCompletion_);
}

void GadsmeManager::OnCancelAudioAd(const AudioAdInfo&, AudioAdCancelReason reason) {
    // Cancellations for other reasons leave no line.
    if (reason == AudioAdCancelReason::AudioVolumeTooLowOrMuted) logInfo("Audio Volume is too low or muted");
}

}  // namespace vm
