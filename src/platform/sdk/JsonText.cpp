/*
 * Appends single JSON values to the caller's string, so that a line can be built piece by piece in
 * a fixed layout.
 */
#include "platform/sdk/JsonText.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace vm::json_text {

void appendString(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would be taken for
        // control characters below; unsigned, they pass through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) out += fmt::format("\\u{:04x}", unsigned(c));
                else out += ch;
        }
    }
    out += '"';
}

void appendDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);  // shortest round-trip form
    std::string_view text(buf, ec == std::errc() ? size_t(end - buf) : 0);
    out += text;
    // 2 becomes 2.0, while 0.5 and 1e+30 already read as doubles and stay as they are.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void appendSeconds(std::string& out, double seconds) { out += fmt::format("{:.3f}", seconds); }

}  // namespace vm::json_text
