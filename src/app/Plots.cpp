/*
 * Draws charts on a Cairo image surface and hands them back as PNG bytes. Each chart takes a Frame
 * from open, sets the data ranges in it, draws the axis, the data and the legend, and ends with
 * close, which frees the Cairo objects. The ranges must be set and must not be empty before yAxis
 * or the px and py mappings run, because those divide by them. A histogram does no drawing itself:
 * it counts its samples into bins and passes the counts to bars.
 */
#include "app/Plots.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vm::app::plots {

using draw::kInk;
using draw::setColor;
using draw::text;
using draw::textWidth;

namespace {

// Margins in pixels round the plot area: the title and legend fit in the top one, the tick labels
// and the x label in the bottom one.
constexpr double kLeft = 64, kRight = 18, kTop = 40, kBottom = 58;
constexpr MapColor kGrid{0.88, 0.88, 0.88};

/// A round step for about `ticks` ticks over `span`.
double niceStep(double span, int ticks) {
    // An empty or negative span has no logarithm to work from, so it gets a step of 1.
    if (span <= 0) return 1.0;
    // The raw step is rounded up to 1, 2, 2.5, 5 or 10 times its power of ten: a span of 37 with 5
    // ticks gives 7.4, so 10; a span of 0.9 gives 0.18, so 0.2. Rounding up means fewer ticks
    // rather than crowded ones.
    const double raw = span / ticks, mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= m * mag) return m * mag;
    // Reached only if rounding in the logarithm leaves raw just above 10 * mag.
    return 10.0 * mag;
}

// Whole values print without decimals when the step is 1 or more. With a step of 2.5, 5 prints as
// "5" and 7.5 as "7.5"; with a step of 0.05 the values get two decimals.
std::string tickText(double v, double step) {
    if (step >= 1.0 && std::fabs(v - std::round(v)) < 1e-9) return fmt::format("{}", (long long)std::llround(v));
    const int decimals = std::clamp(int(std::ceil(-std::log10(step))), 1, 4);
    return fmt::format("{:.{}f}", v, decimals);
}

// Maps data to pixels for one picture and holds its surface and context until close. Pixel y grows
// downwards, so py counts up from the bottom edge y1.
struct Frame {
    cairo_surface_t* surface;
    cairo_t* cr;
    double x0, y0, x1, y1;  // plot area in pixels
    double xMin, xMax, yMin, yMax;
    double px(double x) const { return x0 + (x - xMin) / (xMax - xMin) * (x1 - x0); }
    double py(double y) const { return y1 - (y - yMin) / (yMax - yMin) * (y1 - y0); }
};

// Leaves the four data ranges at zero; the caller fills them in before it draws anything that
// depends on them.
Frame open(const std::string& title, int width, int height) {
    Frame f{};
    f.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    f.cr = cairo_create(f.surface);
    cairo_set_source_rgb(f.cr, 1, 1, 1);
    cairo_paint(f.cr);
    setColor(f.cr, kInk);
    text(f.cr, kLeft, 24, title, 15, true);
    f.x0 = kLeft;
    f.y0 = kTop;
    f.x1 = width - kRight;
    f.y1 = height - kBottom;
    return f;
}

/// The y axis with its grid, and the axis labels.
void yAxis(Frame& f, const std::string& yLabel) {
    cairo_t* cr = f.cr;
    const double step = niceStep(f.yMax - f.yMin, 5);
    // Starts at the first multiple of the step inside the range. The small slack keeps the top
    // tick when repeated adding lands just above yMax. For 0 to 105 the step is 25 and the ticks
    // are 0, 25, 50, 75 and 100.
    for (double v = std::ceil(f.yMin / step) * step; v <= f.yMax + step * 1e-6; v += step) {
        setColor(cr, kGrid);
        cairo_set_line_width(cr, 1.0);
        // The half pixel puts a line one pixel wide on the middle of a pixel row, so it is not
        // smeared over two rows.
        cairo_move_to(cr, f.x0, std::round(f.py(v)) + 0.5);
        cairo_line_to(cr, f.x1, std::round(f.py(v)) + 0.5);
        cairo_stroke(cr);
        setColor(cr, kInk, 0.8);
        const std::string t = tickText(v, step);
        text(cr, f.x0 - 6 - textWidth(cr, t, 11), f.py(v) + 4, t, 11);
    }
    setColor(cr, kInk);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, f.x0, f.y0);
    cairo_line_to(cr, f.x0, f.y1);
    cairo_line_to(cr, f.x1, f.y1);
    cairo_stroke(cr);
    cairo_save(cr);
    // The text is turned to read upwards, so it starts half its length below the middle of the
    // axis. The point is set before the rotation, in unrotated coordinates.
    cairo_move_to(cr, 16, (f.y0 + f.y1) / 2 + textWidth(cr, yLabel, 12) / 2);
    cairo_rotate(cr, -M_PI / 2);
    cairo_select_font_face(cr, draw::kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_show_text(cr, yLabel.c_str());
    // Showing text leaves a current point behind, and cairo_restore does not bring back the
    // earlier path; without this, a later line_to could start from the label.
    cairo_new_path(cr);
    cairo_restore(cr);
}

// Lays the items out from the right edge, last one first, so they read in their given order. The
// 26 pixels hold the 14 pixel swatch, 4 before the text and 8 after it.
void legend(Frame& f, const std::vector<std::pair<std::string, MapColor>>& items) {
    double x = f.x1;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        x -= textWidth(f.cr, it->first, 11) + 26;
        setColor(f.cr, it->second);
        cairo_rectangle(f.cr, x, 14, 14, 10);
        cairo_fill(f.cr);
        setColor(f.cr, kInk);
        text(f.cr, x + 18, 23, it->first, 11);
    }
}

// The surface must outlive the PNG encoding, so it is destroyed last. The frame's pointers are
// dead after this.
std::string close(Frame& f) {
    cairo_destroy(f.cr);
    std::string png = draw::pngBytes(f.surface);
    cairo_surface_destroy(f.surface);
    return png;
}

}  // namespace

// Each series needs at least as many y values as x values, since the loops index y by the size of
// x.
std::string lines(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                  const std::vector<Series>& series, int width, int height) {
    Frame f = open(title, width, height);
    // These ranges remain when no series has a point, giving an empty chart with axes.
    f.xMin = 0, f.xMax = 1, f.yMin = 0, f.yMax = 1;
    bool any = false;
    for (const Series& s : series)
        for (size_t i = 0; i < s.x.size(); ++i) {
            const double hi = i < s.high.size() ? std::max(s.high[i], s.y[i]) : s.y[i];
            const double lo = i < s.low.size() ? std::min(s.low[i], s.y[i]) : s.y[i];
            // The first point replaces the placeholder ranges; y starts from 0 unless the data
            // goes below it.
            if (!any) f.xMin = f.xMax = s.x[i], f.yMin = std::min(0.0, lo), f.yMax = hi;
            any = true;
            f.xMin = std::min(f.xMin, s.x[i]);
            f.xMax = std::max(f.xMax, s.x[i]);
            f.yMin = std::min(f.yMin, lo);
            f.yMax = std::max(f.yMax, hi);
        }
    // A single x or a flat zero line would make the mapping divide by zero, so the range is
    // widened to 1.
    if (f.xMax <= f.xMin) f.xMax = f.xMin + 1;
    if (f.yMax <= f.yMin) f.yMax = f.yMin + 1;
    f.yMax += (f.yMax - f.yMin) * 0.05;
    yAxis(f, yLabel);
    cairo_t* cr = f.cr;
    const double step = niceStep(f.xMax - f.xMin, 8);
    for (double v = std::ceil(f.xMin / step) * step; v <= f.xMax + step * 1e-6; v += step) {
        setColor(cr, kInk, 0.8);
        const std::string t = tickText(v, step);
        text(cr, f.px(v) - textWidth(cr, t, 11) / 2, f.y1 + 16, t, 11);
    }
    setColor(cr, kInk);
    text(cr, (f.x0 + f.x1) / 2 - textWidth(cr, xLabel, 12) / 2, f.y1 + 40, xLabel, 12);

    cairo_save(cr);
    cairo_rectangle(cr, f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0);
    cairo_clip(cr);
    for (const Series& s : series) {  // bands under every line
        // A band is drawn only when both edges have one value per x.
        if (s.low.size() != s.x.size() || s.high.size() != s.x.size() || s.x.empty()) continue;
        // The outline runs along the upper edge from left to right, then back along the lower
        // edge, and is closed into one polygon.
        for (size_t i = 0; i < s.x.size(); ++i) cairo_line_to(cr, f.px(s.x[i]), f.py(s.high[i]));
        for (size_t i = s.x.size(); i-- > 0;) cairo_line_to(cr, f.px(s.x[i]), f.py(s.low[i]));
        cairo_close_path(cr);
        setColor(cr, s.color, 0.16);
        cairo_fill(cr);
    }
    for (const Series& s : series) {
        for (size_t i = 0; i < s.x.size(); ++i) cairo_line_to(cr, f.px(s.x[i]), f.py(s.y[i]));
        const double dash[] = {6.0, 4.0};
        // A dash count of 0 makes the line solid.
        cairo_set_dash(cr, s.dashed ? dash : nullptr, s.dashed ? 2 : 0, 0);
        setColor(cr, s.color);
        cairo_set_line_width(cr, 2.0);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    cairo_restore(cr);
    std::vector<std::pair<std::string, MapColor>> items;
    for (const Series& s : series) items.emplace_back(s.name, s.color);
    legend(f, items);
    return close(f);
}

// A positive yMax fixes the axis; otherwise it comes from the largest value or interval top, plus
// 8 % of headroom.
std::string bars(const std::string& title, const std::string& yLabel, const std::vector<std::string>& categories,
                 const std::vector<BarGroup>& groups, double yMax, int width, int height, const std::string& xLabel) {
    Frame f = open(title, width, height);
    f.xMin = 0, f.xMax = double(std::max<size_t>(1, categories.size()));
    f.yMin = 0;
    f.yMax = yMax;
    if (yMax <= 0) {
        for (const BarGroup& g : groups)
            for (size_t i = 0; i < g.value.size(); ++i)
                f.yMax = std::max(f.yMax, i < g.high.size() ? std::max(g.high[i], g.value[i]) : g.value[i]);
        if (f.yMax <= 0) f.yMax = 1;
        f.yMax *= 1.08;
    }
    yAxis(f, yLabel);
    cairo_t* cr = f.cr;
    const double slot = (f.x1 - f.x0) / f.xMax;
    // The bars of a category share 80 % of its slot, leaving 10 % free on either side. At the
    // default width the plot is 678 pixels wide, so 4 categories get slots of 169.5 and 2 groups
    // get bars of 67.8.
    const double barW = slot * 0.8 / double(std::max<size_t>(1, groups.size()));
    const double labelSize = categories.size() > 24 ? 8 : categories.size() > 12 ? 9.5 : 11;
    for (size_t c = 0; c < categories.size(); ++c) {
        const double left = f.x0 + slot * double(c) + slot * 0.1;
        for (size_t g = 0; g < groups.size(); ++g) {
            const BarGroup& G = groups[g];
            if (c >= G.value.size()) continue;
            const double x = left + barW * double(g);
            setColor(cr, G.color, 0.85);
            cairo_rectangle(cr, x, f.py(G.value[c]), barW - 1, f.y1 - f.py(G.value[c]));
            cairo_fill(cr);
            // The interval is a vertical line with a cap at both ends, drawn only when this bar
            // has both bounds.
            if (c < G.low.size() && c < G.high.size()) {
                const double mid = x + (barW - 1) / 2;
                setColor(cr, kInk);
                cairo_set_line_width(cr, 1.4);
                cairo_move_to(cr, mid, f.py(G.low[c]));
                cairo_line_to(cr, mid, f.py(G.high[c]));
                cairo_move_to(cr, mid - 4, f.py(G.low[c]));
                cairo_line_to(cr, mid + 4, f.py(G.low[c]));
                cairo_move_to(cr, mid - 4, f.py(G.high[c]));
                cairo_line_to(cr, mid + 4, f.py(G.high[c]));
                cairo_stroke(cr);
            }
        }
        setColor(cr, kInk, 0.85);
        // Each round drops two characters and adds a dot, so the label gets one shorter and the
        // previous dot goes: "Ranger/Gun", "Ranger/G.", "Ranger/.".
        std::string label = categories[c];
        while (label.size() > 3 && textWidth(cr, label, labelSize) > slot - 2) label = label.substr(0, label.size() - 2) + ".";
        text(cr, f.x0 + slot * (double(c) + 0.5) - textWidth(cr, label, labelSize) / 2, f.y1 + 16, label, labelSize);
    }
    if (!xLabel.empty()) {
        setColor(cr, kInk);
        text(cr, (f.x0 + f.x1) / 2 - textWidth(cr, xLabel, 12) / 2, f.y1 + 40, xLabel, 12);
    }
    std::vector<std::pair<std::string, MapColor>> items;
    for (const BarGroup& g : groups)
        if (!g.name.empty()) items.emplace_back(g.name, g.color);
    legend(f, items);
    return close(f);
}

std::string histogram(const std::string& title, const std::string& xLabel, const std::vector<std::string>& names,
                      const std::vector<std::vector<double>>& samples, const std::vector<MapColor>& colors, int bins,
                      int width, int height) {
    // One range over all the samples, so that their bars share the same bins.
    double lo = 0, hi = 0;
    bool any = false;
    for (const auto& s : samples)
        for (double v : s) {
            if (!any) lo = hi = v;
            any = true;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    bins = std::max(1, bins);
    if (hi <= lo) hi = lo + 1;
    // The number of bins asked for is only a target, as the step is rounded up. Values from 3 to
    // 47 in 20 bins give a step of 2.5, a start of 2.5 and 18 bins.
    const double step = niceStep(hi - lo, bins);
    lo = std::floor(lo / step) * step;
    const int n = std::max(1, int(std::ceil((hi - lo) / step + 1e-9)) + (std::fmod(hi - lo, step) == 0 ? 1 : 0));
    std::vector<std::string> categories;
    for (int i = 0; i < n; ++i) categories.push_back(tickText(lo + step * i, step));
    std::vector<BarGroup> groups;
    for (size_t g = 0; g < samples.size(); ++g) {
        BarGroup G{g < names.size() ? names[g] : "", g < colors.size() ? colors[g] : kInk, std::vector<double>(size_t(n), 0.0), {}, {}};
        // With that start and step, 10 falls in bin 3, the one labelled 10. The clamp keeps
        // rounding at the ends inside the array.
        for (double v : samples[g]) G.value[size_t(std::clamp(int((v - lo) / step), 0, n - 1))] += 1;
        groups.push_back(std::move(G));
    }
    return bars(title, "runs", categories, groups, 0.0, width, height, xLabel + " (each bar from the value under it)");
}

}  // namespace vm::app::plots
