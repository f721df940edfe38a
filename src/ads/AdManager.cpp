/*
 * Passes ad requests on to the mediation adapter that Init finds on the first child; until Init
 * has found one, showing an interstitial, rewarded video or banner through its own method gives
 * false. A rewarded request first parks its callback in onGetReward, then asks the adapter for the
 * video, so one request's callback is held at a time. onCreated and onDestroyed keep the static
 * Instance pointing at a single facade across scene loads.
 */
#include "ads/AdManager.h"

#include <exception>

#include "platform/data/GameEvents.h"
#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(AdManager)
void AdManager::describe(TypeBuilder<AdManager>& t) {
    t.method("Init", &AdManager::Init)
        .method("ShowInterstitialAd", &AdManager::ShowInterstitialAd)
        .method("ShowBanner", &AdManager::ShowBanner)
        .method("HideBanner", &AdManager::HideBanner)
        .method("SwitchMREC", &AdManager::SwitchMREC)
        .method("SwitchBanner", &AdManager::SwitchBanner)
        .method("IsLoadedInter", &AdManager::IsLoadedInter)
        .method("IsLoadedRV", &AdManager::IsLoadedRV);
}

void AdManager::onCreated() {
    if (!Instance) {
        Instance = this;
        engine().keepAcrossLoads(object());
    } else if (Instance.get() != this) {
        // A later copy removes its whole scene object and leaves Instance on the first facade.
        engine().destroy(object());
    }
}

void AdManager::onDestroyed() {
    // A duplicate passes through here too when it is destroyed; without this test it would clear
    // the survivor's Instance.
    if (Instance.get() == this) Instance.reset();
}

void AdManager::Init() {
    Placement* first = node().child(0);
    IMediationManager* found = first ? first->object().get<IMediationManager>() : nullptr;
    // Assigned even when nothing was found, so a repeated Init that finds no adapter also drops
    // the earlier one.
    mediation = found;
    if (!found) {
        logError("AdManager: no mediation adapter on the first child of '" + name() + "'");
        return;
    }
    found->Init();
}

bool AdManager::ShowAd(const std::string& placement, AdsType id) {
    switch (id) {
        case AdsType::VIDEO_REWARD:
            // The result says that the kind was handled, not that an ad appeared: with no adapter
            // it is still true.
            if (auto* m = adapter()) m->ShowRewardedAd(placement);
            return true;
        case AdsType::INTERSTITIAL:
            if (auto* m = adapter()) m->ShowInterstitialAd(placement);
            return true;
        case AdsType::NO_AD:
            return true;
        // BANNER ends up here; banners go through ShowBanner instead.
        default:
            return false;
    }
}

bool AdManager::ShowAd(const std::string& _placement, AdsType id, AdCallback onOpened, AdCallback onClosed_,
                       AdCallback onAdClicked_, RewardCallback onGetReward_) {
    RegisterInterstitialListener(std::move(onOpened), std::move(onClosed_), std::move(onAdClicked_),
                                 std::move(onGetReward_));
    return ShowAd(_placement, id);
}

void AdManager::RegisterInterstitialListener(AdCallback onOpened, AdCallback onClosed_, AdCallback onAdClicked_,
                                             RewardCallback onGetReward_) {
    onOpening = std::move(onOpened);
    onClosed = std::move(onClosed_);
    onAdClicked = std::move(onAdClicked_);
    onGetReward = std::move(onGetReward_);
}

bool AdManager::ShowInterstitialAd(const std::string& placement) {
    auto* m = adapter();
    // Tested before the event is reported, so adShown is not raised for a request that had nothing
    // loaded.
    if (!m || !m->IsLoadInterstitialAd()) return false;
    GameEvents::adShown(engine(), "interstitial", placement);
    return ShowAd(placement, AdsType::INTERSTITIAL);
}

bool AdManager::ShowRewardedAd(RewardCallback OnRewarded, const std::string& placement) {
    // Holds the engine pointer rather than the facade, and reports the reward even when OnRewarded
    // is empty.
    RewardCallback wrapper = [OnRewarded = std::move(OnRewarded), engine = &engine(), placement](int value) {
        GameEvents::adRewarded(*engine, placement);
        if (OnRewarded) OnRewarded(value);
    };
    auto* m = adapter();
    if (!m || !m->IsLoadRewardedAd()) return false;
    GameEvents::adShown(engine(), "rewarded", placement);
    // Registered before the video is asked for, so an adapter that rewarded within that call would
    // find this request's callback, not the previous one.
    RegisterInterstitialListener({}, {}, {}, std::move(wrapper));
    ShowAd(placement, AdsType::VIDEO_REWARD);
    return true;
}

bool AdManager::ShowBanner(int /*bannerId*/) {
    auto* m = adapter();
    if (!m) return false;
    try {
        return m->ShowBanner();
    } catch (const std::exception& e) {
        logError(std::string("AdManager: ShowBanner failed: ") + e.what());
        return false;
    }
}

void AdManager::SwitchMREC() {
    auto* m = adapter();
    if (!m) return;
    try {
        m->SwitchMREC();
    } catch (const std::exception& e) {
        logError(std::string("AdManager: SwitchMREC failed: ") + e.what());
    }
}

void AdManager::SwitchBanner() {
    auto* m = adapter();
    if (!m) return;
    try {
        m->SwitchBANNER();
    } catch (const std::exception& e) {
        logError(std::string("AdManager: SwitchBanner failed: ") + e.what());
    }
}

bool AdManager::HideBanner(int /*bannerId*/) {
    auto* m = adapter();
    // With no adapter there is no banner to hide, which counts as success.
    if (!m) return true;
    try {
        m->HideBanner();
    } catch (const std::exception& e) {
        logError(std::string("AdManager: HideBanner failed: ") + e.what());
    }
    return true;
}

bool AdManager::IsLoadedInter() {
    auto* m = adapter();
    return m && m->IsLoadInterstitialAd();
}

bool AdManager::IsLoadedRV() {
    auto* m = adapter();
    return m && m->IsLoadRewardedAd();
}

RewardCallback AdManager::rewardWhileAlive(const Behaviour& owner, RewardCallback fn) {
    // The owner is tested when the reward arrives, not when the callback is made: if a scene load
    // destroys it while the video plays, fn is skipped.
    return [alive = Ref<const Behaviour>(&owner), fn = std::move(fn)](int value) {
        if (alive && fn) fn(value);
    };
}

}  // namespace vm
