#pragma once
// Connects the game to the audio-ad SDK: it starts the SDK and preloads an audio ad on its first
// frame, tells the SDK which camera renders the scene after every scene load, logs when an audio ad
// was cancelled because the player's volume is too low, and starts plain or rewarded audio ads where
// the scene binds them (a rewarded one grants nothing; its end is only logged).
//
// The first manager becomes Instance; a later one removes its own component (not its object).
#include <memory>

#include "platform/core/Behaviour.h"
#include "platform/core/Camera.h"
#include "platform/core/Object.h"
#include "platform/sdk/AudioAdSdk.h"

namespace vm {

class GadsmeManager : public Behaviour {
    VM_BEHAVIOUR(GadsmeManager, Behaviour)

public:
    /// The live manager; empty once it is gone.
    static inline Ref<GadsmeManager> Instance;
    /// Preload an audio ad on the first frame.
    bool isUsedAudioAds = true;

    /// Hands `newCamera` to the SDK as the camera that renders the scene.
    void OnGamePhaseChange(Camera* newCamera);
    void PreloadGadsmeAudioAd();
    void PreloadGadsme_RewardedAudioAd();
    /// A plain audio ad, or a rewarded one whose end writes a line (one completion object serves
    /// every rewarded start).
    void StartAudioAds(bool isRewarded);

    void onCreated() override;
    void onEnabled() override;
    void onDisabled() override;
    void onFirstFrame() override;
    void onSceneLoaded(const Scene& scene) override;

private:
    void OnCancelAudioAd(const AudioAdInfo& info, AudioAdCancelReason reason);
    AudioAdSdk* sdk() const;

    /// The main camera of the scene loaded last.
    Ref<Camera> mainCamera;
    std::shared_ptr<const RewardedAudioAdCompletion> rewardedCompletion_;
    bool subscribed_ = false;
};

}  // namespace vm
