#pragma once
// The ad facade: the one door through which every feature asks for a rewarded video, an
// interstitial or a banner. It hides the mediation network behind IMediationManager (the adapter on
// its first child), owns the reward callback of the video being shown, and lives for the whole run:
// the facade of the first scene that holds one survives every scene load, and a duplicate created by
// a later scene destroys its own scene object.
#include <functional>
#include <string>

#include "ads/AdsType.h"
#include "ads/IMediationManager.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

using AdCallback = std::function<void()>;
using AdFailedCallback = std::function<void(const std::string&)>;
/// Called with 1 when a rewarded video grants its reward.
using RewardCallback = std::function<void(int)>;

class AdManager : public Behaviour {
    VM_BEHAVIOUR(AdManager, Behaviour)

public:
    /// The one live facade; empty once it is destroyed.
    static inline Ref<AdManager> Instance;
    /// The adapter found by Init; empty before.
    Ref<IMediationManager> mediation;
    // Listener slots. Only onGetReward is ever raised (by the adapter, with 1); the others are stored.
    AdCallback onLoaded;
    AdFailedCallback onFailedToLoad;
    AdCallback onOpening;
    AdCallback onClosed;
    AdCallback onAdClicked;
    RewardCallback onGetReward;

    /// Finds the adapter on the first child, keeps it in `mediation` and initialises it.
    void Init();
    /// Shows by kind, without testing availability: VIDEO_REWARD and INTERSTITIAL ask the adapter
    /// and give true, NO_AD shows nothing and gives true, anything else gives false.
    bool ShowAd(const std::string& placement, AdsType id);
    /// RegisterInterstitialListener with the four callbacks, then ShowAd(_placement, id).
    bool ShowAd(const std::string& _placement, AdsType id, AdCallback onOpened, AdCallback onClosed,
                AdCallback onAdClicked, RewardCallback onGetReward);
    /// Stores the four callbacks in onOpening, onClosed, onAdClicked and onGetReward, empty ones too.
    void RegisterInterstitialListener(AdCallback onOpened, AdCallback onClosed, AdCallback onAdClicked,
                                      RewardCallback onGetReward);
    /// Shows the loaded interstitial; false (and nothing else) when none is loaded.
    bool ShowInterstitialAd(const std::string& placement);
    /// Asks for a rewarded video. False at once, with every slot left as it was, when none is
    /// available: OnRewarded will never run for this request. Otherwise the wrapper of OnRewarded
    /// replaces onGetReward (and the other three listener slots are emptied), the video is asked for
    /// and the result is true. The reward comes later, on the main thread, with the value 1.
    bool ShowRewardedAd(RewardCallback OnRewarded, const std::string& placement);
    /// The adapter's ShowBanner; false when it fails (the failure is logged). bannerId is not used.
    bool ShowBanner(int bannerId);
    void SwitchMREC();
    void SwitchBanner();
    /// Always true; bannerId is not used.
    bool HideBanner(int bannerId);
    bool IsLoadedInter();
    bool IsLoadedRV();

    /// A reward callback that runs `fn` only while `owner` exists. The facade outlives scenes, so a
    /// feature whose callback touches its own behaviour should pass one of these.
    static RewardCallback rewardWhileAlive(const Behaviour& owner, RewardCallback fn);

    void onCreated() override;
    void onDestroyed() override;

private:
    IMediationManager* adapter() const { return mediation.get(); }
};

}  // namespace vm
