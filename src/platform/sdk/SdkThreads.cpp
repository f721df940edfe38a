#include "platform/sdk/SdkThreads.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

namespace vm {

SdkThreads::SdkThreads(Engine& engine)
    : engine_(engine), mainThread_(std::this_thread::get_id()), clock_(engine.realTime()), worker_([this] { workerLoop(); }) {}

SdkThreads::~SdkThreads() { stop(); }

void SdkThreads::runOnWorkerAfter(double realSeconds, std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Counted from the frame under way: another thread may ask while the main thread runs a frame.
    Timed t{clock_.load() + std::max(0.0, realSeconds), order_++, std::move(job)};
    auto at = std::upper_bound(timers_.begin(), timers_.end(), t, [](const Timed& a, const Timed& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    timers_.insert(at, std::move(t));
}

void SdkThreads::postToMainThread(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    mainQueue_.push_back(std::move(fn));
}

size_t SdkThreads::pendingJobs() const {
    std::lock_guard lock(mutex_);
    return timers_.size() + jobs_.size() + (running_ ? 1 : 0);
}

size_t SdkThreads::pendingMainThreadCalls() const {
    std::lock_guard lock(mutex_);
    return mainQueue_.size();
}

void SdkThreads::waitForWorker() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !running_; });
}

void SdkThreads::onSdkDispatch() {
    // 1. Everything the worker was given in earlier frames has returned (and posted what it posts).
    waitForWorker();
    // 2. The calls handed to the main thread, in the order of the posts. Calls posted while these
    //    run wait for the next frame.
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(mainQueue_);
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (const std::exception& e) {
            engine_.log().error(fmt::format("SDK callback failed: {}", e.what()));
        }
    }
    batch.clear();  // destroyed here, on the main thread
    // 3. The worker jobs that are due now start, in order; they run alongside the rest of the frame.
    const double now = engine_.realTime() + 1e-9;
    std::lock_guard lock(mutex_);
    size_t due = 0;
    while (due < timers_.size() && timers_[due].due <= now) ++due;
    if (due == 0) return;
    for (size_t i = 0; i < due; ++i) jobs_.push_back(std::move(timers_[i].job));
    timers_.erase(timers_.begin(), timers_.begin() + std::ptrdiff_t(due));
    wake_.notify_one();
}

void SdkThreads::workerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // An SDK's own thread has nobody to report to; the simulators' jobs do not throw.
        }
        job = nullptr;  // what the job held goes before the main thread may look again
        lock.lock();
        running_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
    running_ = false;
    idle_.notify_all();
}

void SdkThreads::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !worker_.joinable()) return;
        stopping_ = true;
        jobs_.clear();
        timers_.clear();
        wake_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
}

void SdkThreads::onEngineShutdown() {
    waitForWorker();
    stop();
    std::vector<std::function<void()>> rest;
    {
        std::lock_guard lock(mutex_);
        rest.swap(mainQueue_);
    }
    rest.clear();  // dropped on the main thread, before the objects they may refer to
}

SdkThreads* sdkThreads(const Engine& engine) { return engine.service<SdkThreads>(); }

void postToMainThread(Engine& engine, std::function<void()> fn) {
    if (SdkThreads* t = engine.service<SdkThreads>()) t->postToMainThread(std::move(fn));
    else fn();
}

}  // namespace vm
