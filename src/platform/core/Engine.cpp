// The engine: its clocks and the frame loop (input, physics steps, first frames and updates, the
// services' phases, routines, end of frame with the deferred destructions and a pending scene load)
// and the application's own events. The behaviours' lifecycle, objects and scenes have files of their
// own (EngineLifecycle.cpp, EngineObjects.cpp, EngineScenes.cpp).
#include "platform/core/Engine.h"

#include <algorithm>
#include <chrono>
#include <new>

#include <fmt/format.h>

#include "platform/core/EngineInternal.h"
#include "platform/core/JobPool.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

using namespace engine_detail;

namespace {
Engine* gCurrent = nullptr;
// Caps the physics steps of one tick: with a fixedDelta of 0.02 s, 20 steps cover 0.4 s of scaled
// time.
constexpr int kMaxStepsPerFrame = 20;
}  // namespace

Engine* Engine::current() { return gCurrent; }

Engine::Engine(EngineOptions options)
    : options_(options), frameDelta_(options.frameDelta), random_(options.seed), scheduler_(log_),
      jobs_(std::make_unique<JobPool>(options.threads)) {
    // Engines nest: the newest is current and its destructor puts the previous one back, so they
    // must be destroyed in reverse order of creation.
    previous_ = gCurrent;
    gCurrent = this;
    log_.setClock([this] { return time_.gameTime; });
}

Engine::~Engine() {
    for (auto& s : services_) s->onEngineShutdown();
    try {
        // Shut down like a scene unload: every live object is disabled, then destroyed.
        std::vector<SceneObject*> roots;
        for (SceneObject* o : creationOrder_)
            if (o && !o->destroying_ && !o->node().parent()) roots.push_back(o);
        // Each tree is disabled before the first is destroyed, so a disable step can still reach
        // objects of other trees.
        for (SceneObject* r : roots) {
            std::vector<SceneObject*> tree;
            collectTree(*r, tree);
            for (SceneObject* o : tree)
                for (auto& b : o->behaviours_)
                    if (b->live_) disableBehaviour(*b);
        }
        for (SceneObject* r : roots) destroyImmediate(*r);
        compactLists();
    } catch (const std::bad_alloc&) {
        // Memory ran out (the run has ended because of it): the objects go without their last
        // lifecycle steps rather than the process aborting in a destructor.
    }
    graveyard_.clear();
    behaviourGraveyard_.clear();
    owned_.clear();
    // The services outlive the objects, whose last steps may still call them, and are released
    // only after this notice.
    for (auto& s : services_) s->onObjectsDestroyed();  // the preference store keeps what they wrote
    services_.clear();
    if (gCurrent == this) gCurrent = previous_;
}

// ---- frames ------------------------------------------------------------------------------------

namespace {
/// Adds the wall time since the last mark to a phase, when phases are measured.
class PhaseClock {
public:
    explicit PhaseClock(FramePhaseTimes* times) : times_(times) {
        if (times_) {
            *times_ = FramePhaseTimes{};
            last_ = std::chrono::steady_clock::now();
        }
    }
    // Charges the time since the previous mark to `phase`, so successive marks leave no gap. It
    // adds rather than assigns because a phase can be marked several times in a tick, as physics
    // is.
    void mark(double FramePhaseTimes::*phase) {
        if (!times_) return;
        const auto now = std::chrono::steady_clock::now();
        times_->*phase += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    FramePhaseTimes* times_;
    std::chrono::steady_clock::time_point last_;
};
}  // namespace

void Engine::tick(double realSeconds) {
    PhaseClock clock(phaseTimes_);
    inFrame_ = true;
    ++time_.frameCount;
    time_.realTime += realSeconds;
    time_.realDeltaTime = float(realSeconds);
    // The clamp comes before the scale: 0.5 s real with a maxDelta of 0.1 and a timeScale of 2
    // gives 0.2 s of game time. realTime still advances by the full 0.5.
    float scaled = std::min(float(realSeconds), time_.maxDelta) * time_.timeScale;
    time_.deltaTime = scaled;
    time_.gameTime += scaled;
    scheduler_.setClocks(time_.gameTime, time_.realTime, time_.frameCount);

    for (auto& s : services_) s->onInput();
    clock.mark(&FramePhaseTimes::other);

    accumulator_ += scaled;
    int steps = 0;
    // The time left over carries to the next tick: 0.05 s at a fixedDelta of 0.02 runs two steps
    // and keeps about 0.01. The 1e-9 lets a step run when rounding leaves the sum a hair short.
    while (accumulator_ + 1e-9 >= time_.fixedDelta && steps < kMaxStepsPerFrame) {
        inFixedStep_ = true;
        runFixedStep();
        clock.mark(&FramePhaseTimes::behaviours);
        for (auto& s : services_) s->onPhysicsStep(time_.fixedDelta);
        clock.mark(&FramePhaseTimes::physics);
        inFixedStep_ = false;
        accumulator_ -= time_.fixedDelta;
        ++steps;
    }
    // At the cap, at most one step of backlog is kept. Otherwise a long stall would make the
    // following frames run extra steps to catch up.
    if (steps == kMaxStepsPerFrame) accumulator_ = std::min(accumulator_, double(time_.fixedDelta));

    // First frames run before the updates, so a behaviour started here can join frameList_ in time
    // for its onFrame in this same tick.
    runFirstFrames();
    runFrameUpdates();
    clock.mark(&FramePhaseTimes::behaviours);
    for (auto& s : services_) s->onSdkDispatch();
    clock.mark(&FramePhaseTimes::other);
    inRoutineStep_ = true;
    scheduler_.runDue();
    for (auto& s : services_) s->onRoutineStepEnd();
    inRoutineStep_ = false;
    clock.mark(&FramePhaseTimes::routines);
    for (auto& s : services_) s->onNavigation(scaled);
    clock.mark(&FramePhaseTimes::navigation);
    for (auto& s : services_) s->onTweens();
    endOfFrame();
    inFrame_ = false;
    clock.mark(&FramePhaseTimes::other);
}

// Counts real time, so a timeScale of 0 does not keep it from ending. The 1e-9 stops rounding from
// adding one more tick.
void Engine::runFor(double seconds) {
    double end = time_.realTime + seconds;
    while (time_.realTime + 1e-9 < end && !quit_) tick();
}

void Engine::runFixedStep() {
    // Behaviours that join meanwhile wait for the next step.
    fixedList_.walk(fixedList_.size(), [&](Behaviour*& entry) {
        Behaviour* b = entry;
        if (!b) return;
        try {
            b->onFixedStep();
        } catch (const std::exception& e) {
            log_.error(fmt::format("physics step of {} on '{}' failed: {}", b->typeInfo().name, b->name(), e.what()));
        }
        // The base onFixedStep clears the hook bit, so a type that doesn't override it leaves
        // after one call; an override that calls the base drops out too. The entry is nulled, not
        // erased, because the list must not shrink during the walk. `entry == b` leaves alone a
        // slot the call itself changed.
        if (!(b->hooks_ & Behaviour::kFixedHook) && entry == b) {
            entry = nullptr;
            b->fixedSlot_ = -1;
            listsHaveHoles_ = true;
        }
    });
}

void Engine::runFirstFrames() {
    if (firstFrameQueue_.empty()) return;
    // Taken out whole, so behaviours queued by a first-frame step wait for the next tick instead
    // of changing the vector being looped over.
    std::vector<Ref<Behaviour>> queue = std::move(firstFrameQueue_);
    firstFrameQueue_.clear();
    for (auto& r : queue) {
        Behaviour* b = r.get();
        if (!b) continue;
        b->firstFramePending_ = false;
        if (!b->live_ || b->started_) continue;
        // Set before the call, so the step is not run again even if it fails or the behaviour is
        // disabled and enabled within it.
        b->started_ = true;
        guarded(*b, "first-frame", [&] { b->onFirstFrame(); });
        if (b->live_) addToLists(*b);
    }
}

void Engine::runFrameUpdates() {
    // Behaviours that join meanwhile wait for the next frame.
    frameList_.walk(frameList_.size(), [&](Behaviour*& entry) {
        Behaviour* b = entry;
        if (!b) return;
        try {
            b->onFrame();
        } catch (const std::exception& e) {
            log_.error(fmt::format("per-frame step of {} on '{}' failed: {}", b->typeInfo().name, b->name(), e.what()));
        }
        if (!(b->hooks_ & Behaviour::kFrameHook) && entry == b) {
            entry = nullptr;
            b->frameSlot_ = -1;
            listsHaveHoles_ = true;
        }
    });
}

void Engine::endOfFrame() {
    // Deferred destructions (destroy steps may queue more; they go in this same pass).
    while (!destroyQueue_.empty() || !destroyBehaviourQueue_.empty()) {
        // The queues are moved out because destroy steps may append to them; the outer loop then
        // picks up what was added.
        auto objects = std::move(destroyQueue_);
        destroyQueue_.clear();
        auto behaviours = std::move(destroyBehaviourQueue_);
        destroyBehaviourQueue_.clear();
        for (auto& r : behaviours)
            if (Behaviour* b = r.get()) destroyImmediate(*b);
        for (auto& r : objects)
            if (SceneObject* o = r.get()) destroyImmediate(*o);
    }
    if (!delayedDestroys_.empty()) {
        std::vector<DelayedDestroy> due;
        // Entries not yet due stay in front and the due ones gather at the back, both in order: at
        // gameTime 4, dues 5, 2, 9, 3 become 5, 9 and 2, 3. The due ones are moved out before any
        // destroy step can add to the list.
        auto it = std::stable_partition(delayedDestroys_.begin(), delayedDestroys_.end(),
                                        [&](const DelayedDestroy& d) { return d.due > time_.gameTime; });
        due.assign(std::make_move_iterator(it), std::make_move_iterator(delayedDestroys_.end()));
        delayedDestroys_.erase(it, delayedDestroys_.end());
        for (auto& d : due) {
            if (Behaviour* b = d.behaviour.get()) destroyImmediate(*b);
            if (SceneObject* o = d.object.get()) destroyImmediate(*o);
        }
    }

    // Scene loads: a synchronous request, or an asynchronous one at least a frame old.
    for (auto it = asyncLoads_.begin(); it != asyncLoads_.end();) {
        // A load requested in this tick waits for the next one, and a pending synchronous request
        // holds asynchronous ones back. Until its load runs, an operation shows a progress of 0.9.
        if (it->requestFrame < time_.frameCount && it->op->allowActivation && !hasPendingScene_) {
            pendingScene_ = it->name;
            hasPendingScene_ = true;
            auto op = it->op;
            it = asyncLoads_.erase(it);
            std::string name = pendingScene_;
            hasPendingScene_ = false;
            performSceneLoad(name);
            op->progress = 1.f;
            op->isDone = true;
        } else {
            it->op->progress = 0.9f;
            ++it;
        }
    }
    if (hasPendingScene_) {
        // Cleared before loading, so a request made during the load stays pending for the next
        // tick.
        hasPendingScene_ = false;
        std::string name = std::move(pendingScene_);
        performSceneLoad(name);
    }

    for (auto& s : services_) s->onEndOfFrame();
    // Must come before the graveyards are cleared: compacting reads `destroying_` from destroyed
    // objects, which have to be still in memory.
    compactLists();
    graveyard_.clear();
    behaviourGraveyard_.clear();
}

void Engine::compactLists() {
    // Closes the null holes in place, keeping the order, and rewrites each behaviour's slot to
    // match: [A, null, C] becomes [A, C] and C's slot goes from 2 to 1.
    auto compact = [](EveryList<Behaviour*>& list, int32_t Behaviour::*slot) {
        size_t w = 0;
        for (size_t r = 0; r < list.size(); ++r) {
            Behaviour* b = list[r];
            if (!b) continue;
            b->*slot = int32_t(w);
            list[w++] = b;
        }
        list.truncate(w);
    };
    if (listsHaveHoles_) {
        compact(frameList_, &Behaviour::frameSlot_);
        compact(fixedList_, &Behaviour::fixedSlot_);
        // `scanned` counts the leading entries of allBehaviours_ already tested for this type, so
        // it drops by the destroyed ones among them: 5 scanned with 2 destroyed gives 3. This has
        // to precede the erase from allBehaviours_, which shifts those positions.
        for (auto& [type, t] : typeLists_) {
            // What stays of the part already tested, then the list itself.
            size_t gone = 0;
            for (size_t i = 0; i < t.scanned; ++i) gone += allBehaviours_[i]->destroying_ ? 1 : 0;
            t.scanned -= gone;
            std::erase_if(t.list, [](const Behaviour* b) { return b->destroying_; });
        }
        allBehaviours_.erase_if([](const Behaviour* b) { return b->destroying_; });
        creationOrder_.erase_if([](const SceneObject* o) { return o->destroying_; });
        listsHaveHoles_ = false;
    }
}

// ---- application -------------------------------------------------------------------------------


void Engine::setApplicationPaused(bool paused) {
    appPaused_ = paused;
    // Handlers may create, disable or destroy behaviours, so the loop runs over a copy of
    // references and tests `live_` again before each call.
    std::vector<Ref<Behaviour>> listeners;
    for (Behaviour* b : allBehaviours_)
        if (b->live_) listeners.emplace_back(b);
    for (auto& r : listeners)
        if (Behaviour* b = r.get(); b && b->live_) guarded(*b, "application-pause", [&] { b->onAppPaused(paused); });
    for (auto& s : services_) s->onAppPaused(paused);
}

// The link is just logged and recorded in links_; logging comes first because the string is then
// moved away.
void Engine::openLink(std::string url) {
    log_.info("browser opens " + url);
    links_.push_back(std::move(url));
}
// Sets a flag only: the current tick runs to its end, and runFor starts no further one.
void Engine::quit() {
    log_.info("application quits");
    quit_ = true;
}

}  // namespace vm
