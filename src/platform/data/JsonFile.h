#pragma once
// Reading the JSON of content files and session scripts: comments allowed, a duplicate key in an
// object is bad input (the parser would silently keep the last one), nesting is bounded, and a
// syntax error names its line and column.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vm::data {

/// Deepest nesting of arrays and objects a data file may use.
constexpr int kMaxJsonDepth = 128;
/// Largest content file or session script read, in bytes (32 MiB: ten times the largest scene the
/// game could hold, small enough that a hostile file cannot exhaust a phone's memory).
constexpr size_t kMaxDataFileBytes = size_t(32) << 20;

/// Parses `text`; throws DataError naming `file` (as shown in messages).
nlohmann::json parseJson(std::string_view text, const std::string& file);
/// Reads and parses the file at `path`; `shownAs` is the name used in messages.
nlohmann::json readJsonFile(const std::filesystem::path& path, const std::string& shownAs);
/// The whole file as text; throws DataError when it cannot be read.
std::string readTextFile(const std::filesystem::path& path, const std::string& shownAs);

/// The JSON type of `j` in words, for messages ("string", "integer", "object", ...).
std::string jsonTypeName(const nlohmann::json& j);

/// Why `j` cannot be a float, in words for a message ("expected a number, got \"x\"", "1e+300 does not
/// fit a float (at most 3.4028235e+38 either way)"); empty when it can.
std::string notAFloat(const nlohmann::json& j);

}  // namespace vm::data
