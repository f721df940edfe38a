/*
 * Formats a run's progress as text; progressLine gets the time left from clockText.
 */
#include "app/Progress.h"

#include <cmath>

#include <fmt/format.h>

namespace vm::app {

std::string clockText(double seconds) {
    // Rounds up, so 59.2 gives 1:00; negative and non-finite input gives 0:00.
    const long s = seconds > 0 && std::isfinite(seconds) ? std::lround(std::ceil(seconds)) : 0;
    if (s >= 3600) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string progressLine(double game, double real, double total, double wall) {
    const bool ends = std::isfinite(total);
    std::string line = fmt::format("vellomark: game {:.1f} s, real {:.1f}", game, real);
    line += ends ? fmt::format(" / {:.1f} s", total) : std::string(" s");
    if (wall > 0 && real > 0) {
        const double speed = real / wall;
        line += fmt::format(", {:.1f}x real time", speed);
        // With 30 s to play at 3x, 0:10 is left; a run past its total shows 0:00.
        if (ends) line += fmt::format(", {} left", clockText(std::max(0.0, total - real) / speed));
    }
    return line;
}

}  // namespace vm::app
