/*
 * Builds the one-line text of an input error and turns a byte offset into the line and column such
 * an error reports.
 */
#include "platform/data/DataError.h"

#include <algorithm>

namespace vm::data {

std::string DataError::format(const std::string& file, const std::string& where, const std::string& field,
                              const std::string& message, int line, int column) {
    std::string out = file.empty() ? std::string("<input>") : file;
    // A line of 0 means the position is unknown, and a column is shown only after a line: "a.json"
    // with 12 and 7 starts "a.json:12:7: ".
    if (line > 0) {
        out += ':' + std::to_string(line);
        if (column > 0) out += ':' + std::to_string(column);
    }
    out += ": ";
    if (!where.empty()) out += where + ": ";
    if (!field.empty()) out += field + ": ";
    // One line, whatever the message holds.
    for (char c : message) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// The base class is initialised before the members, so format reads the strings before they are
// moved from.
DataError::DataError(std::string file, std::string where, std::string field, std::string message, int line,
                     int column)
    : std::runtime_error(format(file, where, field, message, line, column)),
      file_(std::move(file)),
      where_(std::move(where)),
      field_(std::move(field)),
      message_(std::move(message)),
      line_(line),
      column_(column) {}

std::pair<int, int> lineColumn(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    int line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    return {line, int(offset - lineStart) + 1};
}

}  // namespace vm::data
