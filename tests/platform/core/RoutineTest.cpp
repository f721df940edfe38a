/*
 * Checks how routines and delayed calls run, wait and end on a behaviour. The fixture's coroutines
 * append labels to a shared list as they pass their waits, so a test starts some, moves time on
 * with tick or runFor, and compares the list with the expected order. Delayed calls are counted
 * through Probe's call counter instead. Waits are checked shortly before and shortly after they
 * fall due, which leaves room for the length of a frame.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "CoreTestTypes.h"

using namespace vm;
using ::testing::ElementsAre;

namespace {

struct RoutineTest : ::testing::Test {
    Engine engine;
    Probe* probe = nullptr;
    std::vector<std::string> steps;
    void SetUp() override {
        journal().clear();
        probe = engine.create("p").add<Probe>();
    }

    // The label is taken by value so that the coroutine's frame holds its own copy; a reference
    // could dangle once the routine is suspended and the caller has gone on.
    Routine gameWait(double s, std::string label) {
        co_await WaitSeconds{s};
        steps.push_back(label);
    }
    Routine realWait(double s, std::string label) {
        co_await WaitRealSeconds{s};
        steps.push_back(label);
    }
    Routine everyFrame(int n) {
        for (int i = 0; i < n; ++i) {
            steps.push_back("frame" + std::to_string(engine.frameCount()));
            co_await NextFrame{};
        }
    }
    /// Waits long; says when it ends (its frame, with its locals, goes when it is stopped).
    Routine held(std::string label) {
        // The mark's destructor runs when the coroutine's frame is destroyed, which makes a stop
        // visible. It writes to the fixture's list, which is destroyed before the engine, so held
        // routines must be stopped before the test ends.
        struct EndMark {
            std::vector<std::string>* out;
            std::string label;
            ~EndMark() { out->push_back(label); }
        } mark{&steps, std::move(label)};
        co_await WaitSeconds{100.0};
    }
    Routine outer() {
        steps.push_back("outer-start");
        co_await probe->startRoutine(gameWait(1.0, "inner-done"));
        steps.push_back("outer-after");
    }
};

// The real wait ends within the 1.5 seconds at scale zero, while the game wait has counted
// nothing. It then needs its full second: 0.95 is short of it, 1.05 is past it.
TEST_F(RoutineTest, GameWaitsStandStillAtTimeScaleZeroWhileRealWaitsGoOn) {
    probe->startRoutine(gameWait(1.0, "game"));
    probe->startRoutine(realWait(1.0, "real"));
    engine.setTimeScale(0.f);
    engine.runFor(1.5);
    EXPECT_THAT(steps, ElementsAre("real"));
    engine.setTimeScale(1.f);
    engine.runFor(0.95);
    EXPECT_THAT(steps, ElementsAre("real"));
    engine.runFor(0.1);
    EXPECT_THAT(steps, ElementsAre("real", "game"));
}

// Three labels take the start and two ticks; the third tick resumes the routine after its last
// wait, so that it runs off its end and leaves the scheduler.
TEST_F(RoutineTest, RunsAtOnceToItsFirstWaitThenOncePerFrame) {
    engine.tick();
    probe->startRoutine(everyFrame(3));
    EXPECT_THAT(steps, ElementsAre("frame1"));  // started between frames 1 and 2
    engine.tick();
    engine.tick();
    engine.tick();
    EXPECT_THAT(steps, ElementsAre("frame1", "frame2", "frame3"));
    EXPECT_EQ(engine.scheduler().routineCount(), 0u);
}

TEST_F(RoutineTest, StopByNameByHandleAndAll) {
    probe->startRoutine("a", gameWait(1.0, "a"));
    RoutineHandle b = probe->startRoutine("b", gameWait(1.0, "b"));
    probe->startRoutine("c", gameWait(1.0, "c"));
    probe->startRoutine("a", gameWait(1.0, "a2"));
    // Two routines carry this name, and both must stop: neither a nor a2 may appear in the steps.
    probe->stopRoutine("a");
    probe->stopRoutine(b);
    EXPECT_FALSE(probe->isRoutineRunning(b));
    engine.runFor(1.1);
    EXPECT_THAT(steps, ElementsAre("c"));

    probe->startRoutine(gameWait(1.0, "x"));
    probe->startRoutine(gameWait(1.0, "y"));
    probe->stopAllRoutines();
    engine.runFor(1.1);
    EXPECT_THAT(steps, ElementsAre("c"));
    // A stale handle never stops a newer routine that reuses its slot.
    RoutineHandle fresh = probe->startRoutine(gameWait(0.5, "fresh"));
    probe->stopRoutine(b);
    EXPECT_TRUE(probe->isRoutineRunning(fresh));
}

TEST_F(RoutineTest, StoppingAllEndsABehavioursRoutinesInAFixedOrder) {
    // In start order, except that each routine stopped before takes the last one's place: outputs
    // depend on this order (a routine's end wakes those awaiting it), so it must never change.
    Probe* other = engine.create("q").add<Probe>();
    RoutineHandle r0 = probe->startRoutine("a", held("r0"));
    RoutineHandle r1 = probe->startRoutine("b", held("r1"));
    other->startRoutine("a", held("o0"));
    probe->startRoutine("a", held("r2"));
    probe->startRoutine("c", held("r3"));
    other->startRoutine("b", held("o1"));
    probe->startRoutine("b", held("r4"));
    probe->startRoutine("c", held("r5"));
    other->startRoutine("a", held("o2"));
    // The order before this is r0 r1 r2 r3 r4 r5; r5, the last, moves into the place of r1.
    probe->stopRoutine(r1);  // r0 r5 r2 r3 r4
    probe->stopRoutine(r0);  // r4 r5 r2 r3
    probe->startRoutine("a", held("r6"));  // r4 r5 r2 r3 r6
    // The name matches r2 and r6. With r2 out, r6 moves into its place, and with r6 out, r3 does.
    probe->stopRoutine("a");  // r2, then r6: r4 r5 r3
    other->stopRoutine("b");  // o0 o2
    probe->stopAllRoutines();
    other->stopAllRoutines();
    EXPECT_THAT(steps, ElementsAre("r1", "r0", "r2", "r6", "o1", "r4", "r5", "r3", "o0", "o2"));
    EXPECT_EQ(engine.scheduler().routineCount(), 0u);

    // Delayed calls keep their own chain per behaviour: cancelling the middle one keeps the others.
    probe->callLater("Ping", 0.5);
    other->callLater("Ping", 0.5);
    probe->callLater("StopPinging", 0.6);
    probe->callLater("Ping", 0.7);
    probe->cancelCall("StopPinging");
    EXPECT_TRUE(probe->isCallPending("Ping"));
    EXPECT_FALSE(probe->isCallPending("StopPinging"));
    other->cancelAllCalls();
    EXPECT_TRUE(probe->isAnyCallPending());
    engine.runFor(1.0);
    // The calls at 0.5 and 0.7 make two; the cancelled one would have raised the same counter to
    // three.
    EXPECT_EQ(probe->calls, 2);
    EXPECT_EQ(other->calls, 0);
    EXPECT_FALSE(probe->isAnyCallPending());
}

TEST_F(RoutineTest, DeactivationAndDestructionStopRoutinesButDisablingDoesNot) {
    probe->startRoutine(gameWait(1.0, "survives-disable"));
    probe->setEnabled(false);
    engine.runFor(1.1);
    EXPECT_THAT(steps, ElementsAre("survives-disable"));

    probe->setEnabled(true);
    probe->startRoutine(gameWait(1.0, "deactivated"));
    // Switching off and straight on again is enough to end the routine: reactivation does not
    // bring it back.
    probe->object().setActive(false);
    probe->object().setActive(true);
    engine.runFor(1.1);
    EXPECT_THAT(steps, ElementsAre("survives-disable"));

    probe->startRoutine(gameWait(1.0, "destroyed"));
    engine.destroy(probe->object());
    engine.runFor(1.1);
    EXPECT_THAT(steps, ElementsAre("survives-disable"));
    EXPECT_EQ(engine.scheduler().routineCount(), 0u);
}

TEST_F(RoutineTest, StartingOnAnInactiveObjectIsRefused) {
    probe->object().setActive(false);
    RoutineHandle h = probe->startRoutine(gameWait(0.1, "never"));
    EXPECT_TRUE(h.empty());
    EXPECT_TRUE(engine.log().contains("inactive"));
}

TEST_F(RoutineTest, AwaitsAnotherRoutine) {
    probe->startRoutine(outer());
    EXPECT_THAT(steps, ElementsAre("outer-start"));
    // The inner wait is one second, so 0.9 is too early and 1.1 in total is enough. The inner
    // label must come before the outer routine goes on.
    engine.runFor(0.9);
    EXPECT_THAT(steps, ElementsAre("outer-start"));
    engine.runFor(0.2);
    EXPECT_THAT(steps, ElementsAre("outer-start", "inner-done", "outer-after"));
}

TEST_F(RoutineTest, StoppingItselfFromInsideEndsAtTheNextWait) {
    // The coroutine reaches this through the lambda object, not through a copy in its own frame,
    // so body must stay alive as long as the routine can still run.
    auto body = [this]() -> Routine {
        steps.push_back("before");
        probe->stopAllRoutines();
        steps.push_back("still-running-until-wait");
        co_await NextFrame{};
        steps.push_back("never");
    };
    probe->startRoutine(body());
    engine.tick();
    engine.tick();
    EXPECT_THAT(steps, ElementsAre("before", "still-running-until-wait"));
    EXPECT_EQ(engine.scheduler().routineCount(), 0u);
}

TEST_F(RoutineTest, DelayedCallsFireWhileInactiveAndStandStillAtTimeScaleZero) {
    probe->callLater("Ping", 1.0);
    probe->object().setActive(false);
    engine.setTimeScale(0.f);
    engine.runFor(3.0);
    EXPECT_EQ(probe->calls, 0);
    EXPECT_TRUE(probe->isCallPending("Ping"));
    engine.setTimeScale(1.f);
    engine.runFor(1.05);
    EXPECT_EQ(probe->calls, 1);
    EXPECT_FALSE(probe->isCallPending("Ping"));
}

TEST_F(RoutineTest, RepeatingCallCancelsItself) {
    // Without the cancellation, the remaining two seconds would bring about eight more calls.
    probe->callRepeating("StopPinging", 0.5, 0.25);
    engine.runFor(3.0);
    EXPECT_EQ(probe->calls, 3);  // at 0.5, 0.75 and 1.0 s; the third cancels
    EXPECT_FALSE(probe->isAnyCallPending());
}

TEST_F(RoutineTest, CancelByNameUnknownNamesAndDestruction) {
    probe->callLater("Ping", 0.5);
    probe->callLater("Ping", 0.6);
    // Cancelling by name takes both pending calls, as the zero count below shows.
    probe->cancelCall("Ping");
    probe->callLater("NoSuchMethod", 0.1);
    probe->callLater("SetValue", 0.1);  // takes an argument: cannot be called by name
    engine.runFor(1.0);
    EXPECT_EQ(probe->calls, 0);
    EXPECT_TRUE(engine.log().contains("NoSuchMethod"));
    EXPECT_TRUE(engine.log().contains("SetValue"));

    // The raw pointer must not be used after the destruction, so the end of the behaviour is
    // tested through a reference.
    Ref<Probe> ref(probe);
    probe->callRepeating("Ping", 0.1, 0.1);
    engine.runFor(0.35);
    // Calls fall due at 0.1, 0.2 and 0.3; asking for two leaves room for frame rounding.
    EXPECT_GE(probe->calls, 2);
    engine.destroy(probe->object());
    engine.runFor(1.0);  // the repeating call must never reach the destroyed behaviour (the sanitizer build checks)
    EXPECT_FALSE(ref);
}

}  // namespace
