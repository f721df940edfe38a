/*
 * Each call publishes its work under the mutex and raises a generation number; workers and caller
 * then draw chunk numbers from one atomic counter until it passes the last. The caller sleeps
 * until every worker has checked out, so the published fields hold still while chunks run. There
 * is one set of those fields, so calls that use the workers must not overlap or nest.
 */
#include "platform/core/JobPool.h"

#include <algorithm>
#include <system_error>

namespace vm {

int JobPool::defaultThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp(int(n), 1, 8);
}

JobPool::JobPool(int threads) {
    const int n = threads > 0 ? threads : defaultThreads();
    try {
        for (int w = 1; w < n; ++w) workers_.emplace_back([this, w] { workerLoop(w); });
    } catch (const std::system_error&) {
        // The system would start no more threads: the pool works with those it has (the outcome is
        // the same for any number).
    }
}

JobPool::~JobPool() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void JobPool::runChunks(int worker) {
    // Rounds up so a short last chunk counts: 10 items at grain 4 give 3 chunks, the last covering
    // 8 to 10.
    const int chunks = (count_ + grain_ - 1) / grain_;
    for (int c = nextChunk_.fetch_add(1, std::memory_order_relaxed); c < chunks;
         c = nextChunk_.fetch_add(1, std::memory_order_relaxed)) {
        const int begin = c * grain_;
        (*fn_)(begin, std::min(begin + grain_, count_), worker);
    }
}

void JobPool::workerLoop(int worker) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Testing the generation, not just the notify, lets a worker that was not yet waiting
            // still pick up the call.
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        runChunks(worker);
        {
            std::lock_guard lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }
}

void JobPool::parallelFor(int count, int grain, const std::function<void(int, int, int)>& fn) {
    if (count <= 0) return;
    grain = std::max(grain, 1);
    if (workers_.empty() || count <= grain) {
        fn(0, count, 0);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        fn_ = &fn;
        count_ = count;
        grain_ = grain;
        nextChunk_.store(0, std::memory_order_relaxed);
        // Counts all workers, even those that will find no chunk left, because each one checks out
        // once per generation.
        busy_ = int(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    runChunks(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    fn_ = nullptr;
}

}  // namespace vm
