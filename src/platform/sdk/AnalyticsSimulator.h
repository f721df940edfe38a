#pragma once
// A stand-in for the analytics SDK and its crash reporter. Every logged event is kept in memory and
// written as one line of analytics.jsonl:
//   {"time": 12.350, "real": 12.350, "name": "level_start", "params": [["level_name", "vellomark"], ["level_name", "city"]]}
// time is the engine's game time in seconds (3 decimals), so a run is the same for the same seed
// and script; params keep their order and may repeat a name; doubles are written round-trip exact.
//
// Configuration (`{"sdk": {"analytics": {...}}}`), every key optional:
//   collectionEnabled true     when false, events are dropped as the SDK would with collection off
//   dependencies "Available"   the dependency check's outcome: "Available" or one of the unavailable
//                              statuses ("UnavailableMissing", "UnavailableUpdateRequired", ...)
//   checkSeconds 0.2           real seconds the dependency check takes
// Events are logged on the main thread; the dependency check's continuation runs on the SDK worker
// thread (SdkThreads), or at once when the engine has none.
#include <atomic>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/data/ConfigurableService.h"
#include "platform/sdk/AnalyticsSdk.h"

namespace vm {

struct LoggedAnalyticsEvent {
    double time = 0.0;  // engine game time, seconds
    std::string name;
    std::vector<AnalyticsParameter> params;
    double real = 0.0;  // engine real (unscaled) time, seconds
};

class AnalyticsSimulator : public AnalyticsSdk, public ConfigurableService {
public:
    explicit AnalyticsSimulator(Engine& engine);

    static constexpr std::string_view kRole = "analytics";
    std::string_view role() const override { return kRole; }
    bool configure(const nlohmann::json& settings, std::string& why) override;

    using AnalyticsSdk::logEvent;
    void logEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) override;
    void resetAnalyticsData() override;
    CrashReporter& crashReporter() override { return crash_; }
    void checkAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) override;
    AnalyticsApp* defaultInstance() override { return &app_; }

    /// How many dependency checks were started.
    int dependencyChecks() const { return checks_; }

    const std::vector<LoggedAnalyticsEvent>& events() const { return events_; }
    int resets() const { return resets_; }
    const std::vector<std::string>& crashLogs() const { return crash_.logs; }
    const std::vector<std::string>& recordedErrors() const { return crash_.errors; }

    /// The event as a line of analytics.jsonl (without the line break).
    static std::string jsonLine(const LoggedAnalyticsEvent& event);

private:
    struct Crashes : CrashReporter {
        explicit Crashes(Engine& e) : engine(e) {}
        Engine& engine;
        std::vector<std::string> logs, errors;
        void crashLog(std::string_view message) override;
        void recordError(std::string_view message) override;
        void setReportUncaughtExceptionsAsFatal(bool on) override;
        bool reportUncaughtExceptionsAsFatal() const override { return fatal; }
        std::atomic<bool> fatal{false};
    };

    Engine& engine_;
    bool collectionEnabled_ = true;
    std::vector<LoggedAnalyticsEvent> events_;
    int resets_ = 0;
    Crashes crash_;
    DependencyStatus dependencies_ = DependencyStatus::Available;
    double checkSeconds_ = 0.2;
    int checks_ = 0;
    AnalyticsApp app_{"[DEFAULT]"};
};

}  // namespace vm
