/*
 * Plays one script over many seeds, locally with one child process of this executable per seed,
 * and gathers the outcomes into tables. batch() makes the plan, claims and locks the output
 * folder, plays the seeds that have no row.json yet, then rebuilds runs.jsonl and runs.csv from
 * the row files. A row.json in a seed's folder marks that seed as recorded, which is what lets a
 * stopped batch be started again. Bad input travels as an exception up to batch(), which prints it
 * and chooses the exit code.
 */
#include "app/Batch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "app/AppPaths.h"
#include "app/BatchPlan.h"
#include "app/Play.h"
#include "app/Session.h"
#include "platform/data/Content.h"
#include "platform/data/DataError.h"

// Handed to posix_spawn so that the runs inherit this process's environment.
extern char** environ;

namespace vm::app {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// ---- seeds --------------------------------------------------------------------------------------

namespace {
// Bounds the memory a mistyped range can take, since the seeds are expanded one by one into a set.
constexpr size_t kMaxSeeds = 10'000'000;

// Accepts plain digits only, and only if they fill the whole string: "12a" fails because parsing
// stops before the end, and a number too large for 64 bits fails through ec. rowFiles uses the
// same test to tell seed folders from other names.
bool parseNumber(std::string_view s, uint64_t& v) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size();
}
}  // namespace

// Returns the seeds sorted and without duplicates, so "5,1-3,2" gives 1, 2, 3, 5. An empty result
// means failure, with the reason in `why`; one bad part rejects the whole text.
std::vector<uint64_t> parseSeeds(const std::string& text, std::string& why) {
    std::set<uint64_t> seeds;
    if (text.empty()) {
        why = "no seeds given (expected N, A-B or a comma-separated list of these, e.g. 1-1000)";
        return {};
    }
    size_t start = 0;
    // The test is <= so that a trailing comma still yields one more, empty part: "1," is reported
    // as an error instead of being read as "1".
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string_view part = std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint64_t a = 0, b = 0;
        // The first dash splits the part. "-5" leaves an empty first half and "1-2-3" leaves "2-3"
        // as the second, and parseNumber refuses both. A part without a dash is parsed into both
        // ends, giving a range of one.
        size_t dash = part.find('-');
        bool ok = dash == std::string_view::npos ? parseNumber(part, a) && parseNumber(part, b)
                                                 : parseNumber(part.substr(0, dash), a) && parseNumber(part.substr(dash + 1), b);
        if (!ok) {
            why = fmt::format("'{}' is not a seed or a range of seeds (expected N or A-B with whole numbers, e.g. 1-1000)", part);
            return {};
        }
        if (b < a) {
            why = fmt::format("the range {} is empty (its first seed is above its last)", part);
            return {};
        }
        // b - a is tested first because b - a + 1 would wrap to 0 for the full 64-bit range. The
        // second test counts overlaps twice, so it can refuse a list whose distinct seeds would
        // still fit.
        if (b - a >= kMaxSeeds || seeds.size() + (b - a + 1) > kMaxSeeds) {
            why = fmt::format("more than {} seeds", kMaxSeeds);
            return {};
        }
        // The loop ends by comparing after the insert; a condition s <= b would never turn false
        // for b at the largest 64-bit value.
        for (uint64_t s = a;; ++s) {
            seeds.insert(s);
            if (s == b) break;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {seeds.begin(), seeds.end()};
}

// ---- files --------------------------------------------------------------------------------------

bool writeAtomically(const fs::path& path, const std::string& text, std::string* error) {
    // The temporary file lies beside the target so that the rename stays within one file system
    // and replaces the target in one step; a reader sees the old text or the new, not a part. The
    // process id keeps two processes from writing the same temporary file.
    const fs::path temp = path.parent_path() / (path.filename().string() + fmt::format(".tmp-{}", ::getpid()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing before the test brings buffered write errors, such as a full disk, into the
        // stream state. The block then closes the file before it is renamed.
        out.flush();
        if (!out) {
            if (error) *error = fmt::format("{}: cannot be written", temp.string());
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        // The message is built before the clean-up below, which reuses ec and would overwrite the
        // reason.
        if (error) *error = fmt::format("{}: cannot be written ({})", path.string(), ec.message());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

namespace {

// A file that cannot be opened gives an empty string, which callers treat like a missing file.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Calls f for each line that is not empty, reading one line at a time so that a long event log is
// not held in memory whole. A missing file gives no calls.
template <class F>
void forEachLine(const fs::path& p, F&& f) {
    std::ifstream in(p, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) f(line);
}

/// The end of a run's error output: its last lines, at most about 2000 characters.
std::string tailOf(const fs::path& p) {
    std::string text = readFile(p);
    constexpr size_t kTail = 2000;
    // The cut usually falls inside a line, so the text up to the first line break is dropped too:
    // from 5000 bytes the last 2000 are kept, less the broken first line. If those 2000 hold no
    // line break they stay as they are.
    if (text.size() > kTail) {
        text = text.substr(text.size() - kTail);
        if (size_t nl = text.find('\n'); nl != std::string::npos) text = text.substr(nl + 1);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string statusText(int exit) {
    switch (exit) {
        case kExitOk: return "ok";
        case kExitFailedExpectation: return "expectation failed";
        case kExitBadInput: return "bad input";
        case kExitOutputFailed: return "output failed";
        default: break;
    }
    // Reverses the encoding playSeeds uses for a killed child: 139 reads as "killed by signal 11".
    if (exit > 128) return fmt::format("killed by signal {}", exit - 128);
    return fmt::format("exit {}", exit);
}

// The keys of the NPC factions in summary.json and in the rows. Faction 0 is the player, whose
// deaths are counted separately.
const char* kFactions[] = {"1", "2", "3"};

}  // namespace

// ---- rows ---------------------------------------------------------------------------------------

ordered_json runRow(const fs::path& runDir, uint64_t seed, int exit, double wallSeconds, const std::string& stderrTail) {
    // Builds the row from whatever the run left behind. A run that crashed early may have no
    // summary or only some events; the missing values then become 0 or empty, so the row still has
    // the fields the tables read.
    ordered_json row = ordered_json::object();
    row["seed"] = seed;
    row["exit"] = exit;
    row["status"] = statusText(exit);

    ordered_json summary = ordered_json::object();
    if (std::string text = readFile(runDir / "summary.json"); !text.empty()) {
        try {
            summary = ordered_json::parse(text);
        } catch (const std::exception&) {
            summary = ordered_json::object();
        }
    }
    const ordered_json factions = summary.value("factions", ordered_json::object());

    // The winner: the one NPC faction with survivors (0: none or several).
    int winner = 0, standing = 0;
    for (const char* f : kFactions)
        if (factions.contains(f) && factions[f].value("survivors", 0) > 0) {
            ++standing;
            winner = std::stoi(f);
        }
    // With survivors in factions 1 and 3, standing is 2 and the winner is 0, although the loop
    // left 3 in `winner`.
    row["winner"] = standing == 1 ? winner : 0;

    // All three factions are written even if the summary lacks them, because rebuildTables indexes
    // each one without a test.
    ordered_json perFaction = ordered_json::object();
    for (const char* f : kFactions) {
        const ordered_json c = factions.value(f, ordered_json::object());
        perFaction[f] = {{"spawned", c.value("spawned", 0)},
                         {"deaths", c.value("deaths", 0)},
                         {"survivors", c.value("survivors", 0)},
                         {"damage", c.value("damage", 0.0)}};
    }
    row["factions"] = perFaction;

    // From the events: when the fight was decided, the player's deaths, coins and ads.
    std::map<int, int> alive;
    // A fight counts as contested once two factions have been alive at the same time. Without
    // this, the first spawn, which leaves a single faction standing, would already look like a
    // decision.
    bool contested = false;
    bool decided = false;
    double decidedAt = 0.0;
    double lastTime = 0.0;
    int playerDeaths = 0, adsShown = 0, adsRewarded = 0;
    long long earned = 0, spent = 0;
    forEachLine(runDir / "events.jsonl", [&](const std::string& line) {
        ordered_json e;
        try {
            e = ordered_json::parse(line);
        } catch (const std::exception&) {
            // A line that does not parse, such as one cut off when the run was killed, is skipped
            // and the rest still counts.
            return;
        }
        const std::string kind = e.value("event", "");
        // Keeps the previous time when an event has none; the last value serves as the length of a
        // run without a summary.
        lastTime = e.value("time", lastTime);
        if (kind == "spawn" || kind == "revive") {
            int f = e["who"].value("faction", -1);
            if (f >= 1) ++alive[f];
        } else if (kind == "death") {
            int f = e["victim"].value("faction", -1);
            if (f == 0) ++playerDeaths;
            if (f >= 1) --alive[f];
        } else if (kind == "coins") {
            // The sign decides the side: a change of +50 adds 50 to earned, and -30 adds 30 to
            // spent.
            long long change = e.value("change", 0);
            if (change > 0) earned += change;
            else spent -= change;
        } else if (kind == "adShown") {
            ++adsShown;
        } else if (kind == "adRewarded") {
            ++adsRewarded;
        }
        // Only these events alter the counts, so only they can decide the fight or open it again.
        if (kind == "spawn" || kind == "revive" || kind == "death") {
            int factionsLeft = 0;
            for (auto& [f, n] : alive) factionsLeft += n > 0 ? 1 : 0;
            // A later revival can reopen a decided fight. If the last of faction 2 dies at 12.5
            // against faction 1, decidedAt is 12.5; if one of them is revived at 14 and dies at
            // 20, the decision moves to 20.
            if (factionsLeft >= 2) {
                contested = true;
                decided = false;
            } else if (contested && !decided) {
                decided = true;
                decidedAt = e.value("time", 0.0);
            }
        }
    });
    // An undecided fight lasts for the whole run: the summary's game time, or the time of the last
    // event when there is no summary.
    const double fightSeconds = decided ? decidedAt : summary.value("gameSeconds", lastTime);
    row["fightSeconds"] = fightSeconds;
    row["decided"] = decided;
    row["playerDeaths"] = playerDeaths;

    ordered_json weapons = ordered_json::object();
    const ordered_json weaponCounts = summary.value("weapons", ordered_json::object());
    for (const auto& [name, w] : weaponCounts.items())
        weapons[name] = {{"shots", w.value("shots", 0)}, {"hits", w.value("hits", 0)}, {"kills", w.value("kills", 0)}};
    row["weapons"] = weapons;
    row["coinsEarned"] = earned;
    row["coinsSpent"] = spent;
    row["adsShown"] = adsShown;
    row["adsRewarded"] = adsRewarded;

    double revenue = 0.0;
    forEachLine(runDir / "attribution.jsonl", [&](const std::string& line) {
        try {
            revenue += ordered_json::parse(line).value("revenue", 0.0);
        } catch (const std::exception&) {
        }
    });
    row["revenue"] = revenue;
    const ordered_json script = summary.value("script", ordered_json::object());
    row["scriptFailures"] = script.contains("failures") ? script["failures"].size() : size_t(0);
    row["gameSeconds"] = summary.value("gameSeconds", 0.0);
    // Rounds to whole milliseconds, so 12.34567 is stored as 12.346.
    row["wallSeconds"] = std::round(wallSeconds * 1000.0) / 1000.0;
    // Present only for runs that did not end with kExitOk; the tables show an empty cell for the
    // others.
    if (exit != kExitOk) row["error"] = stderrTail;
    return row;
}

ordered_json runTimeline(const fs::path& runDir) {
    // Samples the living members of each faction and the coin balance once per game second by
    // replaying the event log. Events must come in time order, because a sample that has been
    // written is not revised for the factions.
    constexpr double kStep = 1.0;
    std::map<int, int> alive;
    std::map<int, std::vector<int>> series;  // faction -> alive at each step
    std::vector<long long> coins;
    std::optional<long long> balance;
    size_t steps = 0;
    // Writes the samples due up to t with the state as it stands now, so it must run before an
    // event changes that state. The small tolerance lets a sample that falls exactly on t count
    // despite rounding.
    auto advanceTo = [&](double t) {
        while (double(steps) * kStep <= t + 1e-9) {
            for (int f = 1; f <= 3; ++f) series[f].push_back(alive[f]);
            coins.push_back(balance.value_or(0));
            ++steps;
        }
    };
    forEachLine(runDir / "events.jsonl", [&](const std::string& line) {
        ordered_json e;
        try {
            e = ordered_json::parse(line);
        } catch (const std::exception&) {
            return;
        }
        const std::string kind = e.value("event", "");
        // Everything up to the step before this event's time is settled.
        const double t = e.value("time", 0.0);
        // Stopping just short of the event puts it into the sample of its own second: a death at
        // 2.0 first settles samples 0 and 1, and sample 2 is taken later with the death included.
        // Events at time 0 are all applied before sample 0.
        if (t > 0) advanceTo(t - 1e-6);
        if (kind == "spawn" || kind == "revive") {
            if (int f = e["who"].value("faction", -1); f >= 1 && f <= 3) ++alive[f];
        } else if (kind == "death") {
            if (int f = e["victim"].value("faction", -1); f >= 1 && f <= 3) --alive[f];
        } else if (kind == "coins") {
            // Until the first coin event the balance is unknown and the samples hold 0. That
            // event's "before" value is the balance they should show, so it is filled in
            // backwards.
            if (!balance && !coins.empty())
                std::fill(coins.begin(), coins.end(), e.value("before", 0LL));  // the balance before the first change
            balance = e.value("after", 0LL);
        }
    });
    double end = 0.0;
    if (std::string text = readFile(runDir / "summary.json"); !text.empty()) {
        try {
            end = ordered_json::parse(text).value("gameSeconds", 0.0);
        } catch (const std::exception&) {
        }
    }
    // Carries the last state on to the end of the run: a game time of 2.5 gives samples 0, 1 and
    // 2. Without a summary, end is 0 and adds at most sample 0.
    advanceTo(end);
    ordered_json out = ordered_json::object();
    out["step"] = kStep;
    ordered_json a = ordered_json::object();
    for (int f = 1; f <= 3; ++f) a[std::to_string(f)] = series[f];
    out["alive"] = a;
    out["coins"] = coins;
    return out;
}

// ---- tables -------------------------------------------------------------------------------------

namespace {

// A field with a comma, quote or line break is put in quotes and its own quotes are doubled: a"b
// becomes "a""b". The error column needs this, since it can hold several lines.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Null gives an empty cell, which is how a row without an "error" field comes out. Booleans become
// 1 or 0 so that they can be summed.
std::string csvValue(const ordered_json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return csvField(v.get<std::string>());
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    return v.dump();
}

// Finds the recorded runs by folder name and ignores names that are not plain numbers. Sorting by
// the parsed seed puts 2 before 10, which an order by name would not.
std::vector<std::pair<uint64_t, fs::path>> rowFiles(const fs::path& dir) {
    std::vector<std::pair<uint64_t, fs::path>> rows;
    std::error_code ec;
    for (fs::directory_iterator it(dir / "runs", ec), end; !ec && it != end; it.increment(ec)) {
        uint64_t seed = 0;
        if (!parseNumber(it->path().filename().string(), seed)) continue;
        if (fs::exists(it->path() / "row.json", ec)) rows.emplace_back(seed, it->path() / "row.json");
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

// Rebuilds both tables from the row files instead of appending to them, so rows from earlier
// starts and from this one end up together in seed order. It returns the number of rows; 0 can
// also mean a failed write, which `error` tells apart.
size_t rebuildTables(const fs::path& dir, std::string* error) {
    std::vector<ordered_json> rows;
    for (const auto& [seed, file] : rowFiles(dir)) {
        try {
            rows.push_back(ordered_json::parse(readFile(file)));
        } catch (const std::exception&) {
            // A row that cannot be read is played again by the next start.
        }
    }
    std::string jsonl;
    // The union of weapon names over all rows fixes the weapon columns before a line is written.
    // The set keeps them in name order, so equal rows give equal tables.
    std::set<std::string> weaponNames;
    for (const auto& r : rows) {
        jsonl += r.dump() + "\n";
        if (r.contains("weapons"))
            for (const auto& [name, w] : r["weapons"].items()) weaponNames.insert(name);
    }
    // The header and the cells below are built by separate loops and must keep the same groups in
    // the same order; a column added to one needs its partner in the other.
    std::vector<std::string> header = {"seed", "exit", "status", "winner"};
    for (const char* f : kFactions)
        for (const char* k : {"spawned", "deaths", "survivors", "damage"}) header.push_back(fmt::format("faction{}_{}", f, k));
    for (const char* k : {"fight_seconds", "decided", "player_deaths"}) header.emplace_back(k);
    for (const auto& w : weaponNames)
        for (const char* k : {"shots", "hits", "kills"}) header.push_back(w + "_" + k);
    for (const char* k : {"coins_earned", "coins_spent", "ads_shown", "ads_rewarded", "revenue", "script_failures",
                          "game_seconds", "wall_seconds", "error"})
        header.emplace_back(k);
    std::string csv;
    for (size_t i = 0; i < header.size(); ++i) csv += (i ? "," : "") + csvField(header[i]);
    csv += "\n";
    for (const auto& r : rows) {
        std::vector<std::string> cells = {csvValue(r["seed"]), csvValue(r["exit"]), csvValue(r["status"]), csvValue(r["winner"])};
        for (const char* f : kFactions)
            for (const char* k : {"spawned", "deaths", "survivors", "damage"}) cells.push_back(csvValue(r["factions"][f][k]));
        for (const char* k : {"fightSeconds", "decided", "playerDeaths"}) cells.push_back(csvValue(r.value(k, ordered_json())));
        // A weapon that does not occur in this run still needs its three cells, or the columns
        // after it would shift to the left.
        for (const auto& w : weaponNames)
            for (const char* k : {"shots", "hits", "kills"})
                cells.push_back(r["weapons"].contains(w) ? csvValue(r["weapons"][w][k]) : "0");
        for (const char* k : {"coinsEarned", "coinsSpent", "adsShown", "adsRewarded", "revenue", "scriptFailures",
                              "gameSeconds", "wallSeconds", "error"})
            cells.push_back(csvValue(r.value(k, ordered_json())));
        for (size_t i = 0; i < cells.size(); ++i) csv += (i ? "," : "") + cells[i];
        csv += "\n";
    }
    // The second file is written only if the first succeeded, and the count is returned only when
    // both are in place.
    if (!writeAtomically(dir / "runs.jsonl", jsonl, error) || !writeAtomically(dir / "runs.csv", csv, error)) return 0;
    return rows.size();
}

std::vector<ordered_json> readRows(const fs::path& dir) {
    std::vector<ordered_json> rows;
    forEachLine(dir / "runs.jsonl", [&](const std::string& line) {
        try {
            rows.push_back(ordered_json::parse(line));
        } catch (const std::exception&) {
        }
    });
    return rows;
}

// ---- the plan -----------------------------------------------------------------------------------

namespace {

// Takes the running hash as input so that calls can be chained over several pieces. The product
// wraps modulo 2^64, as unsigned arithmetic does.
uint64_t fnv1a(uint64_t h, std::string_view bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex(uint64_t h) { return fmt::format("{:016x}", h); }

/// A fingerprint of every file under `dir` (names and bytes, in name order).
std::string folderPrint(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    // Directory iteration has no fixed order; without the sort, the same files could give
    // different prints and a batch would be refused on its next start.
    std::sort(files.begin(), files.end());
    // This start value goes into the prints stored in batch.json. Changing it, or the one in
    // makePlan, would make existing folders look like another batch's.
    uint64_t h = 1469598103934665603ull;
    for (const auto& f : files) {
        h = fnv1a(h, fs::relative(f, dir, ec).generic_string());
        // A zero byte separates name and content: a file "ab" holding "c" and a file "a" holding
        // "bc" would otherwise feed in the same bytes.
        h = fnv1a(h, std::string_view("\0", 1));
        h = fnv1a(h, readFile(f));
    }
    return hex(h);
}

// Folds sorted, distinct seeds back into ranges: 1, 2, 3, 7 becomes "1-3,7". Since the text is
// normalised, "3,1-2" and "1-3" match in the manifest and either one continues the same batch.
std::string seedsText(const std::vector<uint64_t>& seeds) {
    std::string out;
    for (size_t i = 0; i < seeds.size();) {
        size_t j = i;
        while (j + 1 < seeds.size() && seeds[j + 1] == seeds[j] + 1) ++j;
        if (!out.empty()) out += ",";
        out += i == j ? std::to_string(seeds[i]) : fmt::format("{}-{}", seeds[i], seeds[j]);
        i = j + 1;
    }
    return out;
}

// Carries a finished message line to batch(), which prints it and returns kExitBadInput.
struct Bad {
    std::string line;
};

}  // namespace

fs::path selfExecutable() {
    // Resolves the running binary through the proc file system, so the runs use the same build as
    // the batch whatever name it was started under.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("vellomark") : exe;
}

// Settles everything that can be refused without touching the output folder: seeds, content and
// script. It reports problems by throwing Bad or letting the loader's own errors pass.
BatchPlan makePlan(const BatchOptions& o) {
    BatchPlan p;
    std::string why;
    p.seeds = parseSeeds(o.seeds, why);
    if (p.seeds.empty()) throw Bad{fmt::format("vellomark batch: --seeds {}: {}", o.seeds.empty() ? "''" : o.seeds, why)};
    std::error_code ec;
    if (o.content) p.content = fs::absolute(*o.content, ec);
    else if (auto root = findRepoRoot()) p.content = *root / "content";
    else throw Bad{"vellomark batch: cannot find the content folder (no content/build.json above the executable or the working folder); give --content DIR"};
    p.content = p.content.lexically_normal();
    // Absolute, normalised paths go into the manifest, so starting again from another working
    // folder with a matching relative path still compares equal.
    p.script = fs::absolute(o.script, ec).lexically_normal();
    p.out = fs::absolute(o.out, ec).lexically_normal();

    // The script must pass `check` against the content before anything runs.
    {
        std::shared_ptr<const data::Content> content = data::loadContent(p.content);
        ScriptChecker checker(content);
        checker.load(p.script);
    }

    // Paths and prints are both stored: the print catches a script or content folder edited in
    // place between two starts, which would mix results of different games in one table.
    p.manifest = ordered_json::object();
    p.manifest["script"] = p.script.generic_string();
    p.manifest["scriptPrint"] = hex(fnv1a(1469598103934665603ull, readFile(p.script)));
    p.manifest["content"] = p.content.generic_string();
    p.manifest["contentPrint"] = folderPrint(p.content);
    p.manifest["seeds"] = seedsText(p.seeds);
    p.manifest["runs"] = p.seeds.size();
    return p;
}

/// Makes sure the output folder is this batch's (or new) before anything is written; writes the
/// manifest of a new batch.
void claimFolder(const BatchPlan& p) {
    std::error_code ec;
    const fs::path manifest = p.out / "batch.json";
    if (fs::exists(p.out, ec) && !fs::is_directory(p.out, ec))
        throw Bad{fmt::format("vellomark batch: --out {}: exists and is not a folder", p.out.string())};
    if (fs::exists(manifest, ec)) {
        ordered_json there;
        try {
            there = ordered_json::parse(readFile(manifest));
        } catch (const std::exception&) {
            throw Bad{fmt::format("vellomark batch: --out {}: batch.json cannot be read; give another folder", p.out.string())};
        }
        // "runs" is left out because it follows from the seeds. A key missing from the stored
        // manifest reads as null and so counts as a difference.
        for (const char* key : {"script", "scriptPrint", "content", "contentPrint", "seeds"})
            if (there.value(key, ordered_json()) != p.manifest[key]) {
                const char* what = std::string_view(key).starts_with("script") ? "script"
                                   : std::string_view(key).starts_with("content") ? "content"
                                                                                   : "seeds";
                throw Bad{fmt::format("vellomark batch: --out {}: holds another batch's runs (a different {}: {} seeds {}); "
                                      "give another folder or remove it",
                                      p.out.string(), what, there.value("script", std::string("?")),
                                      there.value("seeds", std::string("?")))};
            }
        return;
    }
    // Without a manifest nothing tells which script or content produced these runs, so they are
    // not adopted.
    if (fs::exists(p.out / "runs", ec) || fs::exists(p.out / "runs.jsonl", ec))
        throw Bad{fmt::format("vellomark batch: --out {}: holds runs without a batch.json; give another folder", p.out.string())};
    fs::create_directories(p.out / "runs", ec);
    if (ec) throw Bad{fmt::format("vellomark batch: --out {}: cannot create the folder ({})", p.out.string(), ec.message())};
    std::string error;
    if (!writeAtomically(manifest, p.manifest.dump(2) + "\n", &error)) throw Bad{"vellomark batch: " + error};
}

// A seed is pending until its row.json exists; the presence of the folder alone does not count,
// since an interrupted run leaves one behind.
std::vector<uint64_t> pendingSeeds(const BatchPlan& p) {
    std::vector<uint64_t> pending;
    std::error_code ec;
    for (uint64_t s : p.seeds)
        if (!fs::exists(p.out / "runs" / std::to_string(s) / "row.json", ec)) pending.push_back(s);
    return pending;
}

// ---- playing runs -------------------------------------------------------------------------------

namespace {

// The handler does nothing but set this flag, which is of the type a signal handler may write. The
// loop in playSeeds does the actual stopping.
volatile std::sig_atomic_t gStop = 0;
void onStopSignal(int) { gStop = 1; }

struct Running {
    uint64_t seed;
    std::chrono::steady_clock::time_point started;
};

void showProgress(size_t done, size_t total, double elapsed) {
    const double rate = elapsed > 0 ? double(done) / elapsed : 0.0;
    const double left = rate > 0 ? double(total - done) / rate : 0.0;
    constexpr int kWidth = 30;
    const int filled = total ? int(double(kWidth) * double(done) / double(total)) : kWidth;
    std::string bar(size_t(filled), '#');
    bar.resize(kWidth, '.');
    // Returns to the start of the line and clears it, so a shorter text leaves no remains of the
    // longer one before it.
    std::fprintf(stderr, "\r\033[Kvellomark batch: [%s] %zu/%zu runs, %.1f runs/s, %d:%02d left", bar.c_str(), done, total,
                 rate, int(left) / 60, int(left) % 60);
    std::fflush(stderr);
}

}  // namespace

// Keeps up to `jobs` child processes going from a single thread: it fills the free slots, waits
// for one child to end, records it and repeats. At least one job is needed for anything to start.
PlayResult playSeeds(const BatchPlan& p, const std::vector<uint64_t>& seeds, int jobs, bool progress) {
    PlayResult result;
    const fs::path exe = selfExecutable();
    const bool bar = progress && isatty(STDERR_FILENO) != 0;
    // Zero-initialised, so SA_RESTART is not set: a signal makes waitpid return with EINTR, and
    // the loop gets to look at gStop instead of sleeping on.
    struct sigaction sa{}, oldInt{}, oldTerm{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    gStop = 0;

    std::map<pid_t, Running> running;
    size_t next = 0, done = 0;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    double lastBar = -1.0;
    bool forwarded = false;
    std::error_code ec;

    // After a stop no new run starts, but the loop goes on until the children under way have been
    // waited for.
    while ((next < seeds.size() && !gStop) || !running.empty()) {
        while (!gStop && next < seeds.size() && int(running.size()) < jobs) {
            const uint64_t seed = seeds[next++];
            const fs::path runDir = p.out / "runs" / std::to_string(seed);
            fs::remove_all(runDir, ec);  // a run cut off earlier starts over
            fs::create_directories(runDir, ec);
            // Each run gets its own preference store inside its folder, so parallel runs share no
            // saved state. They use one thread each because the parallelism comes from the number
            // of jobs.
            std::vector<std::string> args = {exe.string(), "play", "--script", p.script.string(), "--content", p.content.string(),
                                             "--seed", std::to_string(seed), "--out", runDir.string(), "--prefs",
                                             (runDir / "prefs.sqlite").string(), "--fresh", "--threads", "1"};
            // These pointers refer to the strings in args, so args must not change between here
            // and the spawn.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            // The error output goes to a file in the run's folder, from which tailOf later takes
            // the row's error text.
            const std::string errFile = (runDir / "stderr.txt").string();
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            pid_t pid = 0;
            const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) {
                // Recorded as a run that could not start: the batch goes on.
                std::ofstream(errFile) << fmt::format("vellomark batch: cannot start {} ({})\n", exe.string(), std::strerror(rc));
                // The stream above was a temporary, closed at the end of its statement, so tailOf
                // finds the message on disk. The exit code 127 is the shell's usual one for a
                // command that could not be run.
                writeAtomically(runDir / "row.json", runRow(runDir, seed, 127, 0.0, tailOf(errFile)).dump() + "\n");
                ++result.failed;
                ++done;
                continue;
            }
            running[pid] = {seed, std::chrono::steady_clock::now()};
        }
        // Reached when no seed is left, or a stop has come, and no child is alive; waiting would
        // then have nothing to wait for.
        if (running.empty()) break;
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno != EINTR) break;
            if (gStop && !forwarded) {
                // Stopped: the runs under way stop too (a terminal's Ctrl-C reaches them anyway;
                // a SIGTERM to the batch alone, as a scheduler sends it, does not).
                forwarded = true;
                for (const auto& [child, run] : running) ::kill(child, SIGTERM);
            }
            continue;
        }
        auto it = running.find(pid);
        if (it == running.end()) continue;
        const Running r = it->second;
        running.erase(it);
        const fs::path runDir = p.out / "runs" / std::to_string(r.seed);
        // Folds both endings into one number as a shell does: a normal exit keeps its code, and a
        // child killed by signal 9 becomes 137.
        const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
        if (gStop) {
            // Cut off by the interruption (or finished under it): played again by the next start.
            fs::remove_all(runDir, ec);
            continue;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
        ordered_json row = runRow(runDir, r.seed, exit, wall, tailOf(runDir / "stderr.txt"));
        // A failed expectation is a valid outcome of the script, not a failure of the run.
        if (exit != kExitOk && exit != kExitFailedExpectation) ++result.failed;
        std::string error;
        // If the row cannot be written the batch carries on; the message is printed at the end,
        // and without its row.json the seed is still pending at the next start.
        if (!writeAtomically(runDir / "row.json", row.dump() + "\n", &error)) result.errors.push_back(error);
        writeAtomically(runDir / "timeline.json", runTimeline(runDir).dump() + "\n");
        ++done;
        ++result.played;
        // Redraws at most five times a second. lastBar starts at -1, so the first finished run
        // draws at once.
        if (bar && elapsed() - lastBar >= 0.2) {
            showProgress(done, seeds.size(), elapsed());
            lastBar = elapsed();
        }
    }
    // Draws once more because the limit above may have skipped the last runs.
    if (bar) {
        showProgress(done, seeds.size(), elapsed());
        std::fprintf(stderr, "\n");
    }
    result.interrupted = gStop != 0;
    // Puts back the handlers found at the start, so a later Ctrl-C acts as it did before the call.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return result;
}

// ---- the command --------------------------------------------------------------------------------

int batch(const BatchOptions& o) {
    try {
        BatchPlan p = makePlan(o);
        // A task returns here, before the claim and the lock, so neither is taken on its path.
        if (o.slurmTask) return runSlurmTask(p, o.slurmTasks);
        if (o.slurm) checkSlurm(o);  // before the folder is touched
        claimFolder(p);
        // One batch at a time plays into a folder (held until this process ends).
        const int lock = ::open((p.out / "batch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
            throw Bad{fmt::format("vellomark batch: --out {}: another batch is playing into it now", p.out.string())};
        const std::vector<uint64_t> pending = pendingSeeds(p);
        const size_t already = p.seeds.size() - pending.size();
        if (already > 0)
            std::printf("vellomark batch: %zu of %zu runs already in %s; playing the other %zu\n", already, p.seeds.size(),
                        p.out.string().c_str(), pending.size());
        const auto start = std::chrono::steady_clock::now();
        PlayResult played;
        if (o.slurm) {
            played = runOnSlurm(p, o, pending);
            if (played.submitFailed) return kExitBadInput;
        } else {
            // hardware_concurrency may return 0 when the number is unknown, hence the lower bound
            // of one job.
            const int jobs = o.jobs > 0 ? o.jobs : std::max(1, int(std::thread::hardware_concurrency()));
            played = playSeeds(p, pending, jobs, o.progress);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string error;
        // Done after an interruption too, so the tables include the runs that were finished before
        // it.
        const size_t rows = rebuildTables(p.out, &error);
        for (const auto& e : played.errors) std::fprintf(stderr, "vellomark batch: %s\n", e.c_str());
        if (!error.empty()) {
            std::fprintf(stderr, "vellomark batch: %s\n", error.c_str());
            return kExitOutputFailed;
        }
        if (played.interrupted) {
            std::fprintf(stderr, "vellomark batch: interrupted; %zu of %zu runs recorded in %s (start it again to play the rest)\n",
                         rows, p.seeds.size(), p.out.string().c_str());
            // The shell's code for a Ctrl-C, 128 + 2; a SIGTERM gives the same result.
            return 130;
        }
        // Counts over all rows of the folder, not just this start's, so a crash recorded earlier
        // still shows in the message and the exit code.
        size_t failed = 0;
        for (const auto& r : readRows(p.out)) {
            const int exit = r.value("exit", 0);
            if (exit != kExitOk && exit != kExitFailedExpectation) ++failed;
        }
        std::printf("vellomark batch: %zu runs played in %.1f s; %zu rows in %s (runs.csv, runs.jsonl)%s\n", played.played, wall,
                    rows, p.out.string().c_str(),
                    failed ? fmt::format("; {} runs crashed or could not run (see their rows)", failed).c_str() : "");
        if (rows < p.seeds.size()) {
            std::fprintf(stderr, "vellomark batch: %zu of %zu runs have no row (start it again to play them)\n",
                         p.seeds.size() - rows, p.seeds.size());
            return 1;
        }
        // Rows with failed expectations alone leave the exit code at kExitOk; a crashed run or one
        // that could not start makes it 1.
        return failed ? 1 : kExitOk;
    } catch (const Bad& e) {
        std::fprintf(stderr, "%s\n", e.line.c_str());
        return kExitBadInput;
    } catch (const data::DataError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kExitBadInput;
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "vellomark batch: %s\n", e.what());
        return kExitBadInput;
    }
}

// Lets code outside this source file raise the same error, since Bad itself is local to it.
void throwBad(std::string line) { throw Bad{std::move(line)}; }

}  // namespace vm::app
