// The gameplay event record (events.jsonl) as `vellomark play` writes it: the run's other outputs
// are the same bytes with and without it, its lines agree with the summary's counts, and the
// events of a played session tell its story (who killed whom with what, what was bought).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/CommandTestSupport.h"

namespace vm::apptest {
namespace {

using nlohmann::json;

std::vector<json> readLines(const fs::path& p) {
    std::vector<json> out;
    std::istringstream in(slurp(p));
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

std::string playArgs(const std::string& script, const fs::path& out, const fs::path& scratch) {
    return "play --script " + std::string(VM_SOURCE_DIR) + "/scenarios/" + script + " --seed 1 --out " +
           out.string() + " --prefs " + (scratch / (out.filename().string() + ".db")).string() +
           " --fresh --no-nav-cache --threads 1 --map map.png";
}

TEST(GameEvents, RecordingChangesNoOtherOutput) {
    Scratch s("events-onoff");
    for (const std::string script : {"default.json", "boss.json"}) {
        SCOPED_TRACE(script);
        fs::path on = s.dir / "on", off = s.dir / "off";
        fs::remove_all(on);
        fs::remove_all(off);
        ASSERT_EQ(run(playArgs(script, on, s.dir), s.dir).status, 0);
        ASSERT_EQ(run(playArgs(script, off, s.dir) + " --no-events", s.dir).status, 0);
        EXPECT_TRUE(fs::exists(on / "events.jsonl"));
        EXPECT_FALSE(fs::exists(off / "events.jsonl"));
        for (const char* f : {"log.txt", "analytics.jsonl", "attribution.jsonl", "sdk.jsonl", "map.png"})
            EXPECT_EQ(slurp(on / f), slurp(off / f)) << f;
        // The summary only gains: its sections without the record are the same.
        json withEvents = json::parse(slurp(on / "summary.json")), without = json::parse(slurp(off / "summary.json"));
        ASSERT_TRUE(withEvents.contains("factions") && withEvents.contains("weapons"));
        withEvents.erase("factions");
        withEvents.erase("weapons");
        withEvents["outputs"].erase("events.jsonl");
        EXPECT_EQ(withEvents, without);
    }
}

TEST(GameEvents, LinesAgreeWithTheSummaryAndTellTheSession) {
    Scratch s("events-story");
    fs::path out = s.dir / "run";
    ASSERT_EQ(run(playArgs("default.json", out, s.dir), s.dir).status, 0);
    const std::vector<json> events = readLines(out / "events.jsonl");
    const json summary = json::parse(slurp(out / "summary.json"));
    EXPECT_EQ(summary["outputs"]["events.jsonl"], events.size());

    std::map<std::string, int> deaths, spawned, hits, kills;
    std::set<int> known;  // characters mentioned so far, by their number
    std::map<int, std::string> names;
    double lastTime = 0;
    std::optional<int> balance;
    for (const json& e : events) {
        const std::string kind = e["event"];
        SCOPED_TRACE(e.dump());
        EXPECT_GE(double(e["time"]), lastTime - 1e-9);
        EXPECT_GE(double(e["real"]), double(e["time"]) - 1e-9);  // the game time stands still in dialogues
        lastTime = e["time"];
        auto faction = [](const json& who) {
            int f = who["faction"];
            return f == 0 ? std::string("player") : std::to_string(f);
        };
        auto note = [&](const json& who) {
            // A character keeps its number and name for the whole run.
            int id = who["id"];
            if (names.count(id)) {
                EXPECT_EQ(names[id], who["name"]);
            }
            names[id] = who["name"];
            known.insert(id);
        };
        if (kind == "spawn") {
            note(e["who"]);
            ++spawned[faction(e["who"])];
        } else if (kind == "damage") {
            note(e["victim"]);
            EXPECT_GT(double(e["amount"]), 0.0);
            if (!e["weapon"].is_null()) ++hits[e["weapon"]];
        } else if (kind == "death") {
            EXPECT_TRUE(known.count(int(e["victim"]["id"]))) << "a death of someone never hit nor spawned";
            ++deaths[faction(e["victim"])];
            if (!e["weapon"].is_null()) ++kills[e["weapon"]];
        } else if (kind == "coins") {
            if (balance) {
                EXPECT_EQ(int(e["before"]), *balance);
            }
            EXPECT_EQ(int(e["change"]), int(e["after"]) - int(e["before"]));
            balance = int(e["after"]);
        } else if (kind == "purchase") {
            EXPECT_LT(int(e["coinsAfter"]), int(e["coinsBefore"]));
        }
    }
    for (const std::string f : {"player", "1", "2", "3"}) {
        SCOPED_TRACE(f);
        const json& counts = summary["factions"][f];
        EXPECT_EQ(counts["deaths"], deaths[f]);
        EXPECT_EQ(counts["spawned"], spawned[f]);
    }
    int shots = 0;
    for (const auto& [weapon, counts] : summary["weapons"].items()) {
        SCOPED_TRACE(weapon);
        EXPECT_EQ(counts["hits"], hits[weapon]);
        EXPECT_EQ(counts["kills"], kills[weapon]);
        EXPECT_GE(int(counts["shots"]), 0);
        shots += int(counts["shots"]);
    }
    EXPECT_GT(shots, 0);
    // The default session shows a purchase, a level and a death at least.
    EXPECT_GT(std::count_if(events.begin(), events.end(), [](const json& e) { return e["event"] == "purchase"; }), 0);
    EXPECT_GT(std::count_if(events.begin(), events.end(), [](const json& e) { return e["event"] == "levelStart"; }), 0);
    EXPECT_GT(deaths["1"] + deaths["2"] + deaths["3"], 0);
}

TEST(GameEvents, TheArenaCountsEveryoneOnce) {
    // In the arena every character comes from a spawn source: each is spawned once, dies at most
    // once, and those left alive are the survivors.
    Scratch s("events-arena");
    fs::path out = s.dir / "run";
    ASSERT_EQ(run(playArgs("arena.json", out, s.dir), s.dir).status, 0);
    const json summary = json::parse(slurp(out / "summary.json"));
    std::map<int, int> spawnedIds, deadIds;
    for (const json& e : readLines(out / "events.jsonl")) {
        if (e["event"] == "spawn") ++spawnedIds[e["who"]["id"]];
        if (e["event"] == "death") ++deadIds[e["victim"]["id"]];
    }
    EXPECT_EQ(spawnedIds.size(), 252u);
    for (auto [id, n] : spawnedIds) EXPECT_EQ(n, 1) << id;
    for (auto [id, n] : deadIds) {
        EXPECT_EQ(n, 1) << id;
        EXPECT_TRUE(spawnedIds.count(id)) << id;
    }
    int survivors = 0;
    for (const std::string f : {"1", "2", "3"}) {
        const json& c = summary["factions"][f];
        EXPECT_EQ(int(c["spawned"]) - int(c["deaths"]), int(c["survivors"])) << f;
        survivors += int(c["survivors"]);
    }
    EXPECT_EQ(survivors, 252 - int(deadIds.size()));
}

}  // namespace
}  // namespace vm::apptest
