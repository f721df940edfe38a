#pragma once
// What the local and the Slurm batch share (src/app/Batch.cpp, BatchSlurm.cpp): the batch resolved
// and checked, its output folder claimed, and the playing of seeds in local processes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Batch.h"

namespace vm::app {

struct BatchPlan {
    std::filesystem::path script, content, out;  // absolute
    std::vector<uint64_t> seeds;                 // sorted, each once
    nlohmann::ordered_json manifest;             // batch.json
};

struct PlayResult {
    size_t played = 0;
    /// Runs that crashed or could not run (not those whose expectations failed).
    size_t failed = 0;
    bool interrupted = false;
    /// Slurm refused the job or is not there (the line is printed already).
    bool submitFailed = false;
    std::vector<std::string> errors;
};

/// Resolves and checks the batch (seeds, content, script); throws the one line of bad input.
BatchPlan makePlan(const BatchOptions& options);
/// Refuses a folder that holds another batch; writes the manifest of a new one.
void claimFolder(const BatchPlan& plan);
/// The seeds of the plan that have no row yet.
std::vector<uint64_t> pendingSeeds(const BatchPlan& plan);
/// Plays `seeds` in up to `jobs` processes at once, writing each run's row and timeline. An
/// interruption (SIGINT, SIGTERM) stops it: runs under way are dropped, to be played again later.
PlayResult playSeeds(const BatchPlan& plan, const std::vector<uint64_t>& seeds, int jobs, bool progress);
/// The running executable.
std::filesystem::path selfExecutable();
/// Throws the one line of bad input (caught by batch()).
[[noreturn]] void throwBad(std::string line);

// ---- Slurm (BatchSlurm.cpp) ----
/// Refuses a Slurm that is not there before anything is written.
void checkSlurm(const BatchOptions& options);
/// Submits the pending seeds as one job array, waits for it and collects what it left.
PlayResult runOnSlurm(const BatchPlan& plan, const BatchOptions& options, const std::vector<uint64_t>& pending);
/// Inside an array task: plays this task's share of the pending seeds.
int runSlurmTask(const BatchPlan& plan, int taskCount);

}  // namespace vm::app
