/*
 * Journals each ad-revenue call, then keeps the record in memory and writes it as one JSON line
 * while tracking is enabled. Calls may come from the main thread or from another one, and the two
 * get their time stamps differently: the main thread reads the engine clock directly, others take
 * the snapshot that onInput stores. One mutex guards that snapshot and a second one guards the
 * record list together with the output file.
 */
#include "platform/sdk/AttributionSimulator.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/data/OutputFiles.h"
#include "platform/sdk/JsonText.h"
#include "platform/sdk/SdkJournal.h"
#include "platform/sdk/SdkOutput.h"

namespace vm {

// Must run on the main thread, because the id taken here decides later which calls may use the
// live clock. The snapshot starts with the current times, so a worker call before the first
// onInput still gets a stamp.
AttributionSimulator::AttributionSimulator(Engine& engine)
    : engine_(engine), mainThread_(std::this_thread::get_id()), frameClock_(engine.gameTime(), engine.realTime()) {}

bool AttributionSimulator::configure(const nlohmann::json& settings, std::string& why) {
    if (!settings.is_object()) {
        why = "attribution settings must be an object";
        return false;
    }
    // Works on a local copy, so a rejected key leaves the current setting unchanged; an empty
    // object changes nothing.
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
    auto optional = [](const std::optional<std::string>& s) { return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr); };
    journalSdkCall(engine_, kRole, "trackAdRevenue",
                   nlohmann::ordered_json::array({nlohmann::ordered_json::object({{"source", record.source},
                                                                  {"revenue", record.revenue},
                                                                  {"currency", record.currency},
                                                                  {"network", optional(record.network)},
                                                                  {"unit", optional(record.unit)},
                                                                  {"placement", optional(record.placement)}})}));
    // Comes after the journal call, so a disabled tracker still journals the call but adds no
    // record and no line.
    if (!enabled_) return;
    const bool onMain = std::this_thread::get_id() == mainThread_;
    std::pair<double, double> clock{engine_.gameTime(), engine_.realTime()};
    if (!onMain) {
        std::lock_guard lock(clockMutex_);
        clock = frameClock_;
    }
    TrackedAdRevenue t{clock.first, record};
    t.real = clock.second;
    // Built before the lock to keep the locked section short, and before the record is moved into
    // the list, which would leave its strings unspecified.
    std::string line = jsonLine(t);
    std::lock_guard lock(mutex_);  // one order for the records and the file
    records_.push_back(std::move(t));
    writeSdkLine(engine_, OutputFiles::kAttribution, line);
}

// Both times are replaced under one lock, so a worker never pairs the game time of one frame with
// the real time of another.
void AttributionSimulator::onInput() {
    std::lock_guard lock(clockMutex_);
    frameClock_ = {engine_.gameTime(), engine_.realTime()};
}

std::vector<TrackedAdRevenue> AttributionSimulator::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::string AttributionSimulator::jsonLine(const TrackedAdRevenue& tracked) {
    const AdRevenueRecord& r = tracked.record;
    auto optional = [](std::string& out, const std::optional<std::string>& s) {
        // An unset field becomes a bare null, while one set to an empty string is written as a
        // quoted string.
        if (s) json_text::appendString(out, *s);
        else out += "null";
    };
    std::string out = "{\"time\": ";
    json_text::appendSeconds(out, tracked.time);
    out += ", \"real\": ";
    json_text::appendSeconds(out, tracked.real);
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
