#pragma once
// Bad input in a content file or a session script: one line that names the file, the place in it
// (an object path, a template, a script step) and the field, with line and column when known.
//   content/scenes/MainMenu.json: object 'Canvas/PlayButton': Button.onClick[0].method: MenuUIManager has no bindable method 'PlayPresed'
//   content/scenes/MainMenu.json:12:7: syntax error while parsing object key - unexpected '}'
#include <stdexcept>
#include <string>
#include <utility>

namespace vm::data {

class DataError : public std::runtime_error {
public:
    DataError(std::string file, std::string where, std::string field, std::string message, int line = 0,
              int column = 0);

    const std::string& file() const { return file_; }
    /// "object 'A/B'", "template 'Zombie/Head'", "step 3 (press)", or empty.
    const std::string& where() const { return where_; }
    /// "Button.onClick[0].argument", "placement.position", or empty.
    const std::string& field() const { return field_; }
    const std::string& message() const { return message_; }
    int line() const { return line_; }
    int column() const { return column_; }

    static std::string format(const std::string& file, const std::string& where, const std::string& field,
                              const std::string& message, int line, int column);

private:
    std::string file_, where_, field_, message_;
    int line_ = 0, column_ = 0;
};

/// 1-based line and column of the character at byte offset `offset` of `text` (clamped to the text).
std::pair<int, int> lineColumn(std::string_view text, size_t offset);

}  // namespace vm::data
