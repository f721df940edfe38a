// The SDK worker thread and the way back to the main thread: a worker callback's posts run on the
// main thread in the next frame's SDK phase, in order; latencies count real time; a wrapped callback
// is destroyed on the main thread; shutdown waits for the job under way and drops the rest.
#include "platform/sdk/SdkThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace vm {
namespace {

struct ThreadsWorld {
    Engine engine;
    SdkThreads* threads = engine.addService(std::make_unique<SdkThreads>(engine));
};

TEST(SdkThreads, WorkerPostsReachTheMainThreadInTheNextSdkPhaseInOrder) {
    ThreadsWorld w;
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id jobThread;
    std::vector<int> order;
    std::vector<uint64_t> frames;
    bool allOnMain = true;
    w.threads->runOnWorker([&] {
        jobThread = std::this_thread::get_id();
        for (int i = 1; i <= 3; ++i)
            w.threads->postToMainThread([&, i] {
                order.push_back(i);
                frames.push_back(w.engine.frameCount());
                allOnMain = allOnMain && std::this_thread::get_id() == main;
            });
    });
    w.engine.tick();  // frame 1: the job starts in the SDK phase and runs alongside the frame
    w.threads->waitForWorker();
    EXPECT_NE(jobThread, main);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(w.threads->pendingMainThreadCalls(), 3u);
    w.engine.tick();  // frame 2: handed over
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(frames, (std::vector<uint64_t>{2, 2, 2}));
    EXPECT_TRUE(allOnMain);
}

TEST(SdkThreads, LatencyCountsRealSecondsAndGoesOnAtTimeScaleZero) {
    ThreadsWorld w;
    w.engine.setTimeScale(0.f);
    std::atomic<bool> ran{false};
    w.threads->runOnWorkerAfter(0.5, [&] { ran = true; });
    // 0.5 s at 60 frames a second: due in the 30th frame.
    for (int i = 0; i < 29; ++i) w.engine.tick();
    w.threads->waitForWorker();
    EXPECT_FALSE(ran);
    w.engine.tick();
    w.threads->waitForWorker();
    EXPECT_TRUE(ran);
    EXPECT_EQ(w.engine.gameTime(), 0.0);
}

/// Records the thread it is destroyed on.
struct DestroyWitness {
    std::thread::id* where;
    explicit DestroyWitness(std::thread::id* w) : where(w) {}
    DestroyWitness(const DestroyWitness& o) : where(o.where) {}
    ~DestroyWitness() {
        if (where) *where = std::this_thread::get_id();
    }
};

TEST(SdkThreads, AWrappedCallbackRunsAndIsDestroyedOnTheMainThread) {
    ThreadsWorld w;
    std::thread::id destroyedOn, ranOn;
    int got = 0;
    {
        auto witness = std::make_shared<DestroyWitness>(&destroyedOn);
        std::function<void(int)> wrapped = onMainThread<int>(w.engine, [witness, &ranOn, &got](int v) {
            ranOn = std::this_thread::get_id();
            got = v;
        });
        // The SDK keeps the only copy, calls it on its thread and drops it there.
        w.threads->runOnWorker([cb = std::move(wrapped)]() mutable {
            cb(7);
            cb = nullptr;
        });
    }
    w.engine.tick();
    w.threads->waitForWorker();
    EXPECT_EQ(got, 0);
    w.engine.tick();
    EXPECT_EQ(got, 7);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    w.engine.tick();
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

TEST(SdkThreads, ShutdownWaitsForTheJobUnderWayAndDropsTheRest) {
    std::atomic<bool> first{false}, second{false};
    {
        ThreadsWorld w;
        w.threads->runOnWorker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            first = true;
        });
        w.threads->runOnWorkerAfter(10.0, [&] { second = true; });
        w.engine.tick();
    }
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

}  // namespace
}  // namespace vm
