#pragma once
// The analytics SDK: events with ordered parameters, the standard event and parameter names it
// offers, clearing the analytics data kept on the device, and its crash reporter.
// Called on the engine's main thread.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/core/Engine.h"

namespace vm {

/// One event parameter: a string, a 64-bit integer or a double. Parameters travel as an ordered
/// list and a name may repeat.
struct AnalyticsParameter {
    using Value = std::variant<std::string, std::int64_t, double>;
    std::string name;
    Value value;

    friend bool operator==(const AnalyticsParameter&, const AnalyticsParameter&) = default;
};

/// The SDK's standard event and parameter names.
namespace AnalyticsNames {
inline constexpr std::string_view EventLevelStart = "level_start";
inline constexpr std::string_view EventLevelEnd = "level_end";
inline constexpr std::string_view EventLevelUp = "level_up";
inline constexpr std::string_view EventAppOpen = "app_open";
inline constexpr std::string_view EventPostScore = "post_score";
inline constexpr std::string_view EventAdImpression = "ad_impression";
inline constexpr std::string_view ParameterLevelName = "level_name";
inline constexpr std::string_view ParameterLevel = "level";
inline constexpr std::string_view ParameterScore = "score";
inline constexpr std::string_view ParameterAdFormat = "ad_format";
}  // namespace AnalyticsNames

/// Whether the native components the SDK needs are in place (the answer of its dependency check).
enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdateRequired,
    UnavailableUpdating,
    UnavailableOther,
};
/// "Available", "UnavailableDisabled", ... as the SDK names its statuses.
const char* dependencyStatusName(DependencyStatus status);

/// The SDK's default application object: what it was set up with.
struct AnalyticsApp {
    std::string name;
};

/// The crash reporter that comes with the analytics SDK.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    /// A breadcrumb line sent along with the next crash report.
    virtual void crashLog(std::string_view message) = 0;
    /// A non-fatal error report.
    virtual void recordError(std::string_view message) = 0;
    /// Whether an uncaught exception is reported as a fatal crash. Any thread.
    virtual void setReportUncaughtExceptionsAsFatal(bool on) = 0;
    virtual bool reportUncaughtExceptionsAsFatal() const = 0;
};

class AnalyticsSdk : public Service {
public:
    virtual void logEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) = 0;
    void logEvent(std::string_view name) { logEvent(name, {}); }
    /// Clears the analytics data the SDK keeps on the device.
    virtual void resetAnalyticsData() = 0;
    virtual CrashReporter& crashReporter() = 0;

    /// Checks the native components the SDK needs and fixes them where it can; `continuation` gets
    /// the outcome once, on a worker thread of the SDK's task system.
    virtual void checkAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) = 0;
    /// The default application object; usable once a check said Available. Any thread.
    virtual AnalyticsApp* defaultInstance() = 0;
};

}  // namespace vm
