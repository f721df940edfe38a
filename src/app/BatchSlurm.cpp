// `vellomark batch --slurm`: the pending seeds of a batch as the tasks of one Slurm job array. The
// submitter writes the list of pending seeds into the batch folder, submits the array with
// `sbatch --wait` and waits; each task runs `vellomark batch --slurm-task` on the same folder (a
// folder every node sees), which plays its share of the list one run after another exactly as a
// local batch does, so the rows are the same bytes (but for the wall times). The Slurm commands
// are started directly, never through a shell, so no path or option is read as shell text.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/BatchPlan.h"
#include "app/Play.h"

extern char** environ;

namespace vm::app {

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) { gInterrupted = 1; }

/// A program on PATH, or empty.
fs::path onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');) {
        if (d.empty()) continue;
        fs::path p = fs::path(d) / name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

struct Ran {
    int status = -1;
    std::string out, err;
};

/// Runs `args` (no shell) with stdout and stderr into files under `dir` and waits for it; an
/// interrupted sbatch has its job cancelled first.
Ran runProgram(const std::vector<std::string>& args, const fs::path& dir, const std::string& tag) {
    Ran r;
    const fs::path out = dir / (tag + ".out"), err = dir / (tag + ".err");
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, copy[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        r.err = std::strerror(rc);
        return r;
    }
    bool cancelled = false;
    for (;;) {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, 0);
        if (got == pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            break;
        }
        if (got < 0 && errno != EINTR) break;
        if (gInterrupted && !cancelled && tag == "sbatch") {
            // Cancel the array (running steps outlive an interrupted sbatch), then wait for sbatch.
            cancelled = true;
            std::ifstream idFile(out);
            std::string id;
            std::getline(idFile, id);
            if (size_t semi = id.find(';'); semi != std::string::npos) id.resize(semi);
            if (!id.empty()) runProgram({"scancel", id}, dir, "scancel");
        }
    }
    std::ifstream o(out), e(err);
    std::stringstream so, se;
    so << o.rdbuf();
    se << e.rdbuf();
    r.out = so.str();
    r.err = se.str();
    return r;
}

std::string firstLine(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (size_t nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
    return s;
}

}  // namespace

void checkSlurm(const BatchOptions& o) {
    if (onPath("sbatch").empty())
        throwBad("vellomark batch: --slurm: no sbatch on PATH (Slurm's client commands are not installed; docs/batch.md)");
    // Without a configuration the clients wait a minute before they give up: look first.
    const char* conf = std::getenv("SLURM_CONF");
    const fs::path confFile = conf && *conf ? fs::path(conf) : fs::path("/etc/slurm/slurm.conf");
    std::error_code ec;
    if (!fs::is_regular_file(confFile, ec))
        throwBad(fmt::format("vellomark batch: --slurm: no Slurm configuration at {} ({}; docs/batch.md)", confFile.string(),
                             conf && *conf ? "SLURM_CONF names it" : "set SLURM_CONF to the cluster's slurm.conf"));
    // The controller must answer before anything is written.
    char dirTemplate[] = "/tmp/vm-slurm-check-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (!dir) throwBad("vellomark batch: --slurm: cannot make a temporary folder");
    std::vector<std::string> args = {"sinfo", "-h", "-o", "%P"};
    if (o.partition) {
        args.push_back("-p");
        args.push_back(*o.partition);
    }
    Ran r = runProgram(args, dir, "sinfo");
    fs::remove_all(dir, ec);
    if (r.status != 0)
        throwBad(fmt::format("vellomark batch: --slurm: Slurm does not answer (sinfo: {}); is SLURM_CONF set and the "
                             "controller up?",
                             firstLine(r.err.empty() ? r.out : r.err)));
    if (o.partition && firstLine(r.out).empty())
        throwBad(fmt::format("vellomark batch: --partition {}: Slurm has no such partition", *o.partition));
}

PlayResult runOnSlurm(const BatchPlan& p, const BatchOptions& o, const std::vector<uint64_t>& pending) {
    PlayResult result;
    if (pending.empty()) return result;
    const fs::path dir = p.out / "slurm";
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string list;
    for (uint64_t s : pending) list += std::to_string(s) + "\n";
    std::string error;
    if (!writeAtomically(dir / "pending.txt", list, &error)) {
        std::fprintf(stderr, "vellomark batch: %s\n", error.c_str());
        result.submitFailed = true;
        return result;
    }
    // The job script only starts what it is given: the task's command line comes as its arguments.
    if (!writeAtomically(dir / "task.sh", "#!/bin/sh\nexec \"$@\"\n", &error)) {
        std::fprintf(stderr, "vellomark batch: %s\n", error.c_str());
        result.submitFailed = true;
        return result;
    }
    fs::permissions(dir / "task.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec, ec);

    const size_t tasks = std::max<size_t>(1, std::min(pending.size(), o.jobs > 0 ? size_t(o.jobs)
                                                                                 : std::min<size_t>(64, (pending.size() + 7) / 8)));
    std::vector<std::string> args = {"sbatch", "--wait", "--parsable", "--job-name=vellomark-batch",
                                     fmt::format("--array=0-{}", tasks - 1), "--ntasks=1", "--cpus-per-task=1",
                                     "--chdir=" + p.out.string(), "--output=" + (dir / "task-%a.log").string()};
    if (o.partition) args.push_back("--partition=" + *o.partition);
    for (const std::string& a : {(dir / "task.sh").string(), selfExecutable().string(), std::string("batch"),
                                 std::string("--slurm-task"), fmt::format("--slurm-tasks={}", tasks), std::string("--script"),
                                 p.script.string(), std::string("--content"), p.content.string(), std::string("--seeds"),
                                 p.manifest["seeds"].get<std::string>(), std::string("--out"), p.out.string()})
        args.push_back(a);

    struct sigaction sa{}, oldInt{}, oldTerm{};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    gInterrupted = 0;
    std::printf("vellomark batch: submitting %zu runs as a Slurm job array of %zu tasks\n", pending.size(), tasks);
    std::fflush(stdout);
    Ran r = runProgram(args, dir, "sbatch");
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    result.interrupted = gInterrupted != 0;

    const std::string jobId = firstLine(r.out);
    if (jobId.empty() && !result.interrupted) {
        std::fprintf(stderr, "vellomark batch: --slurm: Slurm refused the job (sbatch: %s)\n",
                     firstLine(r.err.empty() ? std::string("exit ") + std::to_string(r.status) : r.err).c_str());
        result.submitFailed = true;
        return result;
    }
    if (r.status != 0 && !result.interrupted)
        result.errors.push_back(fmt::format("Slurm job {}: a task ended with status {} (see {}/task-*.log)", jobId, r.status,
                                            dir.string()));
    for (uint64_t s : pending)
        if (fs::exists(p.out / "runs" / std::to_string(s) / "row.json", ec)) ++result.played;
    return result;
}

int runSlurmTask(const BatchPlan& p, int taskCount) {
    const char* id = std::getenv("SLURM_ARRAY_TASK_ID");
    const int task = id ? std::atoi(id) : 0;
    const int tasks = std::max(1, taskCount);
    claimFolder(p);  // the folder is this batch's
    std::vector<uint64_t> mine;
    std::ifstream in(p.out / "slurm" / "pending.txt");
    size_t i = 0;
    for (std::string line; std::getline(in, line); ++i)
        if (int(i % size_t(tasks)) == task && !line.empty()) mine.push_back(std::stoull(line));
    const char* cpus = std::getenv("SLURM_CPUS_PER_TASK");
    const int jobs = cpus && std::atoi(cpus) > 0 ? std::atoi(cpus) : 1;
    PlayResult r = playSeeds(p, mine, jobs, false);
    for (const auto& e : r.errors) std::fprintf(stderr, "vellomark batch: %s\n", e.c_str());
    std::printf("vellomark batch: task %d of %d played %zu runs\n", task, tasks, r.played);
    if (r.interrupted) return 130;
    return r.errors.empty() ? 0 : kExitOutputFailed;
}

}  // namespace vm::app
