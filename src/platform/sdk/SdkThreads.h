#pragma once
// The threads of the phone SDKs, and the way back from them to the engine's main thread.
//
// The app-open ad SDK, the consent SDK and the analytics SDK's dependency check call back on a
// worker thread of their own, as the real ones do. Their simulators hand each callback to the one
// SDK worker thread here (`runOnWorker`, or `runOnWorkerAfter` a latency in real seconds). Game code
// that receives such a callback must not touch game state on that thread: it hands the call to the
// main thread (`postToMainThread`, or the `onMainThread` wrapper), and the call runs in the frame's
// SDK phase.
//
// Each frame's SDK phase first waits until the worker has run every job given to it so far, then
// runs the main-thread queue in the order of the posts, then starts the worker jobs that are due.
// So a callback that the SDK raises in frame N reaches the game in the SDK phase of frame N + 1,
// whatever the machine's speed: runs stay byte-identical for a seed. Between those two points the
// worker runs alongside the main thread for real, which is what the thread sanitizer checks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/core/Engine.h"

namespace vm {

class SdkThreads : public Service {
public:
    explicit SdkThreads(Engine& engine);
    ~SdkThreads() override;

    /// Runs `job` on the SDK worker thread, after the jobs handed over before it; it starts in the
    /// SDK phase of the current frame (or of the next one when called after that phase). Any thread.
    void runOnWorker(std::function<void()> job) { runOnWorkerAfter(0.0, std::move(job)); }
    /// Likewise, once `realSeconds` of unscaled time have passed. Jobs due in the same phase start
    /// in order of their due time, then of the calls.
    void runOnWorkerAfter(double realSeconds, std::function<void()> job);
    /// Runs `fn` on the main thread in the next SDK phase, after the calls posted before it. Any thread.
    void postToMainThread(std::function<void()> fn);

    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }
    bool onWorkerThread() const { return std::this_thread::get_id() == worker_.get_id(); }
    /// Jobs waiting or running on the worker, and calls waiting for the main thread.
    size_t pendingJobs() const;
    size_t pendingMainThreadCalls() const;
    /// Blocks until the worker has run every job started so far (main thread).
    void waitForWorker();

    /// The real time of the frame under way, readable from any thread.
    double frameRealTime() const { return clock_.load(); }

    void onInput() override { clock_ = engine_.realTime(); }
    void onSdkDispatch() override;
    /// Waits for the worker and stops it before the engine's objects go: a job under way must not
    /// outlive what it may touch. Jobs not yet started are dropped.
    void onEngineShutdown() override;

private:
    struct Timed {
        double due;
        uint64_t order;
        std::function<void()> job;
    };
    void workerLoop();
    void stop();

    Engine& engine_;
    const std::thread::id mainThread_;
    std::atomic<double> clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::vector<Timed> timers_;               // not yet started, sorted by (due, order)
    std::deque<std::function<void()>> jobs_;  // started, waiting for the worker
    bool running_ = false, stopping_ = false;
    uint64_t order_ = 0;
    std::vector<std::function<void()>> mainQueue_;

    std::thread worker_;
};

/// The engine's SDK threads, or null when none are installed.
SdkThreads* sdkThreads(const Engine& engine);

/// Hands `fn` to the engine's main thread; runs it at once when the engine has no SDK threads
/// (a test world without SDKs, where every caller is on the main thread).
void postToMainThread(Engine& engine, std::function<void()> fn);

/// Holds a main-thread function for a wrapper that other threads copy and drop: the last release
/// is handed back to the main thread, so what the function holds is only ever destroyed there.
template <class F>
class MainThreadHold {
public:
    MainThreadHold(Engine& engine, F fn)
        : engine_(&engine), main_(std::this_thread::get_id()), fn_(std::make_shared<F>(std::move(fn))) {}
    MainThreadHold(const MainThreadHold&) = default;
    MainThreadHold(MainThreadHold&&) = default;
    MainThreadHold& operator=(const MainThreadHold&) = delete;
    ~MainThreadHold() {
        if (fn_ && std::this_thread::get_id() != main_) postToMainThread(*engine_, [last = std::move(fn_)] {});
    }
    Engine& engine() const { return *engine_; }
    const std::shared_ptr<F>& fn() const { return fn_; }

private:
    Engine* engine_;
    std::thread::id main_;
    std::shared_ptr<F> fn_;
};

/// Wraps `fn` for an SDK that calls back on its own thread: calling the wrapper on any thread
/// queues a call of `fn`, with copies of the arguments, for the main thread. `fn` itself is only
/// ever called and destroyed on the main thread, so it may hold weak references to behaviours.
template <class... Args>
std::function<void(Args...)> onMainThread(Engine& engine, std::type_identity_t<std::function<void(Args...)>> fn) {
    MainThreadHold<std::function<void(Args...)>> hold(engine, std::move(fn));
    return [hold](Args... args) {
        postToMainThread(hold.engine(), [f = hold.fn(), ... copies = std::decay_t<Args>(args)] { (*f)(copies...); });
    };
}

}  // namespace vm
