#pragma once
// What a mediation adapter offers the ad facade. The adapter is a behaviour on the facade's first
// child; the facade finds it there by this type.
#include <string>

#include "platform/core/Behaviour.h"

namespace vm {

class IMediationManager : public Behaviour {
    VM_BEHAVIOUR(IMediationManager, Behaviour)

public:
    /// Starts the mediation SDK and registers the adapter's callbacks.
    virtual void Init() = 0;
    /// An interstitial is loaded and can be shown now.
    virtual bool IsLoadInterstitialAd() = 0;
    virtual void LoadInterstitialAd() = 0;
    /// Shows the loaded interstitial for the placement string.
    virtual void ShowInterstitialAd(const std::string& placement) = 0;
    /// A rewarded video is available now.
    virtual bool IsLoadRewardedAd() = 0;
    virtual void ShowRewardedAd(const std::string& placement) = 0;
    virtual void HideBanner() = 0;
    /// Displays the loaded banner; false when none is loaded.
    virtual bool ShowBanner() = 0;
    /// Replaces the banner by a medium rectangle.
    virtual void SwitchMREC() = 0;
    /// Replaces the medium rectangle by the standard banner.
    virtual void SwitchBANNER() = 0;
};

}  // namespace vm
