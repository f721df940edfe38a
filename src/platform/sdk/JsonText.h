#pragma once
// Writing the SDK simulators' JSON lines by hand, so that the layout ("key": value, ", " between
// items) and the numbers are exactly as the output format documents them.
#include <string>
#include <string_view>

namespace vm::json_text {

/// Appends `s` as a JSON string literal (quotes, backslashes and control characters escaped).
void appendString(std::string& out, std::string_view s);
/// Appends the shortest text that reads back as exactly `d` (0.4000000059604645, not 0.4), with
/// ".0" added to whole numbers so that the value stays a double; NaN and infinities become null.
void appendDouble(std::string& out, double d);
/// Appends a time stamp in seconds with 3 decimals.
void appendSeconds(std::string& out, double seconds);

}  // namespace vm::json_text
