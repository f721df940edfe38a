#pragma once
// `vellomark batch`: one session per seed, played in parallel processes (`vellomark play` each, with
// a preference store of its own and one thread), and one row per run in runs.csv and runs.jsonl.
//
// The output folder:
//   batch.json          what the batch is (script, content, seeds, and fingerprints of the script's
//                       and the content's files): a folder holds one batch only
//   runs/N/             run N's outputs (summary.json, events.jsonl, ...), its stderr.txt, its row
//                       (row.json, written atomically once the run is over) and its timeline
//                       (timeline.json: characters alive per faction and coins, second by second)
//   runs.jsonl, runs.csv   every row, in seed order, rebuilt from the rows of runs/
//
// A row depends only on the script, the content and the seed (and the build), never on the order
// the runs finish, the number of processes or the machine: only its wall time differs. A batch
// started again on its folder plays the seeds that have no row yet. With --slurm the runs are the
// tasks of one Slurm job array instead of local processes (docs/batch.md).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vm::app {

struct BatchOptions {
    std::string script;
    std::string seeds;
    std::optional<std::string> content;
    /// Local processes at once; 0: the machine's cores. With --slurm: the array's tasks (0: one per
    /// 8 seeds, at most 64).
    int jobs = 0;
    std::string out;
    bool slurm = false;
    std::optional<std::string> partition;
    /// Inside a Slurm array task: play this task's share of the batch in `out` and stop.
    bool slurmTask = false;
    /// The array's number of tasks (inside a task).
    int slurmTasks = 1;
    /// Draw a progress bar on a terminal (off for tests and tasks).
    bool progress = true;
};

/// `vellomark batch`. Exit status: 0 every run was played and recorded (a run's own failed
/// expectations are in its row), 1 some run crashed or could not run (its row says why), 2 bad
/// input (nothing run, nothing of an earlier batch touched).
int batch(const BatchOptions& options);

/// Seeds from "N", "A-B" (both ends included) or a comma-separated list of these, sorted, each
/// once. Empty, with `why` set, when the text is not such a list or names no seed.
std::vector<uint64_t> parseSeeds(const std::string& text, std::string& why);

/// The row of run `seed` from its output folder: `exit` is its exit status (128 + N: killed by
/// signal N), `stderrTail` the end of its error output (kept in the row when the run failed).
nlohmann::ordered_json runRow(const std::filesystem::path& runDir, uint64_t seed, int exit, double wallSeconds,
                              const std::string& stderrTail);
/// The run's timeline (characters alive per faction and the coin balance, each second of game time).
nlohmann::ordered_json runTimeline(const std::filesystem::path& runDir);

/// Rebuilds runs.jsonl and runs.csv of batch folder `dir` from the rows under runs/, in seed
/// order (written atomically); the number of rows.
size_t rebuildTables(const std::filesystem::path& dir, std::string* error = nullptr);

/// The rows of batch folder `dir` (runs.jsonl), in seed order.
std::vector<nlohmann::ordered_json> readRows(const std::filesystem::path& dir);

/// Writes `text` to `path` atomically (a temporary file beside it, then a rename).
bool writeAtomically(const std::filesystem::path& path, const std::string& text, std::string* error = nullptr);

}  // namespace vm::app
