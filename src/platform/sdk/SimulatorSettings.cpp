/*
 * Turns JSON setting values into typed values for the simulators. The readers share one contract:
 * a value is checked for its kind, then for its range or choices where there are any, and `out` is
 * written only after the checks pass. A rejected setting therefore leaves the caller's current
 * value in place. On failure the reader returns false with the reason in `why`; on success `why`
 * is left untouched.
 */
#include "platform/sdk/SimulatorSettings.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vm::sdk_settings {

bool readNumber(const nlohmann::json& v, const std::string& key, double lo, double hi, double& out, std::string& why) {
    if (!v.is_number()) {
        why = fmt::format("'{}' must be a number", key);
        return false;
    }
    double d = v.get<double>();
    // Written as a negated pass so that NaN, which fails both comparisons, is rejected too. Both
    // bounds are allowed: with lo 0 and hi 1, the value 1 passes and 1.5 does not.
    if (!(d >= lo && d <= hi)) {
        why = fmt::format("'{}' must be between {} and {}, got {}", key, lo, hi, d);
        return false;
    }
    out = d;
    return true;
}

bool readString(const nlohmann::json& v, const std::string& key, std::string& out, std::string& why) {
    if (!v.is_string()) {
        why = fmt::format("'{}' must be a string", key);
        return false;
    }
    out = v.get<std::string>();
    return true;
}

bool readBool(const nlohmann::json& v, const std::string& key, bool& out, std::string& why) {
    if (!v.is_boolean()) {
        why = fmt::format("'{}' must be true or false", key);
        return false;
    }
    out = v.get<bool>();
    return true;
}

bool readInt(const nlohmann::json& v, const std::string& key, long long lo, long long hi, long long& out, std::string& why) {
    // The test looks at how the number is stored, so 3 passes but 3.0 is refused instead of being
    // rounded.
    if (!v.is_number_integer()) {
        why = fmt::format("'{}' must be a whole number", key);
        return false;
    }
    long long i = v.get<long long>();
    if (i < lo || i > hi) {
        why = fmt::format("'{}' must be between {} and {}, got {}", key, lo, hi, i);
        return false;
    }
    out = i;
    return true;
}

bool readChoices(const nlohmann::json& v, const std::string& key, const std::vector<std::string>& choices,
                 std::vector<std::string>& out, std::string& why) {
    std::string listed;
    for (const auto& c : choices) listed += (listed.empty() ? "\"" : ", \"") + c + "\"";
    auto bad = [&] {
        why = fmt::format("'{}' takes one of {}, or a non-empty list of them", key, listed);
        return false;
    };
    auto one = [&](const nlohmann::json& w, std::vector<std::string>& into) {
        if (!w.is_string()) return false;
        for (const auto& c : choices)
            if (w == c) {
                into.push_back(c);
                return true;
            }
        return false;
    };
    // Collected apart from `out`, so a list whose second entry is wrong does not leave its first
    // entry behind. Order and repeats are kept, and a single string becomes a list of one.
    std::vector<std::string> list;
    if (v.is_array()) {
        if (v.empty()) return bad();
        for (const auto& w : v)
            if (!one(w, list)) return bad();
    } else if (!one(v, list)) {
        return bad();
    }
    out = std::move(list);
    return true;
}

std::string unknownSetting(const std::string& role, const std::string& key) {
    return fmt::format("unknown {} setting '{}'", role, key);
}

bool isSettingsObject(const nlohmann::json& settings, const std::string& role, std::string& why) {
    if (settings.is_object()) return true;
    why = role + " settings must be an object";
    return false;
}

}  // namespace vm::sdk_settings
