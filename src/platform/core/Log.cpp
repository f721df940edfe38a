/*
 * Stamps each line with the clock's time, passes it to the sinks in the order they were added,
 * then stores it if keeping is on.
 */
#include "platform/core/Log.h"

#include <fmt/format.h>

namespace vm {

void Log::write(LogLevel level, std::string_view text) {
    LogLine line{clock_ ? clock_() : 0.0, level, std::string(text)};
    for (auto& sink : sinks_) sink(line);
    // Moved from only after the sinks have read it; while keeping is off, contains() cannot find
    // new lines.
    if (keep_) lines_.push_back(std::move(line));
}

bool Log::contains(std::string_view fragment) const {
    for (const auto& l : lines_)
        if (l.text.find(fragment) != std::string::npos) return true;
    return false;
}

const char* logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Error: return "error";
    }
    return "?";
}

std::string Log::format(const LogLine& line) {
    return fmt::format("{:.3f} {} {}", line.gameSeconds, logLevelName(line.level), line.text);
}

}  // namespace vm
