#pragma once
// Reading one setting of a session script's `sdk` step for a simulator: each reader checks the
// value's kind and range and, when it does not fit, gives a one-line reason naming the key.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vm::sdk_settings {

/// Long enough to mean "never" for a latency in seconds.
inline constexpr double kForever = 1e9;

bool readNumber(const nlohmann::json& v, const std::string& key, double lo, double hi, double& out, std::string& why);
bool readString(const nlohmann::json& v, const std::string& key, std::string& out, std::string& why);
bool readBool(const nlohmann::json& v, const std::string& key, bool& out, std::string& why);
bool readInt(const nlohmann::json& v, const std::string& key, long long lo, long long hi, long long& out, std::string& why);
/// One of `choices`, or a non-empty list of them (one per use in order; the last one repeats).
bool readChoices(const nlohmann::json& v, const std::string& key, const std::vector<std::string>& choices,
                 std::vector<std::string>& out, std::string& why);
/// The reason for a key the simulator does not know: "unknown ROLE setting 'KEY'".
std::string unknownSetting(const std::string& role, const std::string& key);
/// Checks that `settings` is a JSON object; the reason names the role otherwise.
bool isSettingsObject(const nlohmann::json& settings, const std::string& role, std::string& why);

}  // namespace vm::sdk_settings
