/*
 * Keeps a record of SDK calls in memory and writes each one as a line of JSON. Simulators go
 * through journalSdkCall, which finds the journal service on the engine and passes the call to
 * record(); that stamps it with game and real time, stores it and hands the line to writeSdkLine.
 * calls() and callsOf() read the stored records under the same lock.
 */
#include "platform/sdk/SdkJournal.h"

#include "platform/data/EngineSetup.h"
#include "platform/sdk/JsonText.h"
#include "platform/sdk/SdkOutput.h"

namespace vm {

namespace {

/// JSON text in the layout of the other outputs (", " between items).
void appendJson(std::string& out, const nlohmann::ordered_json& v) {
    switch (v.type()) {
        case nlohmann::ordered_json::value_t::null: out += "null"; break;
        case nlohmann::ordered_json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case nlohmann::ordered_json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
        // Kept apart from signed numbers because values above the int64_t range would come out
        // negative through the case above.
        case nlohmann::ordered_json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
        case nlohmann::ordered_json::value_t::number_float: json_text::appendDouble(out, v.get<double>()); break;
        case nlohmann::ordered_json::value_t::string: json_text::appendString(out, v.get_ref<const std::string&>()); break;
        case nlohmann::ordered_json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += ", ";
                first = false;
                appendJson(out, e);
            }
            out += ']';
            break;
        }
        case nlohmann::ordered_json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += ", ";
                first = false;
                json_text::appendString(out, it.key());
                out += ": ";
                appendJson(out, it.value());
            }
            out += '}';
            break;
        }
        // Value types without a case of their own, such as binary data, are written as null.
        default: out += "null"; break;
    }
}

}  // namespace

// The constructing thread is taken as the main thread, so the journal has to be created there.
SdkJournal::SdkJournal(Engine& engine)
    : engine_(engine), mainThread_(std::this_thread::get_id()), frameClock_(engine.gameTime(), engine.realTime()) {}

void SdkJournal::record(std::string_view sdk, std::string_view call, nlohmann::ordered_json args) {
    // A lone value becomes a list of one, true turning into [true]; callsOf relies on args being a
    // list.
    if (!args.is_array()) args = nlohmann::ordered_json::array({std::move(args)});
    const bool onMain = std::this_thread::get_id() == mainThread_;
    std::pair<double, double> clock{engine_.gameTime(), engine_.realTime()};
    if (!onMain) {
        std::lock_guard lock(clockMutex_);
        clock = frameClock_;
    }
    SdkCall c{clock.first, std::string(sdk), std::string(call), std::move(args)};
    c.real = clock.second;
    // Built before the record is moved into calls_, and outside the lock to keep it short.
    std::string line = jsonLine(c);
    std::lock_guard lock(mutex_);  // one order for the records and the file
    calls_.push_back(std::move(c));
    writeSdkLine(engine_, kFile, line);
}

std::vector<SdkCall> SdkJournal::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> SdkJournal::callsOf(std::string_view sdk) const {
    std::vector<std::string> out;
    std::lock_guard lock(mutex_);
    for (const SdkCall& c : calls_) {
        if (c.sdk != sdk) continue;
        std::string args;
        appendJson(args, c.args);
        // Cuts off the list's brackets: "[true]" has 6 characters, so 4 are taken from position 1,
        // giving setConsent(true). An empty list "[]" leaves nothing, as in hideBanner().
        out.push_back(c.call + "(" + args.substr(1, args.size() - 2) + ")");
    }
    return out;
}

std::string SdkJournal::jsonLine(const SdkCall& c) {
    std::string out = "{\"time\": ";
    json_text::appendSeconds(out, c.time);
    out += ", \"real\": ";
    json_text::appendSeconds(out, c.real);
    out += ", \"sdk\": ";
    json_text::appendString(out, c.sdk);
    out += ", \"call\": ";
    json_text::appendString(out, c.call);
    out += ", \"args\": ";
    appendJson(out, c.args);
    out += "}";
    return out;
}

// Without a journal on the engine the call is simply not recorded.
void journalSdkCall(Engine& engine, std::string_view sdk, std::string_view call, nlohmann::ordered_json args) {
    if (auto* j = engine.service<SdkJournal>()) j->record(sdk, call, std::move(args));
}

namespace {
// Before the simulators (order 100), which record into it from their first call.
const EngineSetupRegistration kInstall("sdk-journal", 90, [](Engine& engine) {
    // A journal already present is kept, along with its records.
    if (!engine.service<SdkJournal>()) engine.addService(std::make_unique<SdkJournal>(engine));
});
}  // namespace

}  // namespace vm
