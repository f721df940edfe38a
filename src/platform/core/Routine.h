#pragma once
// Timed routines: C++20 coroutines owned by a behaviour. A routine runs at once up to its first wait,
// then the engine resumes it in the frame's routine step once its wait is over.
//
//   Routine Door::Open() {
//       co_await WaitSeconds{2.0};        // game time: stands still at time scale 0
//       co_await WaitRealSeconds{0.5};    // real time: goes on at time scale 0
//       co_await NextFrame{};
//       co_await startRoutine(Slide());   // until another routine ends
//   }
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

namespace vm {

class Scheduler;

namespace detail {
/// Routine frames come from a per-thread pool of fixed-size blocks, so thousands of routines sit
/// close together in memory and resuming them walks warm cache lines (plain new/delete in
/// sanitizer builds, which keeps use-after-free detection).
void* allocateRoutineFrame(size_t bytes);
void freeRoutineFrame(void* frame, size_t bytes) noexcept;
}  // namespace detail

/// Names one running routine: an index and a sequence number, so a stale handle never aliases a
/// newer routine in the same slot.
struct RoutineHandle {
    uint32_t index = std::numeric_limits<uint32_t>::max();
    uint32_t sequence = 0;
    bool empty() const { return index == std::numeric_limits<uint32_t>::max(); }
    friend bool operator==(const RoutineHandle&, const RoutineHandle&) = default;
};

/// The return type of a routine body. Move-only; hand it to Behaviour::startRoutine.
class Routine {
public:
    struct promise_type {
        Scheduler* scheduler = nullptr;
        uint32_t slot = 0;
        std::exception_ptr error;
        static void* operator new(size_t bytes) { return detail::allocateRoutineFrame(bytes); }
        static void operator delete(void* frame, size_t bytes) noexcept { detail::freeRoutineFrame(frame, bytes); }
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
        /// `co_await someHandle` waits for that routine; every other awaitable passes through.
        inline auto await_transform(RoutineHandle target) noexcept;
        template <class A>
        A&& await_transform(A&& awaitable) noexcept {
            return static_cast<A&&>(awaitable);
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }
    /// Hands the coroutine frame over (to the scheduler).
    Handle release() { return std::exchange(h_, {}); }
    explicit operator bool() const { return bool(h_); }

private:
    Handle h_;
};

/// Wait this many seconds of game time (scaled; stands still at time scale 0).
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

/// Wait this many seconds of real (unscaled) time.
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

/// Wait until the next frame's routine step.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

/// Wait until the condition holds; checked once per frame in the routine step.
struct WaitUntil {
    std::function<bool()> condition;
    bool await_ready() const { return condition && condition(); }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

/// `co_await handle` waits until that routine has ended (finished or stopped).
struct RoutineAwaiter {
    Scheduler* scheduler;
    RoutineHandle target;
    bool await_ready() const noexcept;
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

inline auto Routine::promise_type::await_transform(RoutineHandle target) noexcept {
    return RoutineAwaiter{scheduler, target};
}

}  // namespace vm
