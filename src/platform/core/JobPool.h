#pragma once
// The job system: a fixed set of worker threads that run the same work over many items (the
// crowd's per-agent phases) and return when every item is done, so a caller's phases are separated
// by barriers. Each call hands out fixed chunks of the range; the thread that runs a chunk passes its
// worker number (0 is the calling thread), so per-thread scratch space can be indexed by it. The
// caller's work must write only what belongs to its own items: then the outcome is the same for
// any number of threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vm {

class JobPool {
public:
    /// `threads` in all, the calling thread included; 0 picks the machine's cores, at most 8.
    explicit JobPool(int threads = 0);
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    /// Threads that run work, the calling thread included (at least 1).
    int threads() const { return int(workers_.size()) + 1; }
    /// The machine's cores, at most 8 (at least 1).
    static int defaultThreads();

    /// Runs fn(begin, end, worker) over [0, count) in chunks of at most `grain` items and returns
    /// when all are done. With one thread, or a range of one chunk, it all runs on the caller.
    void parallelFor(int count, int grain, const std::function<void(int begin, int end, int worker)>& fn);

private:
    void workerLoop(int worker);
    void runChunks(int worker);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t generation_ = 0;  // one per parallelFor call
    bool quit_ = false;
    // The call being run.
    const std::function<void(int, int, int)>* fn_ = nullptr;
    int count_ = 0, grain_ = 1;
    std::atomic<int> nextChunk_{0};
    int busy_ = 0;  // workers still inside the current call
};

}  // namespace vm
