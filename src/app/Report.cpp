/*
 * Turns the results of one batch folder, or of two to compare, into a report in HTML and Markdown
 * with PNG charts. loadBatch reads the rows and timelines into a Batch, the section functions turn
 * the batches into Section values, and the two renderers write the same sections out in their own
 * format. With two batches the first is A and the second B, and the sections add columns for the
 * statistical tests. Everything is read and computed before the first file is written, so a bad
 * input folder leaves no partial report.
 */
#include "app/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/Batch.h"
#include "app/Play.h"
#include "app/Plots.h"
#include "app/Stats.h"

namespace vm::app {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The factions that timelines and survivor lines cover. 0 is not one of them: it stands for a run
// without a single winner.
const int kFactionNumbers[] = {1, 2, 3};
constexpr MapColor kBatchA{0.20, 0.35, 0.70}, kBatchB{0.85, 0.45, 0.10};

// Thrown by loadBatch with the complete line for stderr; report catches it and returns
// kExitBadInput.
struct Bad {
    std::string line;
};

// A file that cannot be opened reads as an empty string. Callers rely on that: the timeline is
// skipped when empty, and parsing an empty manifest throws into its own fallback.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- a batch as the report reads it ----

struct Timeline {
    std::map<int, std::vector<double>> alive;  // faction -> per second
    std::vector<double> coins;
};

// rows and timelines run in parallel: index r means the same run in both. Anything that drops,
// adds or sorts rows after loading must do the same to the timelines.
struct Batch {
    fs::path dir;
    std::string label;
    std::vector<ordered_json> rows;
    std::vector<Timeline> timelines;  // one per row (empty when its file is missing)
    size_t played = 0;                // rows of runs that played (exit 0 or 1)

    // One number per run in row order, ready for the means, quantiles and rank tests. With
    // playedOnly off, runs that crashed count too.
    std::vector<double> column(const std::function<double(const ordered_json&)>& f, bool playedOnly = true) const {
        std::vector<double> out;
        for (const auto& r : rows)
            if (!playedOnly || isPlayed(r)) out.push_back(f(r));
        return out;
    }
    // A row without a winner counts as 0, so wins(0) gives the played runs that no single faction
    // won.
    size_t wins(int faction) const {
        size_t n = 0;
        for (const auto& r : rows)
            if (isPlayed(r) && r.value("winner", 0) == faction) ++n;
        return n;
    }
    // A failed expectation still means the run reached its end, so its numbers count. A row
    // without an exit status reads as -1 and does not.
    static bool isPlayed(const ordered_json& r) {
        const int exit = r.value("exit", -1);
        return exit == kExitOk || exit == kExitFailedExpectation;
    }
};

// Only a missing folder or a folder without any rows is an error here; an unreadable manifest, row
// or timeline just leaves its part out.
Batch loadBatch(const std::string& given) {
    Batch b;
    b.dir = fs::path(given);
    std::error_code ec;
    if (!fs::is_directory(b.dir, ec)) throw Bad{fmt::format("vellomark report: {}: no such folder", given)};
    b.rows = readRows(b.dir);
    if (b.rows.empty()) {
        // A folder whose tables were never rebuilt (a cluster's tasks stopped early): its rows.
        std::vector<std::pair<uint64_t, fs::path>> files;
        // The error code form does not throw: without a runs folder, ec is set, the loop body
        // never runs and the check for empty rows below reports it.
        for (fs::directory_iterator it(b.dir / "runs", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Run folders are named by their number alone; other entries are passed over, which
            // also keeps std::stoull from meeting text it cannot convert.
            if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
            if (fs::exists(it->path() / "row.json", ec)) files.emplace_back(std::stoull(name), it->path() / "row.json");
        }
        // Directory order is unspecified. Sorting by the number rather than the name puts run 9
        // before run 10.
        std::sort(files.begin(), files.end());
        // The try is inside the loop, so one row that does not parse, such as a half-written one,
        // costs only that run.
        for (const auto& [seed, f] : files) try {
                b.rows.push_back(ordered_json::parse(readFile(f)));
            } catch (const std::exception&) {
            }
    }
    if (b.rows.empty())
        throw Bad{fmt::format("vellomark report: {}: holds no runs (no runs.jsonl and no runs/N/row.json; run vellomark batch first)", given)};
    // Without a readable batch.json an empty object stands in, and the label shows "?" for the
    // script.
    const ordered_json manifest = [&] {
        try {
            return ordered_json::parse(readFile(b.dir / "batch.json"));
        } catch (const std::exception&) {
            return ordered_json::object();
        }
    }();
    // A folder given with a trailing slash has an empty file name, so the name comes from its
    // parent path: "out/b1/" still gives "b1", and a label such as "duel.json (b1)".
    b.label = fmt::format("{} ({})", fs::path(manifest.value("script", std::string("?"))).filename().string(),
                          b.dir.filename().empty() ? b.dir.parent_path().filename().string() : b.dir.filename().string());
    for (const auto& r : b.rows) {
        if (Batch::isPlayed(r)) ++b.played;
        Timeline t;
        // Indexing creates an empty series for each faction, so the lookup with at() in
        // survivorsSection finds its key even when the run has no timeline.
        for (int f : kFactionNumbers) t.alive[f];
        const std::string text = readFile(b.dir / "runs" / std::to_string(r.value("seed", 0ull)) / "timeline.json");
        if (!text.empty()) try {
                const ordered_json j = ordered_json::parse(text);
                // A file without "alive" throws here and is caught below, which leaves the series
                // empty; the run still counts in the tables.
                for (int f : kFactionNumbers) t.alive[f] = j["alive"].value(std::to_string(f), std::vector<double>{});
                t.coins = j.value("coins", std::vector<double>{});
            } catch (const std::exception&) {
            }
        // Added even when empty, to keep the timelines in step with the rows.
        b.timelines.push_back(std::move(t));
    }
    return b;
}

/// Median and quartiles of per-second series over the runs (a run that ended earlier keeps its
/// last value).
struct Band {
    // All four have the same length, which plots::lines needs to draw the band; x is the second,
    // counted from 0.
    std::vector<double> x, median, low, high;
};
// Takes pointers to avoid copying the series, so the batches must outlive the call. For the series
// {5, 4, 3} and {5, 2}, second 2 is computed from 3 and the held 2, so a run that ended early does
// not drop out of the median.
Band bandOf(const std::vector<const std::vector<double>*>& series) {
    Band b;
    size_t length = 0;
    for (auto* s : series) length = std::max(length, s->size());
    std::vector<double> at;
    for (size_t i = 0; i < length; ++i) {
        at.clear();
        // An empty series has no last value to hold and is left out, rather than counted as zero.
        for (auto* s : series)
            if (!s->empty()) at.push_back(i < s->size() ? (*s)[i] : s->back());
        if (at.empty()) continue;
        b.x.push_back(double(i));
        b.median.push_back(stats::quantile(at, 0.5));
        b.low.push_back(stats::quantile(at, 0.25));
        b.high.push_back(stats::quantile(at, 0.75));
    }
    return b;
}

// No values give 0, so a batch without played runs shows zeros instead of dividing by zero.
double mean(const std::vector<double>& v) {
    if (v.empty()) return 0.0;
    double s = 0;
    for (double x : v) s += x;
    return s / double(v.size());
}

// ---- the document: sections rendered as Markdown and as HTML ----

struct Table {
    // Each row must have its cells in the order of the header, since neither renderer matches them
    // up. The first column is the row's name; both renderers align the others to the right, as
    // numbers.
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};
// The content without any format, so both documents say the same. Within a section they print
// paragraphs first, then tables, then pictures, whatever order these were added in.
struct Section {
    std::string title;
    std::vector<std::string> paragraphs;
    std::vector<Table> tables;
    std::vector<std::pair<std::string, std::string>> pictures;  // name (report-NAME.png), PNG bytes
};

// Works character by character in one pass, so the "&" of an entity it has just written is not
// escaped again. Quotes matter because titles also go into the alt attribute.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Encodes the pictures for the data URIs in the HTML. Three bytes make 24 bits, written as four
// characters of 6 bits each: "Man" becomes "TWFu".
std::string base64(const std::string& bytes) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact final size, with the last group rounded up: 4 bytes need 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte above 127 would otherwise become negative
        // and fill the higher bits with ones.
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    }
    // One byte left over gives two characters and two pads, "M" to "TQ=="; two bytes give three
    // and one pad, "Ma" to "TWE=". With nothing left, neither branch runs.
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
    }
    return out;
}

// Refers to the pictures by file name, so the names built here must match those report writes
// beside the document.
std::string markdown(const std::string& title, const std::vector<Section>& sections) {
    std::string md = "# " + title + "\n";
    for (const Section& s : sections) {
        md += "\n## " + s.title + "\n";
        for (const auto& p : s.paragraphs) md += "\n" + p + "\n";
        for (const Table& t : s.tables) {
            // The leading line break leaves an empty line before the table, so Markdown does not
            // read it as part of the paragraph above.
            md += "\n|";
            for (const auto& h : t.header) md += " " + h + " |";
            md += "\n|";
            // "---:" aligns a column to the right; the first keeps the default.
            for (size_t i = 0; i < t.header.size(); ++i) md += i == 0 ? "---|" : "---:|";
            for (const auto& r : t.rows) {
                md += "\n|";
                for (const auto& c : r) md += " " + c + " |";
            }
            md += "\n";
        }
        for (const auto& [name, png] : s.pictures) md += "\n![" + s.title + "](report-" + name + ".png)\n";
    }
    return md;
}

// The pictures are embedded, so this document needs none of the PNG files and can be moved on its
// own.
std::string html(const std::string& title, const std::vector<Section>& sections) {
    std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
                    "</title>\n<style>body{font-family:'DejaVu Sans',sans-serif;max-width:820px;margin:24px auto;color:#222}"
                    "table{border-collapse:collapse;margin:10px 0}td,th{border:1px solid #ccc;padding:3px 8px}"
                    "td:not(:first-child){text-align:right}th{background:#f2f2f2}img{display:block;margin:10px 0}"
                    "</style></head><body>\n<h1>" +
                    htmlEscape(title) + "</h1>\n";
    for (const Section& s : sections) {
        h += "<h2>" + htmlEscape(s.title) + "</h2>\n";
        for (const auto& p : s.paragraphs) h += "<p>" + htmlEscape(p) + "</p>\n";
        for (const Table& t : s.tables) {
            h += "<table><tr>";
            for (const auto& c : t.header) h += "<th>" + htmlEscape(c) + "</th>";
            h += "</tr>\n";
            for (const auto& r : t.rows) {
                h += "<tr>";
                for (const auto& c : r) h += "<td>" + htmlEscape(c) + "</td>";
                h += "</tr>\n";
            }
            h += "</table>\n";
        }
        for (const auto& [name, png] : s.pictures)
            h += "<img alt=\"" + htmlEscape(s.title) + "\" src=\"data:image/png;base64," + base64(png) + "\">\n";
    }
    return h + "</body></html>\n";
}

// Takes a fraction: 0.625 gives "62.5 %".
std::string pct(double v) { return fmt::format("{:.1f} %", v * 100.0); }
std::string num(double v) { return fmt::format("{:.1f}", v); }
// Four decimals would show a tiny p as 0.0000, so anything smaller than 0.0001 is given as a
// bound.
std::string pText(double p) { return p < 0.0001 ? "< 0.0001" : fmt::format("{:.4f}", p); }
// The limit is strict: a p of exactly 0.05 gives "no".
std::string verdict(double p) { return p < 0.05 ? "yes (p < 0.05)" : "no"; }

std::string factionLabel(int f) { return f == 0 ? "none (no single faction left)" : fmt::format("faction {}", f); }

// ---- the sections ----

Section runsSection(const std::vector<const Batch*>& batches) {
    Section s{"Runs", {}, {}, {}};
    Table t{{"batch", "runs", "played", "expectations failed", "crashed or could not run", "median wall time (s)"}, {}};
    for (const Batch* b : batches) {
        size_t failedExpect = 0, crashed = 0;
        for (const auto& r : b->rows) {
            const int exit = r.value("exit", -1);
            // Splits the statuses as isPlayed does: 0 and 1 are played, and any other or missing
            // status counts as crashed. So the played and crashed columns add up to the runs.
            if (exit == kExitFailedExpectation) ++failedExpect;
            else if (exit != kExitOk) ++crashed;
        }
        // The wall time is the one figure here taken over every row, which is why column gets
        // false; the later sections use played runs.
        t.rows.push_back({b->label, std::to_string(b->rows.size()), std::to_string(b->played), std::to_string(failedExpect),
                          std::to_string(crashed), num(stats::quantile(b->column([](auto& r) { return r.value("wallSeconds", 0.0); }, false), 0.5))});
    }
    s.tables.push_back(std::move(t));
    s.paragraphs.push_back("Played runs (those that ran to their end, whatever their expectations said) are the ones "
                           "counted below.");
    return s;
}

// Builds the table and the chart in one pass over the outcomes, so each category of the chart
// matches a table row. The extra columns appear only with two batches, and the header and the rows
// must test the same condition.
Section winSection(const std::vector<const Batch*>& batches) {
    Section s{"Win rate per faction", {}, {}, {}};
    s.paragraphs.push_back("The winner of a run is the one faction with characters left at its end; the interval is the "
                           "95 % Wilson score interval.");
    Table t{{"winner"}, {}};
    for (const Batch* b : batches) {
        t.header.push_back(b->label + ": wins");
        t.header.push_back("rate (95 % interval)");
    }
    if (batches.size() == 2) {
        t.header.push_back("difference");
        t.header.push_back("z");
        t.header.push_back("p");
        t.header.push_back("significant");
    }
    std::vector<plots::BarGroup> groups;
    // One bar group per batch. With a single batch the name stays empty, and bars then leaves it
    // out of the legend.
    for (size_t i = 0; i < batches.size(); ++i)
        groups.push_back({batches.size() == 2 ? batches[i]->label : "", batches.size() == 2 ? (i == 0 ? kBatchA : kBatchB) : kBatchA, {}, {}, {}});
    std::vector<std::string> categories;
    // The runs without a winner come last, as an outcome of their own, so they stay visible in the
    // rates.
    for (int f : {1, 2, 3, 0}) {
        std::vector<std::string> row = {factionLabel(f)};
        for (size_t i = 0; i < batches.size(); ++i) {
            const Batch* b = batches[i];
            const size_t k = b->wins(f);
            const auto ci = stats::wilson(k, b->played);
            // Guards against a batch in which no run played.
            const double rate = b->played ? double(k) / double(b->played) : 0.0;
            row.push_back(std::to_string(k));
            row.push_back(fmt::format("{} ({} to {})", pct(rate), pct(ci.low), pct(ci.high)));
            // The chart works in percent and the statistics in fractions, hence the factor of 100
            // here.
            groups[i].value.push_back(rate * 100);
            groups[i].low.push_back(ci.low * 100);
            groups[i].high.push_back(ci.high * 100);
        }
        if (batches.size() == 2) {
            const Batch &a = *batches[0], &b = *batches[1];
            // The batches go in as first and second, while the difference below is second less
            // first: 40 wins of 100 against 55 of 100 shows "+15.0 points".
            const auto test = stats::twoProportions(a.wins(f), a.played, b.wins(f), b.played);
            const double ra = a.played ? double(a.wins(f)) / double(a.played) : 0, rb = b.played ? double(b.wins(f)) / double(b.played) : 0;
            row.push_back(fmt::format("{:+.1f} points", (rb - ra) * 100));
            row.push_back(fmt::format("{:.2f}", test.statistic));
            row.push_back(pText(test.p));
            row.push_back(verdict(test.p));
        }
        t.rows.push_back(std::move(row));
        categories.push_back(f == 0 ? "none" : fmt::format("faction {}", f));
    }
    if (batches.size() == 1)
        for (size_t c = 0; c < 3; ++c) groups[0].color = kBatchA;
    s.tables.push_back(std::move(t));
    if (batches.size() == 2)
        s.paragraphs.push_back("The difference is the second batch's rate less the first's; the test is the two-proportion "
                               "z test (pooled).");
    // The fixed top of 100 keeps the axis the same whatever the rates are, so charts of separate
    // reports can be compared by eye.
    s.pictures.emplace_back("winrates", plots::bars("Win rate per faction (95 % intervals)", "runs won (%)", categories, groups, 100.0));
    return s;
}

// Draws one line per faction and batch, six when two are compared. The colour tells the faction
// and the dashes tell the batch.
Section survivorsSection(const std::vector<const Batch*>& batches) {
    Section s{"Survivors over time", {}, {}, {}};
    s.paragraphs.push_back("Characters alive per faction, second by second of game time: the line is the median over the "
                           "played runs, the band the middle half of them (25 % to 75 %).");
    std::vector<plots::Series> series;
    for (size_t i = 0; i < batches.size(); ++i) {
        const Batch& b = *batches[i];
        for (int f : kFactionNumbers) {
            std::vector<const std::vector<double>*> per;
            // r picks the row and its timeline together, which relies on both lists having the
            // same order.
            for (size_t r = 0; r < b.rows.size(); ++r)
                if (Batch::isPlayed(b.rows[r])) per.push_back(&b.timelines[r].alive.at(f));
            Band band = bandOf(per);
            // The fields go in the order of plots::Series: name, colour, x, the median as y, the
            // band's low and high, and dashed for the second batch.
            plots::Series one{batches.size() == 2 ? fmt::format("{} {}", i == 0 ? "A" : "B", f) : fmt::format("faction {}", f),
                              factionColor(f), band.x, band.median, band.low, band.high, i == 1};
            series.push_back(std::move(one));
        }
    }
    if (batches.size() == 2) s.paragraphs.push_back("Solid lines: " + batches[0]->label + " (A); dashed: " + batches[1]->label + " (B).");
    s.pictures.emplace_back("survivors", plots::lines("Characters alive per faction", "game time (s)", "alive", series));
    return s;
}

// The lengths of all played runs go into the quantiles, the undecided ones included with the
// length their row gives.
Section lengthSection(const std::vector<const Batch*>& batches) {
    Section s{"Fight length", {}, {}, {}};
    s.paragraphs.push_back("The game time at which one faction was left (the run's length when the fight was never decided).");
    Table t{{"batch", "decided", "median (s)", "25 % (s)", "75 % (s)", "min (s)", "max (s)"}, {}};
    std::vector<std::vector<double>> samples;
    std::vector<std::string> names;
    for (const Batch* b : batches) {
        std::vector<double> len = b->column([](auto& r) { return r.value("fightSeconds", 0.0); });
        // The mean of ones and zeros times the number of played runs gives back the count. Adding
        // 0.5 before the cut to a whole number absorbs rounding, so 2 of 3 cannot turn into 1.
        const size_t decided = size_t(mean(b->column([](auto& r) { return r.value("decided", false) ? 1.0 : 0.0; })) * double(b->played) + 0.5);
        t.rows.push_back({b->label, fmt::format("{} of {}", decided, b->played), num(stats::quantile(len, 0.5)),
                          num(stats::quantile(len, 0.25)), num(stats::quantile(len, 0.75)), num(stats::quantile(len, 0.0)),
                          num(stats::quantile(len, 1.0))});
        // Moved only after the table row above has read its quantiles; moving it earlier would
        // leave them with an empty list.
        samples.push_back(std::move(len));
        names.push_back(batches.size() == 2 ? b->label : "");
    }
    s.tables.push_back(std::move(t));
    if (batches.size() == 2) {
        // samples has one entry per batch in order, so 0 and 1 are A and B.
        const auto test = stats::mannWhitney(samples[0], samples[1]);
        s.paragraphs.push_back(fmt::format("Mann-Whitney rank test of the lengths: z = {:.2f}, p = {}; a difference: {}.", test.statistic,
                                           pText(test.p), verdict(test.p)));
    }
    s.pictures.emplace_back("lengths", plots::histogram("Fight length", "game seconds", names, samples, {kBatchA, kBatchB}));
    return s;
}

// Lists a weapon if any run of either batch mentions it, so that both batches have the same rows
// to compare.
Section weaponsSection(const std::vector<const Batch*>& batches) {
    Section s{"Kills per weapon", {}, {}, {}};
    s.paragraphs.push_back("Kills, shots and hits per played run, on average; a weapon is the player's weapon or an NPC's gun "
                           "(\"Ranger/Gun\").");
    // The set removes duplicates and sorts by name, which fixes the order of the table rows and of
    // the chart's categories.
    std::set<std::string> names;
    for (const Batch* b : batches)
        for (const auto& r : b->rows)
            if (r.contains("weapons"))
                for (const auto& [w, v] : r["weapons"].items()) names.insert(w);
    // The columns are the weapon, then kills, shots and hits per batch; the rows below must be
    // filled in that order.
    Table t{{"weapon"}, {}};
    for (const Batch* b : batches)
        for (const char* k : {"kills", "shots", "hits"}) t.header.push_back(fmt::format("{} {}", batches.size() == 2 ? (b == batches[0] ? "A" : "B") : "", k));
    if (batches.size() == 2) {
        t.header.push_back("kills: p");
        t.header.push_back("significant");
    }
    std::vector<plots::BarGroup> groups;
    for (size_t i = 0; i < batches.size(); ++i) groups.push_back({batches.size() == 2 ? batches[i]->label : "", i == 0 ? kBatchA : kBatchB, {}, {}, {}});
    std::vector<std::string> categories(names.begin(), names.end());
    for (const std::string& w : names) {
        std::vector<std::string> row = {w};
        std::vector<std::vector<double>> kills;
        for (size_t i = 0; i < batches.size(); ++i) {
            // Returns a reader for one field. k is captured by value because the parameter is gone
            // once get returns; w is the loop's variable and lives long enough.
            auto get = [&w](const char* k) {
                return [&w, k](const ordered_json& r) {
                    // A run that never used the weapon counts as 0 and is not skipped: 6 kills in
                    // one of 10 runs give an average of 0.6.
                    return r.contains("weapons") && r["weapons"].contains(w) ? r["weapons"][w].value(k, 0.0) : 0.0;
                };
            };
            kills.push_back(batches[i]->column(get("kills")));
            row.push_back(num(mean(kills.back())));
            row.push_back(num(mean(batches[i]->column(get("shots")))));
            row.push_back(num(mean(batches[i]->column(get("hits")))));
            groups[i].value.push_back(mean(kills.back()));
        }
        if (batches.size() == 2) {
            // The test compares the kills run by run, not the two means shown in the row.
            const auto test = stats::mannWhitney(kills[0], kills[1]);
            row.push_back(pText(test.p));
            row.push_back(verdict(test.p));
        }
        t.rows.push_back(std::move(row));
    }
    s.tables.push_back(std::move(t));
    if (batches.size() == 2) s.paragraphs.push_back("p: the Mann-Whitney rank test of the kills per run.");
    // Without any weapon data the table has only its header and the chart is left out.
    if (!categories.empty()) s.pictures.emplace_back("kills", plots::bars("Kills per weapon (per run)", "kills", categories, groups));
    return s;
}

// One table row per measure, then the coin balance over time when there is one to show.
Section economySection(const std::vector<const Batch*>& batches) {
    Section s{"Economy", {}, {}, {}};
    Table t{{"per played run"}, {}};
    for (const Batch* b : batches) t.header.push_back(b->label + " (mean)");
    if (batches.size() == 2) {
        t.header.push_back("p");
        t.header.push_back("significant");
    }
    // The key in the run's row and the text for the table. A key missing from a row counts as 0.
    const std::pair<const char*, const char*> measures[] = {
        {"coinsEarned", "coins earned"}, {"coinsSpent", "coins spent"}, {"adsShown", "ads shown"},
        {"adsRewarded", "ads rewarded"}, {"revenue", "revenue (USD)"},   {"playerDeaths", "player deaths"}};
    for (const auto& [key, label] : measures) {
        std::vector<std::string> row = {label};
        std::vector<std::vector<double>> cols;
        for (const Batch* b : batches) {
            // key is a structured binding, which a lambda cannot capture directly before C++20, so
            // it is copied into k.
            cols.push_back(b->column([k = key](const ordered_json& r) { return r.value(k, 0.0); }));
            // Revenue gets six decimals, because two would show an amount such as 0.0012 as 0.00.
            row.push_back(std::string_view(key) == "revenue" ? fmt::format("{:.6f}", mean(cols.back())) : fmt::format("{:.2f}", mean(cols.back())));
        }
        if (batches.size() == 2) {
            const auto test = stats::mannWhitney(cols[0], cols[1]);
            row.push_back(pText(test.p));
            row.push_back(verdict(test.p));
        }
        t.rows.push_back(std::move(row));
    }
    s.tables.push_back(std::move(t));
    if (batches.size() == 2) s.paragraphs.push_back("p: the Mann-Whitney rank test of the per-run values.");
    std::vector<plots::Series> series;
    bool anyCoins = false;
    for (size_t i = 0; i < batches.size(); ++i) {
        std::vector<const std::vector<double>*> per;
        for (size_t r = 0; r < batches[i]->rows.size(); ++r)
            if (Batch::isPlayed(batches[i]->rows[r])) {
                per.push_back(&batches[i]->timelines[r].coins);
                // One balance other than zero in any played run of either batch is enough for the
                // chart; missing timelines add nothing.
                for (double c : batches[i]->timelines[r].coins) anyCoins = anyCoins || c != 0.0;
            }
        Band band = bandOf(per);
        series.push_back({batches.size() == 2 ? batches[i]->label : "coins", i == 0 ? kBatchA : kBatchB, band.x, band.median, band.low,
                          band.high, i == 1});
    }
    if (anyCoins) {
        s.paragraphs.push_back("Coins over the session: the median balance over the played runs, the band the middle half.");
        s.pictures.emplace_back("coins", plots::lines("Coin balance", "game time (s)", "coins", series));
    } else {
        s.paragraphs.push_back("No run changed its coin balance.");
    }
    return s;
}

}  // namespace

// Everything is written into the first batch's folder; the compared one is only read. Files go out
// after all sections are built.
int report(const ReportOptions& o) {
    try {
        Batch a = loadBatch(o.dir);
        std::optional<Batch> b;
        if (o.compare) b = loadBatch(*o.compare);
        // Holds pointers to a and to the value inside b, so neither may be moved or reset while
        // the sections are built.
        std::vector<const Batch*> batches = {&a};
        if (b) batches.push_back(&*b);
        // Two batches of the same script in folders of the same name would be impossible to tell
        // apart. The prefix must be set before the sections, which copy the labels into their
        // headers and legends.
        if (b && a.label == b->label) {
            a.label = "A: " + a.label;
            b->label = "B: " + b->label;
        }
        const std::string title = b ? fmt::format("Batch report: {} against {}", a.label, b->label) : fmt::format("Batch report: {}", a.label);
        // The order here is the order in both documents.
        std::vector<Section> sections = {runsSection(batches), winSection(batches), survivorsSection(batches),
                                         lengthSection(batches), weaponsSection(batches), economySection(batches)};
        // A failed write does not stop the others: each failure is collected, then all are printed
        // and the status is kExitOutputFailed.
        std::vector<std::string> failures;
        std::string error;
        if (!writeAtomically(a.dir / "report.html", html(title, sections), &error)) failures.push_back(error);
        if (!writeAtomically(a.dir / "report.md", markdown(title, sections), &error)) failures.push_back(error);
        // These file names are the ones markdown links to.
        for (const Section& s : sections)
            for (const auto& [name, png] : s.pictures)
                if (!writeAtomically(a.dir / ("report-" + name + ".png"), png, &error)) failures.push_back(error);
        for (const auto& f : failures) std::fprintf(stderr, "vellomark report: %s\n", f.c_str());
        if (!failures.empty()) return kExitOutputFailed;
        std::printf("vellomark report: %zu runs%s; wrote %s and %s\n", a.rows.size(),
                    b ? fmt::format(" against {}", b->rows.size()).c_str() : "", (a.dir / "report.html").string().c_str(),
                    (a.dir / "report.md").string().c_str());
        return kExitOk;
    } catch (const Bad& e) {
        std::fprintf(stderr, "%s\n", e.line.c_str());
        return kExitBadInput;
    }
}

}  // namespace vm::app
