// A run stopped from outside: the first SIGINT or SIGTERM finishes the frame, writes every output
// (the summary says when it was stopped), commits the store and exits 128 + the signal; a second
// signal ends the process at once and the store is still whole.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommandTestSupport.h"

namespace vm {
namespace {

using apptest::Scratch;
using apptest::slurp;
namespace fs = std::filesystem;

/// Starts `vellomark play` on the default session for a day of real time, its output caught in files.
pid_t startLongRun(const Scratch& s) {
    const std::string out = (s.dir / "out").string(), so = (s.dir / "stdout.txt").string(), se = (s.dir / "stderr.txt").string();
    const std::string script = std::string(VM_SOURCE_DIR) + "/scenarios/default.json";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(so.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        ::dup2(::open(se.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        ::execl(VM_VELLOMARK_BIN, VM_VELLOMARK_BIN, "play", "--content", apptest::kContent.c_str(), "--script", script.c_str(),
                "--seconds", "86400", "--out", out.c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

/// Waits until the run has played some frames (its log has lines), at most 60 s.
void waitUntilPlaying(const Scratch& s) {
    for (int i = 0; i < 600; ++i) {
        std::error_code ec;
        if (fs::file_size(s.dir / "out" / "log.txt", ec) > 200 && !ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 127);
}

/// The store's integrity check and its number of keys.
std::pair<std::string, int> storeState(const fs::path& file) {
    sqlite3* db = nullptr;
    std::pair<std::string, int> state{"cannot open", -1};
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            state.first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM prefs", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            state.second = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return state;
}

TEST(Interrupt, ASignalFinishesTheFrameWritesEveryOutputAndExitsWithIt) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Scratch s("interrupt-" + std::to_string(signal));
        const pid_t pid = startLongRun(s);
        waitUntilPlaying(s);
        ::kill(pid, signal);
        EXPECT_EQ(waitFor(pid), 128 + signal) << slurp(s.dir / "stderr.txt");

        const fs::path out = s.dir / "out";
        const auto summary = nlohmann::json::parse(slurp(out / "summary.json"));
        ASSERT_TRUE(summary.contains("interrupted")) << summary.dump();
        const auto& when = summary["interrupted"];
        EXPECT_EQ(when["signal"], signal == SIGINT ? "SIGINT" : "SIGTERM");
        EXPECT_GT(when["real"].get<double>(), 0.0);
        EXPECT_LT(when["real"].get<double>(), 86400.0);
        EXPECT_DOUBLE_EQ(when["real"].get<double>(), summary["realSeconds"].get<double>());
        EXPECT_DOUBLE_EQ(when["game"].get<double>(), summary["gameSeconds"].get<double>());
        // Every stream is whole: each line is a complete record, and as many as the summary counts.
        for (const char* stream : {"analytics.jsonl", "attribution.jsonl", "sdk.jsonl", "events.jsonl", "log.txt"}) {
            SCOPED_TRACE(stream);
            const std::string text = slurp(out / stream);
            EXPECT_TRUE(text.empty() || text.back() == '\n');
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), summary["outputs"][stream].get<long>());
            if (std::string(stream) != "log.txt") {
                std::istringstream lines(text);
                for (std::string line; std::getline(lines, line);) EXPECT_TRUE(nlohmann::json::accept(line)) << line;
            }
        }
        EXPECT_GT(summary["outputs"]["log.txt"].get<long>(), 0);
        EXPECT_NE(slurp(s.dir / "stdout.txt").find("interrupted"), std::string::npos);
        EXPECT_NE(slurp(s.dir / "stderr.txt").find(std::string("interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM")),
                  std::string::npos);
        const auto [integrity, keys] = storeState(out / "prefs.sqlite");
        EXPECT_EQ(integrity, "ok");
        EXPECT_GT(keys, 0);  // the session's keys were committed
    }
}

TEST(Interrupt, ASecondSignalEndsAtOnceAndLeavesTheStoreWhole) {
    Scratch s("interrupt-twice");
    const pid_t pid = startLongRun(s);
    waitUntilPlaying(s);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);  // another signal: two of the same may arrive as one
    // Either may be handled first (on any of the run's threads): the second one's status ends it.
    const int status = waitFor(pid);
    EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status;
    EXPECT_FALSE(fs::exists(s.dir / "out" / "summary.json"));  // ended before writing it
    const auto [integrity, keys] = storeState(s.dir / "out" / "prefs.sqlite");
    EXPECT_EQ(integrity, "ok");
    EXPECT_GT(keys, 0);
}

}  // namespace
}  // namespace vm
