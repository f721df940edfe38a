#pragma once
// `vellomark report DIR [--compare DIR_B]`: the batch report a designer reads, from the rows and
// timelines of a batch folder (local or filled by a cluster): report.html (one self-contained file,
// its plots embedded as PNG) and report.md (its plots beside it as report-*.png), in DIR.
//
// What it shows: the runs and their statuses; the win rate per faction with 95 % (Wilson)
// intervals; survivors per faction over the session (median and the middle half of the runs); the
// fight length's spread and histogram; kills per weapon; the economy (coins over the session,
// coins earned and spent, ads, revenue). With --compare, every number beside the other batch's,
// with a test of the difference: win rates by the two-proportion z test, fight lengths and the
// per-run counts by the Mann-Whitney rank test; a difference with p below 0.05 is marked.
#include <optional>
#include <string>

namespace vm::app {

struct ReportOptions {
    std::string dir;
    std::optional<std::string> compare;
};

/// Exit status 0, 2 for bad input (a folder without runs), 3 when a report file cannot be written.
int report(const ReportOptions& options);

}  // namespace vm::app
