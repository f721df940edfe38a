#pragma once
// The batch report's plots, drawn with the drawing module (the same colours and type as the
// session map) and returned as PNG bytes: lines with bands (a median and its spread over time),
// grouped bars with intervals (win rates, kills per weapon) and histograms.
#include <string>
#include <vector>

#include "app/Drawing.h"

namespace vm::app::plots {

struct Series {
    std::string name;
    MapColor color;
    std::vector<double> x, y;
    /// A band round the line (empty: none), one value per x.
    std::vector<double> low, high;
    bool dashed = false;
};
/// Lines over a shared x axis, each with its band.
std::string lines(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                  const std::vector<Series>& series, int width = 760, int height = 360);

struct BarGroup {
    std::string name;
    MapColor color;
    std::vector<double> value;
    /// An interval per bar (empty: none).
    std::vector<double> low, high;
};
/// Bars by category, one bar per group side by side; `yMax` 0: from the values.
std::string bars(const std::string& title, const std::string& yLabel, const std::vector<std::string>& categories,
                 const std::vector<BarGroup>& groups, double yMax = 0.0, int width = 760, int height = 360,
                 const std::string& xLabel = "");

/// The counts of each sample in `bins` equal bins over the range of all of them, as bars.
std::string histogram(const std::string& title, const std::string& xLabel, const std::vector<std::string>& names,
                      const std::vector<std::vector<double>>& samples, const std::vector<MapColor>& colors, int bins = 20,
                      int width = 760, int height = 360);

}  // namespace vm::app::plots
