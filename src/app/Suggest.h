#pragma once
// "Did you mean ...?": the known name nearest to a mistyped one, for the command's messages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm::app {

/// The name of `known` nearest to `typed` (by edits, letter case counting for little), when it is
/// near enough to be what was meant: at most a third of the letters wrong, and nearer than any other.
std::optional<std::string> nearestName(std::string_view typed, const std::vector<std::string>& known);

/// "; did you mean 'x'?" or nothing, for the end of a message.
std::string didYouMean(std::string_view typed, const std::vector<std::string>& known);

}  // namespace vm::app
