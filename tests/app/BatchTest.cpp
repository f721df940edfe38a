// `vellomark batch`: one row per seed whatever the number of processes, a batch started again plays
// only what is missing, a failing run is recorded without stopping the others, and bad input is one
// line, exit 2 and nothing of an earlier batch touched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Batch.h"
#include "app/CommandTestSupport.h"

namespace vm::apptest {
namespace {

using nlohmann::json;

/// A short arena fight: long enough for deaths, short enough for a test.
constexpr const char* kShortArena = R"({"scene": "Arena", "seconds": 25, "steps": [{"at": 1, "log": "go"}]})";

std::string batchArgs(const fs::path& script, const std::string& seeds, const fs::path& out, const std::string& more = "") {
    return "batch --script " + script.string() + " --seeds " + seeds + " --content " + kContent + " --out " + out.string() +
           " " + more;
}

/// The rows of a batch without their wall times (the one thing that may differ between batches).
std::vector<json> rowsWithoutWallTime(const fs::path& dir) {
    std::vector<json> rows;
    std::istringstream in(slurp(dir / "runs.jsonl"));
    for (std::string line; std::getline(in, line);) {
        json r = json::parse(line);
        r.erase("wallSeconds");
        rows.push_back(r);
    }
    return rows;
}

/// runs.csv without its wall_seconds column.
std::string csvWithoutWallTime(const fs::path& dir) {
    std::istringstream in(slurp(dir / "runs.csv"));
    std::string out, line;
    int wallColumn = -1;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream cs(line);
        for (std::string c; std::getline(cs, c, ',');) cells.push_back(c);
        if (wallColumn < 0)
            for (size_t i = 0; i < cells.size(); ++i)
                if (cells[i] == "wall_seconds") wallColumn = int(i);
        if (wallColumn >= 0 && size_t(wallColumn) < cells.size()) cells.erase(cells.begin() + wallColumn);
        for (const auto& c : cells) out += c + ",";
        out += "\n";
    }
    return out;
}

TEST(Batch, SeedRangesParse) {
    struct Case {
        std::string text;
        std::vector<uint64_t> seeds;  // empty: refused
    } cases[] = {
        {"1-5", {1, 2, 3, 4, 5}}, {"7", {7}}, {"3,1-2,2", {1, 2, 3}}, {"0-0", {0}},
        {"", {}}, {"5-1", {}}, {"a-b", {}}, {"1-", {}}, {"-3", {}}, {"1,,2", {}}, {"1-2-3", {}}, {" 1", {}},
        {"0-99999999999", {}},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(vm::app::parseSeeds(c.text, why), c.seeds) << "'" << c.text << "'";
        EXPECT_EQ(why.empty(), !c.seeds.empty()) << "'" << c.text << "': " << why;
    }
}

TEST(Batch, RowsAreTheSameForAnyNumberOfJobsAndInSeedOrder) {
    Scratch s("batch-jobs");
    fs::path script = s.write("short.json", kShortArena);
    ASSERT_EQ(run(batchArgs(script, "1-4", s.dir / "one", "--jobs 1"), s.dir).status, 0);
    ASSERT_EQ(run(batchArgs(script, "1-4", s.dir / "four", "--jobs 4"), s.dir).status, 0);
    const auto one = rowsWithoutWallTime(s.dir / "one"), four = rowsWithoutWallTime(s.dir / "four");
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(one, four);
    EXPECT_EQ(csvWithoutWallTime(s.dir / "one"), csvWithoutWallTime(s.dir / "four"));
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i]["seed"], i + 1);
        EXPECT_EQ(one[i]["status"], "ok");
        // The row's counts are the run's own.
        const json summary = json::parse(slurp(s.dir / "one" / "runs" / std::to_string(i + 1) / "summary.json"));
        for (const char* f : {"1", "2", "3"}) {
            EXPECT_EQ(one[i]["factions"][f]["deaths"], summary["factions"][f]["deaths"]);
            EXPECT_EQ(one[i]["factions"][f]["survivors"], summary["factions"][f]["survivors"]);
        }
    }
    // Seeds differ: not every row is the same.
    EXPECT_NE(one[0]["factions"], one[1]["factions"]);
}

TEST(Batch, StartedAgainPlaysOnlyWhatIsMissing) {
    Scratch s("batch-resume");
    fs::path script = s.write("short.json", kShortArena);
    fs::path out = s.dir / "b";
    ASSERT_EQ(run(batchArgs(script, "1-3", out, "--jobs 3"), s.dir).status, 0);
    const std::string csv = csvWithoutWallTime(out);
    const std::string row1 = slurp(out / "runs" / "1" / "row.json");
    // As an interruption leaves it: run 2 cut off (its folder without a row), the tables not rebuilt.
    fs::remove(out / "runs" / "2" / "row.json");
    fs::remove(out / "runs.csv");
    Result again = run(batchArgs(script, "1-3", out, "--jobs 3"), s.dir);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("2 of 3 runs already"), std::string::npos) << again.out;
    EXPECT_EQ(slurp(out / "runs" / "1" / "row.json"), row1);  // not played again
    EXPECT_EQ(csvWithoutWallTime(out), csv);
}

TEST(Batch, AFailingRunIsRecordedAndTheBatchGoesOn) {
    Scratch s("batch-failing");
    // Seed 2's run fails its expectation only if the fight went differently; an expectation that
    // can never hold fails every run, which is what is needed here.
    fs::path script = s.write("fails.json", R"({"scene": "Arena", "seconds": 3,
        "steps": [{"at": 1, "expect": {"missing": "Ranger"}}]})");
    fs::path out = s.dir / "b";
    Result r = run(batchArgs(script, "1-2", out, "--jobs 2"), s.dir);
    EXPECT_EQ(r.status, 0) << r.err;  // failed expectations are the runs' own results
    const auto rows = rowsWithoutWallTime(out);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row["exit"], 1);
        EXPECT_EQ(row["status"], "expectation failed");
        EXPECT_EQ(row["scriptFailures"], 1);
        EXPECT_NE(row["error"].get<std::string>().find("Ranger"), std::string::npos) << row["error"];
    }
}

TEST(Batch, BadInputIsOneLineExitTwoAndTouchesNothing) {
    Scratch s("batch-bad");
    fs::path script = s.write("short.json", R"({"scene": "Arena", "seconds": 2, "steps": []})");
    fs::path broken = s.write("broken.json", R"({"scene": "Arena", "steps": [{"at": 1, "leap": 3}]})");
    fs::path other = s.write("other.json", R"({"scene": "Arena", "seconds": 3, "steps": []})");
    fs::path out = s.dir / "b";
    ASSERT_EQ(run(batchArgs(script, "1-2", out, "--jobs 2"), s.dir).status, 0);
    const std::string manifest = slurp(out / "batch.json"), csv = slurp(out / "runs.csv"), row = slurp(out / "runs" / "1" / "row.json");

    struct Case {
        std::string args, says;
    } cases[] = {
        {batchArgs(script, "''", out), "--seeds"},
        {batchArgs(script, "9-3", out), "empty"},
        {batchArgs(script, "x", out), "not a seed"},
        {batchArgs(broken, "1-2", out), "broken.json"},
        {batchArgs(script, "1-3", out), "another batch"},
        {batchArgs(other, "1-2", out), "another batch"},
        {"batch --script " + script.string() + " --seeds 1-2 --content " + (s.dir / "nocontent").string() + " --out " +
             (s.dir / "c").string(),
         "nocontent"},
        {"env PATH=/nonexistent " + std::string(VM_VELLOMARK_BIN) + " " + batchArgs(script, "1-2", s.dir / "d", "--slurm"),
         "sbatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The last case runs the command itself under env; the others through the helper.
        Result r;
        if (c.args.starts_with("env ")) {
            fs::path o = s.dir / "o.txt", e = s.dir / "e.txt";
            int raw = std::system((c.args + " >" + o.string() + " 2>" + e.string()).c_str());
            r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            r.err = slurp(e);
        } else {
            r = run(c.args, s.dir);
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A second batch into the folder while one plays there.
    {
        const std::string bin = VM_VELLOMARK_BIN;
        fs::path longer = s.write("longer.json", R"({"scene": "Arena", "seconds": 200, "steps": []})");
        fs::path busy = s.dir / "busy";
        const std::string args = batchArgs(longer, "1-2", busy, "--jobs 2");
        ASSERT_EQ(std::system((bin + " " + args + " >/dev/null 2>&1 & sleep 0.5; " + bin + " " + args + " 2>" +
                               (s.dir / "busy.err").string() + "; echo $? >" + (s.dir / "busy.status").string() + "; wait")
                                  .c_str()),
                  0);
        EXPECT_EQ(slurp(s.dir / "busy.status"), "2\n");
        EXPECT_NE(slurp(s.dir / "busy.err").find("another batch is playing into it now"), std::string::npos) << slurp(s.dir / "busy.err");
        EXPECT_EQ(rowsWithoutWallTime(busy).size(), 2u);  // the first one's runs are whole
    }
    EXPECT_EQ(slurp(out / "batch.json"), manifest);
    EXPECT_EQ(slurp(out / "runs.csv"), csv);
    EXPECT_EQ(slurp(out / "runs" / "1" / "row.json"), row);
    EXPECT_FALSE(fs::exists(out / "runs" / "3"));
    EXPECT_FALSE(fs::exists(s.dir / "c"));
    EXPECT_FALSE(fs::exists(s.dir / "d"));
}

}  // namespace
}  // namespace vm::apptest
