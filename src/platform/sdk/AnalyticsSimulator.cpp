/*
 * Records what the game reports to analytics: an event is journaled, then, while collection is on,
 * written out as a JSON line and kept in a list. Crash messages go through the nested reporter
 * into its own lists. configure sets the state that later calls read, including the outcome and
 * delay of the dependency check. The event list, counters and settings have no lock here; the
 * reporter's fatal flag is atomic.
 */
#include "platform/sdk/AnalyticsSimulator.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/data/OutputFiles.h"
#include "platform/sdk/JsonText.h"
#include "platform/sdk/SdkJournal.h"
#include "platform/sdk/SdkOutput.h"
#include "platform/sdk/SdkThreads.h"
#include "platform/sdk/SimulatorSettings.h"

namespace vm {

AnalyticsSimulator::AnalyticsSimulator(Engine& engine) : engine_(engine), crash_(engine) {}

namespace {
// configure builds its list of accepted names from this table and maps the picked name back
// through it, so a new status has to be added here as well as in the switch below.
constexpr DependencyStatus kStatuses[] = {
    DependencyStatus::Available,           DependencyStatus::UnavailableDisabled,
    DependencyStatus::UnavailableInvalid,  DependencyStatus::UnavailableMissing,
    DependencyStatus::UnavailablePermission, DependencyStatus::UnavailableUpdateRequired,
    DependencyStatus::UnavailableUpdating, DependencyStatus::UnavailableOther,
};
}  // namespace

const char* dependencyStatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available: return "Available";
        case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing: return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission: return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdateRequired: return "UnavailableUpdateRequired";
        case DependencyStatus::UnavailableUpdating: return "UnavailableUpdating";
        case DependencyStatus::UnavailableOther: return "UnavailableOther";
    }
    // Reached for a value outside the enumerators, so callers still get a printable name.
    return "UnavailableOther";
}

bool AnalyticsSimulator::configure(const nlohmann::json& settings, std::string& why) {
    if (!sdk_settings::isSettingsObject(settings, "analytics", why)) return false;
    // The values are read into copies and stored after the loop, so settings rejected at a later
    // key leave the earlier configuration untouched.
    bool collection = collectionEnabled_;
    DependencyStatus dependencies = dependencies_;
    double checkSeconds = checkSeconds_;
    for (const auto& [key, v] : settings.items()) {
        bool ok = true;
        if (key == "collectionEnabled") ok = sdk_settings::readBool(v, key, collection, why);
        else if (key == "checkSeconds") ok = sdk_settings::readNumber(v, key, 0, sdk_settings::kForever, checkSeconds, why);
        else if (key == "dependencies") {
            std::vector<std::string> names, picked;
            for (DependencyStatus st : kStatuses) names.emplace_back(dependencyStatusName(st));
            ok = sdk_settings::readChoices(v, key, names, picked, why);
            // Rejects an empty list as well as a longer one, which is what makes picked[0] valid
            // below.
            if (ok && picked.size() != 1) ok = false, why = "'dependencies' takes one status name";
            if (ok)
                for (DependencyStatus st : kStatuses)
                    if (picked[0] == dependencyStatusName(st)) dependencies = st;
        } else {
            why = sdk_settings::unknownSetting("analytics", key);
            ok = false;
        }
        if (!ok) return false;
    }
    collectionEnabled_ = collection;
    dependencies_ = dependencies;
    checkSeconds_ = checkSeconds;
    return true;
}

void AnalyticsSimulator::checkAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) {
    journalSdkCall(engine_, kRole, "checkAndFixDependenciesAsync");
    ++checks_;
    // The outcome is fixed when the check starts; a configure call during the wait affects later
    // checks, not this one.
    const DependencyStatus outcome = dependencies_;
    SdkThreads* threads = engine_.service<SdkThreads>();
    // Without worker threads the continuation runs inside this call and checkSeconds plays no
    // part, so a caller must be ready for the answer before the call returns.
    if (!threads) {
        if (continuation) continuation(outcome);
        return;
    }
    // The task captures the outcome and the continuation but not the simulator, so it touches no
    // simulator state from the worker.
    threads->runOnWorkerAfter(checkSeconds_, [outcome, c = std::move(continuation)] {
        if (c) c(outcome);
    });
}

void AnalyticsSimulator::logEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
    // Parameters become an array of pairs instead of an object, because object keys could not
    // repeat: two level_name entries stay [["level_name", "a"], ["level_name", "b"]].
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (const AnalyticsParameter& p : parameters)
        std::visit([&](const auto& v) { params.push_back(nlohmann::ordered_json::array({p.name, v})); }, p.value);
    // Journaled ahead of the collection check, so a dropped event still shows up as a call.
    journalSdkCall(engine_, kRole, "logEvent", nlohmann::ordered_json::array({std::string(name), std::move(params)}));
    if (!collectionEnabled_) return;
    // Name and parameters are copied, since the view and the span need to be valid only during the
    // call.
    LoggedAnalyticsEvent e{engine_.gameTime(), std::string(name), {parameters.begin(), parameters.end()}};
    e.real = engine_.realTime();
    // The line has to be built before the move below empties the event.
    writeSdkLine(engine_, OutputFiles::kAnalytics, jsonLine(e));
    events_.push_back(std::move(e));
}

void AnalyticsSimulator::resetAnalyticsData() {
    journalSdkCall(engine_, kRole, "resetAnalyticsData");
    // Counts the call; the events recorded so far stay in the list.
    ++resets_;
}

void AnalyticsSimulator::Crashes::setReportUncaughtExceptionsAsFatal(bool on) {
    journalSdkCall(engine, "crashReporter", "setReportUncaughtExceptionsAsFatal", {on});
    fatal = on;
}

void AnalyticsSimulator::Crashes::crashLog(std::string_view message) {
    journalSdkCall(engine, "crashReporter", "crashLog", nlohmann::ordered_json::array({std::string(message)}));
    logs.emplace_back(message);
}

void AnalyticsSimulator::Crashes::recordError(std::string_view message) {
    journalSdkCall(engine, "crashReporter", "recordError", nlohmann::ordered_json::array({std::string(message)}));
    errors.emplace_back(message);
}

// Builds the text by hand so that number formats and parameter order are under its control. A
// post_score event with score 5 at 12.35 seconds gives {"time": 12.350, "real": 12.350, "name":
// "post_score", "params": [["score", 5]]}; without parameters the list is [].
std::string AnalyticsSimulator::jsonLine(const LoggedAnalyticsEvent& event) {
    std::string out = "{\"time\": ";
    json_text::appendSeconds(out, event.time);
    out += ", \"real\": ";
    json_text::appendSeconds(out, event.real);
    out += ", \"name\": ";
    json_text::appendString(out, event.name);
    out += ", \"params\": [";
    bool first = true;
    for (const AnalyticsParameter& p : event.params) {
        out += first ? "[" : ", [";
        first = false;
        json_text::appendString(out, p.name);
        out += ", ";
        if (auto s = std::get_if<std::string>(&p.value)) json_text::appendString(out, *s);
        else if (auto i = std::get_if<std::int64_t>(&p.value)) out += std::to_string(*i);
        else json_text::appendDouble(out, std::get<double>(p.value));
        out += "]";
    }
    out += "]}";
    return out;
}

}  // namespace vm
