/*
 * Runs coroutines owned by behaviours and invokes their methods after a delay. Routines sit in
 * reusable slots and delayed calls in reusable records, each chained to its owner so that they can
 * be stopped together. A routine runs until an awaiter files a wake for its slot; runDue later
 * resumes it if that wake is still current. Sequence numbers tell successive users of a slot or
 * record apart, and tokens tell successive waits of a routine apart, so outdated queue entries can
 * stay where they are and be skipped.
 */
#include "platform/core/Scheduler.h"

#include <algorithm>
#include <fmt/format.h>

#include "platform/core/Behaviour.h"
#include "platform/core/Log.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

namespace {
/// The routines (or delayed calls) of one behaviour, in the order a vector of their ids would hold
/// them with appends and swap-with-last removals: a circular chain through the records, linked by
/// their ownerNext and ownerPrev, the behaviour holding the first. Removing one keeps that order
/// (the last takes its place), so stopping and cancelling all of a behaviour's go as they did when
/// each behaviour kept its own lists.
struct OwnerChain {
    // Marks an empty chain in the owner's first id.
    static constexpr uint32_t kNone = ~uint32_t(0);

    // The chain is circular, so the last record is the one before the first and appending needs no
    // walk. Appending 8 to 3, 5 links 5 to 8 and 8 back to 3.
    template <class Records>
    static void append(Records& r, uint32_t& first, uint32_t id) {
        auto& e = r[id];
        if (first == kNone) {
            first = id;
            e.ownerNext = e.ownerPrev = id;
            return;
        }
        const uint32_t last = r[first].ownerPrev;
        e.ownerPrev = last;
        e.ownerNext = first;
        r[last].ownerNext = id;
        r[first].ownerPrev = id;
    }

    // Takes the last record off the end, then puts it where id was. Removing 5 from 3, 5, 8, 9
    // gives 3, 9, 8. The id must be in this chain.
    template <class Records>
    static void remove(Records& r, uint32_t& first, uint32_t id) {
        const uint32_t last = r[first].ownerPrev;
        if (last == first) {  // the only one: id
            first = kNone;
            return;
        }
        const uint32_t beforeLast = r[last].ownerPrev;
        r[beforeLast].ownerNext = first;
        r[first].ownerPrev = beforeLast;
        // When id was the last itself, taking it off the end was all there is to do.
        if (last == id) return;
        // The last takes the place of id.
        auto& gone = r[id];
        auto& moved = r[last];
        // With the last one gone, id is linked to itself, so there were just two records and the
        // moved one is now alone.
        if (gone.ownerNext == id) {
            moved.ownerNext = moved.ownerPrev = last;
        } else {
            moved.ownerPrev = gone.ownerPrev;
            moved.ownerNext = gone.ownerNext;
            r[gone.ownerPrev].ownerNext = last;
            r[gone.ownerNext].ownerPrev = last;
        }
        // The owner's entry point must follow when the first record was the one replaced.
        if (first == id) first = last;
    }

    /// The ids in order, taken before any of them is acted on.
    template <class Records, class Keep>
    static std::vector<uint32_t> list(const Records& r, uint32_t first, Keep&& keep) {
        std::vector<uint32_t> out;
        if (first == kNone) return out;
        uint32_t at = first;
        // Tests at the end, because in a circle the start is also the stopping point and must be
        // visited once.
        do {
            if (keep(r[at])) out.push_back(at);
            at = r[at].ownerNext;
        } while (at != first);
        return out;
    }
};
}  // namespace

// ---- awaiters ---------------------------------------------------------------------------------

void WaitSeconds::await_suspend(Routine::Handle h) const { h.promise().scheduler->waitGame(h.promise().slot, seconds); }
void WaitRealSeconds::await_suspend(Routine::Handle h) const {
    h.promise().scheduler->waitReal(h.promise().slot, seconds);
}
void NextFrame::await_suspend(Routine::Handle h) const { h.promise().scheduler->waitFrame(h.promise().slot); }
void WaitUntil::await_suspend(Routine::Handle h) {
    h.promise().scheduler->waitUntil(h.promise().slot, std::move(condition));
}
// A finished or unset target does not suspend the waiting routine. So await_suspend is reached
// only with a running target, which waitRoutine needs to index its slot.
bool RoutineAwaiter::await_ready() const noexcept { return !scheduler || !scheduler->isRunning(target); }
void RoutineAwaiter::await_suspend(Routine::Handle h) const { scheduler->waitRoutine(h.promise().slot, target); }

// ---- routines ---------------------------------------------------------------------------------

Scheduler::~Scheduler() {
    // Finished slots have already given up their handle; only frames still held are destroyed
    // here.
    for (auto& s : slots_)
        if (s.live && s.handle) s.handle.destroy();
}

// Takes the frame out of the Routine, so from here on the scheduler must destroy it. An empty
// Routine gives an empty handle.
RoutineHandle Scheduler::start(Behaviour& owner, std::string name, Routine routine) {
    Routine::Handle h = routine.release();
    if (!h) return {};
    uint32_t slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = uint32_t(slots_.size());
        slots_.emplace_back();
    }
    Slot& s = slots_[slot];
    s.handle = h;
    s.owner = &owner;
    // Each distinct name is stored once and slots keep its index: with 4 names known, a new one
    // gets index 4. nameList_ points at the map's keys, so they must stay where they are.
    auto [named, isNew] = names_.try_emplace(std::move(name), uint32_t(nameList_.size()));
    if (isNew) nameList_.push_back(&named->first);
    s.name = named->second;
    s.live = true;
    s.running = false;
    s.stopRequested = false;
    s.waiters.clear();
    h.promise().scheduler = this;
    h.promise().slot = slot;
    // Linked before the first run, so that the body can already be stopped through its owner.
    OwnerChain::append(slots_, owner.firstRoutine_, slot);
    ++liveRoutines_;
    // Built before the run: a routine that ends without waiting raises the slot's sequence, and
    // the handle returned then correctly counts as not running.
    RoutineHandle handle{slot, s.sequence};
    resume(slot);  // runs at once up to its first wait
    return handle;
}

// True for a waiting routine as well. If a slot had sequence 7 and its routine ended, the slot is
// at 8 and the old handle no longer matches, even when the slot is in use again.
bool Scheduler::isRunning(RoutineHandle h) const {
    return !h.empty() && h.index < slots_.size() && slots_[h.index].live && slots_[h.index].sequence == h.sequence;
}

void Scheduler::resume(uint32_t slot) {
    Slot& s = slots_[slot];
    s.running = true;
    Routine::Handle h = s.handle;
    h.resume();
    Slot& after = slots_[slot];  // slots_ may have grown while the routine ran
    // Must be cleared before finish(), which would otherwise only note a stop request and return.
    after.running = false;
    // An exception stored by the routine is logged and ends that routine alone; it does not reach
    // the caller.
    if (h.promise().error) {
        try {
            std::rethrow_exception(h.promise().error);
        } catch (const std::exception& e) {
            log_.error(fmt::format("routine '{}' stopped by an exception: {}", nameOf(after), e.what()));
        } catch (...) {
            log_.error(fmt::format("routine '{}' stopped by an exception", nameOf(after)));
        }
        finish(slot);
    } else if (h.done() || after.stopRequested) {
        finish(slot);
    }
}

void Scheduler::finish(uint32_t slot) {
    Slot& s = slots_[slot];
    // A second finish of the same slot does nothing.
    if (!s.live) return;
    if (s.running) {  // stopped from inside its own body: end it when it next waits
        s.stopRequested = true;
        return;
    }
    s.live = false;
    // The new sequence outdates handles, and the new token outdates wakes still in a queue.
    ++s.sequence;
    ++s.token;
    --liveRoutines_;
    // The slot is emptied, unlinked and put on the free list before the frame is destroyed,
    // because destructors of the routine's locals may call the scheduler again and even reuse this
    // slot. From that point s must not be used.
    Routine::Handle h = std::exchange(s.handle, {});
    if (s.owner) OwnerChain::remove(slots_, s.owner->firstRoutine_, slot);
    s.owner = nullptr;
    std::vector<RoutineHandle> waiters = std::move(s.waiters);
    s.waiters.clear();
    s.name = 0;
    freeSlots_.push_back(slot);
    if (h) h.destroy();  // destroys the routine's locals
    // Waiters are only queued here and resumed by runReady. Those stopped in the meantime are
    // dropped.
    for (const RoutineHandle& w : waiters)
        if (isRunning(w)) ready_.push_back(wakeFor(w.index));
}

void Scheduler::stop(RoutineHandle h) {
    if (isRunning(h)) finish(h.index);
}

void Scheduler::stopNamed(Behaviour& owner, std::string_view name) {
    if (owner.firstRoutine_ == kNone) return;
    // The slots are listed first, because each finish() relinks the chain.
    for (uint32_t slot : OwnerChain::list(slots_, owner.firstRoutine_, [&](const Slot& s) { return nameOf(s) == name; }))
        finish(slot);
}

void Scheduler::stopAll(Behaviour& owner) {
    if (owner.firstRoutine_ == kNone) return;
    for (uint32_t slot : OwnerChain::list(slots_, owner.firstRoutine_, [](const Slot&) { return true; })) finish(slot);
}

// Raising the token makes this the slot's one valid wake: if it goes from 4 to 5, an entry still
// queued with 4 is ignored.
Scheduler::Wake Scheduler::wakeFor(uint32_t slot) {
    Slot& s = slots_[slot];
    return {slot, s.sequence, ++s.token, frame_};
}

void Scheduler::waitGame(uint32_t slot, double seconds) {
    Wake w = wakeFor(slot);
    // A negative wait counts as 0. The frame is passed along with the due time.
    gameWaits_.add(gameTime_ + std::max(0.0, seconds), frame_, w);
}

void Scheduler::waitReal(uint32_t slot, double seconds) {
    Wake w = wakeFor(slot);
    realWaits_.add(realTime_ + std::max(0.0, seconds), frame_, w);
}

void Scheduler::waitFrame(uint32_t slot) { frameWaits_.push_back(wakeFor(slot)); }

void Scheduler::waitUntil(uint32_t slot, std::function<bool()> condition) {
    untilWaits_.push_back({wakeFor(slot), std::move(condition)});
}

void Scheduler::waitRoutine(uint32_t slot, RoutineHandle target) {
    Wake w = wakeFor(slot);
    // Stored without the token; finish() makes a new wake for the waiter when the target ends.
    slots_[target.index].waiters.push_back({w.slot, w.sequence});
}

// ---- delayed calls ----------------------------------------------------------------------------

void Scheduler::call(Behaviour& owner, const MethodInfo& method, double delay, double interval, bool repeating) {
    uint32_t id;
    if (!freeCalls_.empty()) {
        id = freeCalls_.back();
        freeCalls_.pop_back();
    } else {
        id = uint32_t(calls_.size());
        calls_.emplace_back();
    }
    Call& c = calls_[id];
    c.owner = &owner;
    // Only the pointer is kept, so the method description must outlive the call.
    c.method = &method;
    c.interval = interval;
    c.repeating = repeating;
    c.live = true;
    OwnerChain::append(calls_, owner.firstCall_, id);
    double due = gameTime_ + std::max(0.0, delay);
    // The entry carries the sequence to detect a cancelled or reused record, and its due time so
    // that a repeat can count on from it.
    callQueue_.add(due, frame_, {id, c.sequence, due});
}

// Leaves the queue entry in place; the raised sequence makes runDue skip it.
void Scheduler::releaseCall(uint32_t id) {
    Call& c = calls_[id];
    if (!c.live) return;
    c.live = false;
    ++c.sequence;
    if (c.owner) OwnerChain::remove(calls_, c.owner->firstCall_, id);
    c.owner = nullptr;
    freeCalls_.push_back(id);
}

void Scheduler::cancelNamed(Behaviour& owner, std::string_view method) {
    if (owner.firstCall_ == kNone) return;
    for (uint32_t id : OwnerChain::list(calls_, owner.firstCall_, [&](const Call& c) { return c.method->name == method; }))
        releaseCall(id);
}

void Scheduler::cancelAll(Behaviour& owner) {
    if (owner.firstCall_ == kNone) return;
    for (uint32_t id : OwnerChain::list(calls_, owner.firstCall_, [](const Call&) { return true; })) releaseCall(id);
}

// An empty method name matches any call of the owner.
bool Scheduler::isCallPending(const Behaviour& owner, std::string_view method) const {
    const uint32_t first = owner.firstCall_;
    if (first == kNone) return false;
    uint32_t id = first;
    do {
        if (method.empty() || calls_[id].method->name == method) return true;
        id = calls_[id].ownerNext;
    } while (id != first);
    return false;
}

// ---- the routine step -------------------------------------------------------------------------

void Scheduler::runReady() {
    // Goes by index and copies the wake, because a resumed routine can append to ready_ and move
    // its storage. Routines added that way run in the same pass.
    for (size_t i = 0; i < ready_.size(); ++i) {
        Wake w = ready_[i];
        if (current(w.slot, w.sequence, w.token)) resume(w.slot);
    }
    ready_.clear();
}

// Files the wake in no queue: the routine stays suspended until the caller hands the result to
// unpark(), unless it is stopped or given a newer wake first.
Scheduler::Parked Scheduler::park(uint32_t slot) {
    const Wake w = wakeFor(slot);
    return {w.slot, w.sequence, w.token};
}

void Scheduler::unpark(const Parked& p) {
    if (!current(p.slot, p.sequence, p.token)) return;
    resume(p.slot);
    // Lets routines that were waiting for this one go on at once if it has just ended.
    runReady();
}

void Scheduler::runDue() {
    runReady();

    if (!frameWaits_.empty()) {
        std::vector<Wake> due;
        std::vector<Wake> later;
        // Only waits from an earlier frame are due: one filed in frame 10 resumes once frame_ is
        // 11, so a loop that waits each frame runs once per frame.
        for (const Wake& w : frameWaits_) (w.frame < frame_ ? due : later).push_back(w);
        // Put back before anything resumes, since resumed routines add their next waits to this
        // list.
        frameWaits_ = std::move(later);
        for (const Wake& w : due)
            if (current(w.slot, w.sequence, w.token)) resume(w.slot);
        runReady();
    }

    auto resumeTimed = [&](const Wake& w) {
        // Checked right before resuming, as a routine that ran earlier in this pass may have
        // stopped this one.
        if (current(w.slot, w.sequence, w.token)) {
            resume(w.slot);
            if (!ready_.empty()) runReady();
        }
    };
    gameWaits_.collect(gameTime_, frame_, resumeTimed);
    realWaits_.collect(realTime_, frame_, resumeTimed);

    if (!untilWaits_.empty()) {
        // Moved out first, so that conditions filed by resumed routines go into the emptied member
        // and not into the list being walked.
        std::vector<Until> waiting = std::move(untilWaits_);
        untilWaits_.clear();
        for (auto& u : waiting) {
            if (!current(u.wake.slot, u.wake.sequence, u.wake.token)) continue;
            // The frame is tested first, so a condition is not evaluated in the frame in which it
            // was filed.
            if (u.wake.frame < frame_ && u.condition && u.condition()) {
                resume(u.wake.slot);
                runReady();
            } else {
                untilWaits_.push_back(std::move(u));
            }
        }
    }

    callQueue_.collect(gameTime_, frame_, [&](const CallWake& due) {
        Call& c = calls_[due.call];
        if (!c.live || c.sequence != due.sequence) return;
        // Copied out now, because releaseCall clears the owner and the invoked method may add
        // calls that move the records.
        Behaviour* owner = c.owner;
        const MethodInfo* method = c.method;
        // A single call is released before it runs, so the method no longer sees itself as pending
        // and can schedule itself again.
        if (!c.repeating) releaseCall(due.call);
        try {
            method->invoke(*owner, Value{});
        } catch (const std::exception& e) {
            // A repeating call that failed is still scheduled again below.
            log_.error(fmt::format("delayed call '{}' failed: {}", method->name, e.what()));
        }
        Call& after = calls_[due.call];  // the call may have cancelled itself or scheduled others
        if (after.live && after.sequence == due.sequence && after.repeating) {
            // Counts from the planned time and not from now, so lateness does not add up: due at
            // 2.0 with interval 0.5 and run at 2.1, the next is due at 2.5.
            double next = due.due + after.interval;
            callQueue_.add(next, frame_, {due.call, due.sequence, next});
        }
    });
}

}  // namespace vm
