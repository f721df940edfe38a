#include "platform/sdk/AnalyticsSimulator.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/data/OutputFiles.h"
#include "platform/sdk/JsonText.h"
#include "platform/sdk/SdkJournal.h"
#include "platform/sdk/SdkOutput.h"

namespace vm {

AnalyticsSimulator::AnalyticsSimulator(Engine& engine) : engine_(engine), crash_(engine) {}

bool AnalyticsSimulator::configure(const nlohmann::json& settings, std::string& why) {
    if (!settings.is_object()) {
        why = "analytics settings must be an object";
        return false;
    }
    bool collection = collectionEnabled_;
    for (const auto& [key, v] : settings.items()) {
        if (key != "collectionEnabled") {
            why = fmt::format("unknown analytics setting '{}'", key);
            return false;
        }
        if (!v.is_boolean()) {
            why = "'collectionEnabled' must be true or false";
            return false;
        }
        collection = v.get<bool>();
    }
    collectionEnabled_ = collection;
    return true;
}

void AnalyticsSimulator::logEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) {
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (const AnalyticsParameter& p : parameters)
        std::visit([&](const auto& v) { params.push_back(nlohmann::ordered_json::array({p.name, v})); }, p.value);
    journalSdkCall(engine_, kRole, "logEvent", nlohmann::ordered_json::array({std::string(name), std::move(params)}));
    if (!collectionEnabled_) return;
    LoggedAnalyticsEvent e{engine_.gameTime(), std::string(name), {parameters.begin(), parameters.end()}};
    writeSdkLine(engine_, OutputFiles::kAnalytics, jsonLine(e));
    events_.push_back(std::move(e));
}

void AnalyticsSimulator::resetAnalyticsData() {
    journalSdkCall(engine_, kRole, "resetAnalyticsData");
    ++resets_;
}

void AnalyticsSimulator::Crashes::crashLog(std::string_view message) {
    journalSdkCall(engine, "crashReporter", "crashLog", nlohmann::ordered_json::array({std::string(message)}));
    logs.emplace_back(message);
}

void AnalyticsSimulator::Crashes::recordError(std::string_view message) {
    journalSdkCall(engine, "crashReporter", "recordError", nlohmann::ordered_json::array({std::string(message)}));
    errors.emplace_back(message);
}

std::string AnalyticsSimulator::jsonLine(const LoggedAnalyticsEvent& event) {
    std::string out = "{\"time\": ";
    json_text::appendSeconds(out, event.time);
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
