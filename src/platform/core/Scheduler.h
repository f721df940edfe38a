#pragma once
// Runs the timed routines and delayed calls of every behaviour. Owned by the engine; behaviours reach
// it through their own start/stop/call operations.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Routine.h"
#include "platform/core/TimerWheel.h"

namespace vm {

class Behaviour;
class Log;
struct MethodInfo;

class Scheduler {
public:
    explicit Scheduler(Log& log) : log_(log) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    /// Clocks as of this frame; set by the engine before the routine step.
    void setClocks(double gameTime, double realTime, uint64_t frame) {
        gameTime_ = gameTime;
        realTime_ = realTime;
        frame_ = frame;
    }

    RoutineHandle start(Behaviour& owner, std::string name, Routine routine);
    /// True while the routine has neither finished nor been stopped.
    bool isRunning(RoutineHandle h) const;
    void stop(RoutineHandle h);
    void stopNamed(Behaviour& owner, std::string_view name);
    void stopAll(Behaviour& owner);
    size_t routineCount() const { return liveRoutines_; }

    /// Schedules owner's method after `delay` game seconds; repeating when interval > 0.
    void call(Behaviour& owner, const MethodInfo& method, double delay, double interval, bool repeating);
    void cancelNamed(Behaviour& owner, std::string_view method);
    void cancelAll(Behaviour& owner);
    bool isCallPending(const Behaviour& owner, std::string_view method) const;

    /// The routine step: resumes every routine whose wait is over and runs due delayed calls.
    void runDue();

    // Used by the awaiters.
    void waitGame(uint32_t slot, double seconds);
    void waitReal(uint32_t slot, double seconds);
    void waitFrame(uint32_t slot);
    void waitUntil(uint32_t slot, std::function<bool()> condition);
    void waitRoutine(uint32_t slot, RoutineHandle target);

    /// A routine that waits for someone else to resume it (an answer that comes later in the same
    /// routine step, such as a batched ray's hits).
    struct Parked {
        uint32_t slot = 0, sequence = 0, token = 0;
    };
    Parked park(uint32_t slot);
    /// Resumes a parked routine, unless it was stopped meanwhile; routines that awaited one ending
    /// there run too.
    void unpark(const Parked& p);

private:
    static constexpr uint32_t kNone = ~uint32_t(0);
    /// A behaviour's routines, and its delayed calls, are each a circular chain through their
    /// records, the behaviour holding the first (see OwnerChain in Scheduler.cpp): no list of its
    /// own per behaviour.
    struct Slot {
        // What every wake-up reads comes first; a slot is one cache line.
        Routine::Handle handle;
        uint32_t sequence = 1;
        uint32_t token = 0;  // bumped at every wait; stale wake-ups carry an older token
        bool live = false;
        bool running = false;
        bool stopRequested = false;
        uint32_t ownerNext = kNone;
        Behaviour* owner = nullptr;
        uint32_t ownerPrev = kNone;
        uint32_t name = 0;  // index in nameList_
        std::vector<RoutineHandle> waiters;
    };
    struct Wake {
        uint32_t slot, sequence, token;
        uint64_t frame;
    };
    struct Until {
        Wake wake;
        std::function<bool()> condition;
    };
    struct Call {
        Behaviour* owner = nullptr;
        const MethodInfo* method = nullptr;
        double interval = 0;
        bool repeating = false;
        bool live = false;
        uint32_t sequence = 1;
        uint32_t ownerNext = kNone, ownerPrev = kNone;
    };
    struct CallWake {
        uint32_t call, sequence;
        double due;
    };

    bool current(uint32_t slot, uint32_t sequence, uint32_t token) const {
        const Slot& s = slots_[slot];
        return s.live && s.sequence == sequence && s.token == token && !s.running;
    }
    Wake wakeFor(uint32_t slot);
    void resume(uint32_t slot);
    void finish(uint32_t slot);
    void releaseCall(uint32_t id);
    /// Runs the routines woken by the end of a routine they awaited (the list may grow meanwhile).
    void runReady();

    Log& log_;
    double gameTime_ = 0, realTime_ = 0;
    uint64_t frame_ = 0;
    std::vector<Slot> slots_;
    /// Every routine name started so far, once each (a few dozen), so that a slot holds an index
    /// rather than its own copy of the name.
    std::unordered_map<std::string, uint32_t> names_;
    std::vector<const std::string*> nameList_;  // by index, keys of names_
    const std::string& nameOf(const Slot& s) const { return *nameList_[s.name]; }
    std::vector<uint32_t> freeSlots_;
    size_t liveRoutines_ = 0;
    TimerWheel<Wake> gameWaits_, realWaits_;
    std::vector<Wake> frameWaits_, ready_;
    std::vector<Until> untilWaits_;
    std::vector<Call> calls_;
    std::vector<uint32_t> freeCalls_;
    TimerWheel<CallWake> callQueue_;
};

}  // namespace vm
