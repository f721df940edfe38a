#include "platform/sdk/AttributionSimulator.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/sdk/JsonText.h"
#include "platform/sdk/SdkOutput.h"

namespace vm {

AttributionSimulator::AttributionSimulator(Engine& engine)
    : engine_(engine), mainThread_(std::this_thread::get_id()), frameGameTime_(engine.gameTime()) {}

bool AttributionSimulator::configure(const nlohmann::json& settings, std::string& why) {
    if (!settings.is_object()) {
        why = "attribution settings must be an object";
        return false;
    }
    bool enabled = enabled_;
    for (const auto& [key, v] : settings.items()) {
        if (key != "enabled") {
            why = fmt::format("unknown attribution setting '{}'", key);
            return false;
        }
        if (!v.is_boolean()) {
            why = "'enabled' must be true or false";
            return false;
        }
        enabled = v.get<bool>();
    }
    enabled_ = enabled;
    return true;
}

void AttributionSimulator::trackAdRevenue(const AdRevenueRecord& record) {
    if (!enabled_) return;
    const bool onMain = std::this_thread::get_id() == mainThread_;
    TrackedAdRevenue t{onMain ? engine_.gameTime() : frameGameTime_.load(), record};
    std::string line = jsonLine(t);
    if (onMain) {
        writePending();  // keep the file in the order of the calls
        {
            std::lock_guard lock(mutex_);
            records_.push_back(std::move(t));
        }
        writeSdkLine(engine_, kOutputFile, line);
        return;
    }
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(t));
    unwritten_.push_back(std::move(line));
}

void AttributionSimulator::writePending() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(unwritten_);
    }
    for (const std::string& l : lines) writeSdkLine(engine_, kOutputFile, l);
}

void AttributionSimulator::onInput() { frameGameTime_ = engine_.gameTime(); }
void AttributionSimulator::onSdkDispatch() { writePending(); }
void AttributionSimulator::onEndOfFrame() { writePending(); }

std::vector<TrackedAdRevenue> AttributionSimulator::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::string AttributionSimulator::jsonLine(const TrackedAdRevenue& tracked) {
    const AdRevenueRecord& r = tracked.record;
    auto optional = [](std::string& out, const std::optional<std::string>& s) {
        if (s) json_text::appendString(out, *s);
        else out += "null";
    };
    std::string out = "{\"time\": ";
    json_text::appendSeconds(out, tracked.time);
    out += ", \"source\": ";
    json_text::appendString(out, r.source);
    out += ", \"revenue\": ";
    json_text::appendDouble(out, r.revenue);
    out += ", \"currency\": ";
    json_text::appendString(out, r.currency);
    out += ", \"network\": ";
    optional(out, r.network);
    out += ", \"unit\": ";
    optional(out, r.unit);
    out += ", \"placement\": ";
    optional(out, r.placement);
    out += "}";
    return out;
}

}  // namespace vm
