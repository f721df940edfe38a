/*
 * Turns calls from the game into named analytics events. The event methods build a short list of
 * typed parameters and pass it to log, the one place that hands events to the SDK. Instance is set
 * at creation and released at destruction, and both steps compare it with this object so that a
 * duplicate cannot disturb the live facade.
 */
#include "analytics/FireBaseManager.h"

#include <span>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(FireBaseManager)
void FireBaseManager::describe(TypeBuilder<FireBaseManager>& t) {
    // AnalyticsLevelFail has two overloads, so its entry below needs the cast to pick the one that
    // takes only the level number.
    t.method("AnalyticsSessionStart", &FireBaseManager::AnalyticsSessionStart)
        .method("AnalyticsProgress", &FireBaseManager::AnalyticsProgress)
        .method("AnalyticsScore", &FireBaseManager::AnalyticsScore)
        .method("SendAdImpression", &FireBaseManager::SendAdImpression)
        .method("ResetAnalyticsData", &FireBaseManager::ResetAnalyticsData)
        .method("DebugLog", &FireBaseManager::DebugLog)
        .method("AnalyticsLevelFail", static_cast<void (FireBaseManager::*)(int)>(&FireBaseManager::AnalyticsLevelFail));
}

namespace {
constexpr const char* kLevelLine = "Logging a level up event.";
namespace N = AnalyticsNames;

AnalyticsParameter text(std::string_view name, const std::string& value) { return {std::string(name), value}; }
AnalyticsParameter whole(std::string_view name, int value) { return {std::string(name), std::int64_t(value)}; }
AnalyticsParameter real(std::string_view name, double value) { return {std::string(name), value}; }
}  // namespace

void FireBaseManager::onCreated() {
    // A duplicate returns before it touches Instance or asks to be kept across loads; only its own
    // scene object is destroyed.
    if (Instance && Instance.get() != this) {
        engine().destroy(object());
        return;
    }
    engine().keepAcrossLoads(object());
    Instance = this;
}

void FireBaseManager::onDestroyed() {
    // A duplicate is destroyed while another facade is live, so Instance is cleared only by the
    // object it points to.
    if (Instance.get() == this) Instance.reset();
}

void FireBaseManager::log(std::string_view event, std::initializer_list<AnalyticsParameter> parameters) {
    // The span points into the caller's initializer list, which lives only until this call
    // returns. Without the SDK service the event is dropped silently.
    if (auto* sdk = engine().service<AnalyticsSdk>()) sdk->logEvent(event, std::span<const AnalyticsParameter>(parameters.begin(), parameters.size()));
}

void FireBaseManager::AnalyticsModeSelect(const std::string& GameName, const std::string& Mode) {
    logDebug(kLevelLine);
    log(N::EventLevelStart, {text(N::ParameterLevelName, GameName), text(N::ParameterLevelName, Mode)});
}

void FireBaseManager::AnalyticsGameFailed(const std::string& GameName, const std::string& Mode) {
    logDebug(kLevelLine);
    log(N::EventLevelEnd, {text(N::ParameterLevelName, GameName), text(N::ParameterLevelName, Mode)});
}

void FireBaseManager::AnalyticsLevelStart(const std::string& GameName, const std::string& Mode, int levelnum) {
    logDebug(kLevelLine);
    log(N::EventLevelStart, {text(N::ParameterLevelName, GameName), text(N::ParameterLevelName, Mode),
                             whole(N::ParameterLevel, levelnum)});
}

// A completed level is logged as EventLevelUp, whereas both AnalyticsLevelFail overloads and
// AnalyticsGameFailed share EventLevelEnd; only a completion therefore has an event of its own.
void FireBaseManager::AnalyticsLevelComplete(const std::string& GameName, const std::string& Mode, int levelnum) {
    logDebug(kLevelLine);
    log(N::EventLevelUp, {text(N::ParameterLevelName, GameName), text(N::ParameterLevelName, Mode),
                          whole(N::ParameterLevel, levelnum)});
}

void FireBaseManager::AnalyticsLevelFail(const std::string& GameName, const std::string& Mode, int levelnum) {
    logDebug(kLevelLine);
    log(N::EventLevelEnd, {text(N::ParameterLevelName, GameName), text(N::ParameterLevelName, Mode),
                           whole(N::ParameterLevel, levelnum)});
}

void FireBaseManager::AnalyticsLevelFail(int levelnum) {
    logDebug(kLevelLine);
    log(N::EventLevelEnd, {whole(N::ParameterLevel, levelnum)});
}

void FireBaseManager::AnalyticsSessionStart() {
    logDebug(kLevelLine);
    // The event carries no parameters, so log receives an empty list and passes on an empty span.
    log(N::EventAppOpen, {});
}

void FireBaseManager::AnalyticsProgress() {
    logDebug("Logging a progress event.");
    const float percent = 0.4f;
    log("progress", {real("percent", double(percent))});
}

void FireBaseManager::AnalyticsScore(float score) {
    logDebug("Logging a post-score event.");
    log(N::EventPostScore, {real(N::ParameterScore, double(score))});
}

// Unlike the level, progress and score events, this one writes no debug line.
void FireBaseManager::SendAdImpression(const std::string& AdType) {
    log(N::EventAdImpression, {text(N::ParameterAdFormat, AdType)});
}

void FireBaseManager::ResetAnalyticsData() {
    logDebug("Reset analytics data.");
    // As in log, a missing SDK service turns the call into a no-op after the debug line.
    if (auto* sdk = engine().service<AnalyticsSdk>()) sdk->resetAnalyticsData();
}

void FireBaseManager::DebugLog(const std::string& s) { logDebug(s); }

}  // namespace vm
