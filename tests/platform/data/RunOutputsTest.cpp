// The run's output files and summary sections.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/data/OutputFiles.h"
#include "platform/data/RunSummary.h"
#include "platform/prefs/PrefStore.h"

using namespace vm;
using ::testing::ElementsAre;

namespace {

// Binary mode keeps line ends as they are on disk, so the tests can compare exact bytes. A missing
// file yields an empty string just as an empty one does, so existence needs a check of its own.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OutputFiles, WritesLinesToPlainFilesInTheFolderOnly) {
    auto dir = std::filesystem::temp_directory_path() / ("vm-out-" + std::to_string(::getpid()));
    // A folder left by an earlier run with the same process id would add old lines to the counts.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        // The inner block ends the life of `out` before the files are read back, so the
        // comparisons below see what is on disk once the writer is gone.
        OutputFiles out(dir);
        // The standard files exist from the start, empty.
        EXPECT_TRUE(std::filesystem::exists(dir / "analytics.jsonl"));
        EXPECT_TRUE(std::filesystem::exists(dir / "attribution.jsonl"));
        EXPECT_TRUE(out.appendLine("analytics.jsonl", R"({"time": 0.5, "name": "level_start"})"));
        EXPECT_TRUE(out.appendLine("log.txt", "0.000 info two\nlines are verbatim"));
        // Refused are paths that leave the folder or enter a subfolder, a bare extension, a
        // foreign extension, an empty name and a name with a space. "summary.json" is refused for
        // appending, yet `writeFile` takes it below.
        for (const char* bad : {"../escape.jsonl", "a/b.jsonl", ".jsonl", "x.sh", "", "summary.json", "a b.jsonl"})
            EXPECT_FALSE(out.appendLine(bad, "{}")) << bad;
        EXPECT_FALSE(out.appendLine("analytics.jsonl", "{\n}"));  // one JSON value per line
        EXPECT_TRUE(out.writeFile("summary.json", "{}\n"));
        // The refused two-line value must not be counted, so the count stays at 1.
        EXPECT_EQ(out.lineCount("analytics.jsonl"), 1u);
    }
    // `appendLine` adds the line end itself; the text passed in had none.
    EXPECT_EQ(slurp(dir / "analytics.jsonl"), "{\"time\": 0.5, \"name\": \"level_start\"}\n");
    EXPECT_EQ(slurp(dir / "summary.json"), "{}\n");
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape.jsonl"));
    std::filesystem::remove_all(dir);
}

TEST(OutputFiles, LinesFromSeveralThreadsStayWhole) {
    // With an empty path there is no folder to look into, so the lines are read back through
    // `lines`.
    OutputFiles out{std::filesystem::path()};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&out, t] {
            for (int i = 0; i < 500; ++i) out.appendLine("attribution.jsonl", "{\"thread\": " + std::to_string(t) + "}");
        });
    for (auto& t : threads) t.join();
    auto lines = out.lines("attribution.jsonl");
    ASSERT_EQ(lines.size(), 2000u);
    // `{"thread": 0}` has 13 characters as long as the thread number is a single digit. A line
    // torn or merged by two writers would miss the length or the prefix.
    for (const auto& l : lines) EXPECT_TRUE(l.size() == 13 && l.starts_with("{\"thread\": ")) << l;
}

TEST(OutputFiles, FlushingWhileOtherThreadsWriteAndOpenFilesLosesNothing) {
    // The end of a frame flushes every file while the SDK threads may still be writing lines, each of
    // them to a file of its own that its first line opens.
    auto dir = std::filesystem::temp_directory_path() / ("vm-out-flush-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        OutputFiles out(dir);
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&out, t] {
                // `i % 5` gives each thread five file names, 20 files in all. They are opened
                // during a thread's first five lines, while the flusher is already able to run.
                for (int i = 0; i < 300; ++i)
                    out.appendLine("thread" + std::to_string(t) + "-" + std::to_string(i % 5) + ".jsonl", "{\"i\": " + std::to_string(i) + "}");
            });
        std::thread flusher([&] {
            while (!done) out.flush();
        });
        // The writers are joined before `done` is set, so flushing goes on as long as they write.
        // Joining the flusher first would never return, since its loop ends on `done`.
        for (auto& t : threads) t.join();
        done = true;
        flusher.join();
        out.flush();
        EXPECT_TRUE(out.errors().empty());
    }
    size_t lines = 0;
    // The folder also holds the standard files, so the prefix picks out those written by the
    // threads.
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().extension() == ".jsonl" && f.path().filename().string().starts_with("thread")) {
            const std::string text = slurp(f.path());
            lines += size_t(std::count(text.begin(), text.end(), '\n'));
        }
    // Four threads of 300 lines make 1200; a lost line lowers the number of line ends.
    EXPECT_EQ(lines, 1200u);
    std::filesystem::remove_all(dir);
}

TEST(RunSummary, StandardEntriesThenSectionsInOrderThenPrefs) {
    Engine engine;
    engine.setPrefs(PrefStore::inMemory());
    engine.prefs()->setInt("coins", 30);
    engine.prefs()->setFloat("stamina", 0.4f);
    engine.prefs()->setString("name", "x");
    // Two objects with one switched off make the alive and active counts differ, 2 against 1, so a
    // mix-up of the two would show.
    engine.addScene("S", [](Engine& e) { e.create("a"); e.create("b").setActive(false); });
    engine.setBuildOrder({"S"});
    engine.loadSceneNow("S");
    engine.tick();
    RunSummary& s = runSummary(engine);
    s.addSection("characters", [](nlohmann::ordered_json& j) { j["1"] = {{"alive", 2}, {"dead", 1}}; });
    s.addSection("ads", [](nlohmann::ordered_json& j) { j["first"] = 1; });
    // Adding a section under a known name replaces its function but keeps its place: "characters"
    // still comes before "ads" below, and its alive count is 3 instead of 2.
    s.addSection("characters", [](nlohmann::ordered_json& j) { j["1"] = {{"alive", 3}, {"dead", 0}}; });
    auto j = s.build(engine);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ElementsAre("scene", "buildIndex", "timeScale", "gameSeconds", "realSeconds", "frames", "objects",
                                  "characters", "ads", "prefs"));
    EXPECT_EQ(j["scene"], "S");
    EXPECT_EQ(j["objects"]["alive"], 2);
    EXPECT_EQ(j["objects"]["active"], 1);
    EXPECT_EQ(j["characters"]["1"]["alive"], 3);
    // Floats print as the double of the float, exactly.
    EXPECT_EQ(j["prefs"].dump(), R"({"coins":30,"name":"x","stamina":0.4000000059604645})");
}

}  // namespace
