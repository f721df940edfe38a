#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

/// How much a line matters, least first: debug lines trace what the game does (some every frame),
/// info lines tell what happened, error lines what went wrong.
enum class LogLevel { Debug, Info, Error };

/// "debug", "info" or "error".
const char* logLevelName(LogLevel level);

/// One engine log line: the game time it was written at, its level and the text verbatim.
struct LogLine {
    double gameSeconds = 0.0;
    LogLevel level = LogLevel::Info;
    std::string text;
};

/// The engine log. Lines are kept in memory in order and handed to every sink as they come.
class Log {
public:
    using Sink = std::function<void(const LogLine&)>;
    using Clock = std::function<double()>;

    /// Where the time stamp of each line comes from (the engine's game time); 0 when unset.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void addSink(Sink sink) { sinks_.push_back(std::move(sink)); }
    /// Keep lines in memory (on by default); long runs that stream to a file may turn it off.
    void setKeepLines(bool keep) { keep_ = keep; }

    void debug(std::string_view text) { write(LogLevel::Debug, text); }
    void info(std::string_view text) { write(LogLevel::Info, text); }
    void error(std::string_view text) { write(LogLevel::Error, text); }
    void write(LogLevel level, std::string_view text);

    const std::vector<LogLine>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    /// True when some kept line contains `fragment`.
    bool contains(std::string_view fragment) const;

    /// The line as written to log.txt: `<seconds, 3 decimals> <debug|info|error> <text>`.
    static std::string format(const LogLine& line);

private:
    Clock clock_;
    std::vector<Sink> sinks_;
    std::vector<LogLine> lines_;
    bool keep_ = true;
};

}  // namespace vm
