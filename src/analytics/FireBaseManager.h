#pragma once
// The analytics facade: each operation writes its debug line, then logs one event through the
// analytics SDK. It lives for the whole run: the facade of the first scene that holds one survives
// every scene load, and a duplicate created by a later scene destroys its own scene object.
#include <cstdint>
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/sdk/AnalyticsSdk.h"

namespace vm {

class FireBaseManager : public Behaviour {
    VM_BEHAVIOUR(FireBaseManager, Behaviour)

public:
    /// The live facade; empty once it is destroyed.
    static inline Ref<FireBaseManager> Instance;
    /// Not changed by the game.
    DependencyStatus dependencyStatus = DependencyStatus::UnavailableOther;

    /// Level start with the level name twice: the game name, then the mode.
    void AnalyticsModeSelect(const std::string& GameName, const std::string& Mode);
    /// Level end with the level name twice.
    void AnalyticsGameFailed(const std::string& GameName, const std::string& Mode);
    void AnalyticsLevelStart(const std::string& GameName, const std::string& Mode, int levelnum);
    void AnalyticsLevelComplete(const std::string& GameName, const std::string& Mode, int levelnum);
    void AnalyticsLevelFail(const std::string& GameName, const std::string& Mode, int levelnum);
    /// Level end with the level only.
    void AnalyticsLevelFail(int levelnum);
    void AnalyticsSessionStart();
    /// "progress" with "percent" = the single-precision 0.4 widened to double (0.4000000059604645).
    void AnalyticsProgress();
    void AnalyticsScore(float score);
    void SendAdImpression(const std::string& AdType);
    /// Asks the SDK to clear the analytics data it keeps on the device.
    void ResetAnalyticsData();
    void DebugLog(const std::string& s);

    void onCreated() override;
    void onDestroyed() override;

protected:
    /// Not changed by the game.
    bool firebaseInitialized = false;

private:
    void log(std::string_view event, std::initializer_list<AnalyticsParameter> parameters);
};

}  // namespace vm
