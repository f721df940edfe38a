#include "platform/core/Engine.h"

#include <new>
#include <chrono>

#include <algorithm>
#include <fmt/format.h>

#include "platform/core/JobPool.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

namespace {
Engine* gCurrent = nullptr;
constexpr int kSurvivorScene = -1;
constexpr int kMaxStepsPerFrame = 20;

void collectTree(SceneObject& o, std::vector<SceneObject*>& out) {
    out.push_back(&o);
    for (Placement* c : o.node().children()) collectTree(c->object(), out);
}

Value remap(const Value& v, const std::unordered_map<const Object*, Object*>& map) {
    if (auto r = v.as<Ref<SceneObject>>()) {
        if (r->get()) {
            auto it = map.find(r->get());
            if (it != map.end()) return Value(Ref<SceneObject>(static_cast<SceneObject*>(it->second)));
        }
        return v;
    }
    if (auto r = v.as<Ref<Behaviour>>()) {
        if (r->get()) {
            auto it = map.find(r->get());
            if (it != map.end()) return Value(Ref<Behaviour>(static_cast<Behaviour*>(it->second)));
        }
        return v;
    }
    if (auto a = v.as<ValueArray>()) {
        ValueArray out;
        out.reserve(a->size());
        for (const Value& e : *a) out.push_back(remap(e, map));
        return Value(std::move(out));
    }
    return v;
}
}  // namespace

Engine* Engine::current() { return gCurrent; }

Engine::Engine(EngineOptions options)
    : options_(options), frameDelta_(options.frameDelta), random_(options.seed), scheduler_(log_),
      jobs_(std::make_unique<JobPool>(options.threads)) {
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
    for (auto& s : services_) s->onObjectsDestroyed();  // the preference store keeps what they wrote
    services_.clear();
    if (gCurrent == this) gCurrent = previous_;
}

template <class F>
void Engine::guarded(Behaviour& b, const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log_.error(fmt::format("{} step of {} on '{}' failed: {}", step, b.typeInfo().name, b.name(), e.what()));
    } catch (...) {
        log_.error(fmt::format("{} step of {} on '{}' failed", step, b.typeInfo().name, b.name()));
    }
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
    float scaled = std::min(float(realSeconds), time_.maxDelta) * time_.timeScale;
    time_.deltaTime = scaled;
    time_.gameTime += scaled;
    scheduler_.setClocks(time_.gameTime, time_.realTime, time_.frameCount);

    for (auto& s : services_) s->onInput();
    clock.mark(&FramePhaseTimes::other);

    accumulator_ += scaled;
    int steps = 0;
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
    if (steps == kMaxStepsPerFrame) accumulator_ = std::min(accumulator_, double(time_.fixedDelta));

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
        if (!(b->hooks_ & Behaviour::kFixedHook) && entry == b) {
            entry = nullptr;
            b->fixedSlot_ = -1;
            listsHaveHoles_ = true;
        }
    });
}

void Engine::runFirstFrames() {
    if (firstFrameQueue_.empty()) return;
    std::vector<Ref<Behaviour>> queue = std::move(firstFrameQueue_);
    firstFrameQueue_.clear();
    for (auto& r : queue) {
        Behaviour* b = r.get();
        if (!b) continue;
        b->firstFramePending_ = false;
        if (!b->live_ || b->started_) continue;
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
        hasPendingScene_ = false;
        std::string name = std::move(pendingScene_);
        performSceneLoad(name);
    }

    for (auto& s : services_) s->onEndOfFrame();
    compactLists();
    graveyard_.clear();
    behaviourGraveyard_.clear();
}

void Engine::compactLists() {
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

// ---- lifecycle ---------------------------------------------------------------------------------

void Engine::registerBehaviour(Behaviour& b) {
    b.creationOrder_ = nextOrder_++;
    allBehaviours_.push_back(&b);
}

void Engine::wake(SceneObject& o) {
    for (size_t i = 0; i < o.behaviours_.size(); ++i) {
        if (!o.activeInHierarchy_ || o.destroying_) return;
        Behaviour* b = o.behaviours_[i].get();
        if (b->destroying_) continue;
        if (!b->created_) {
            b->created_ = true;
            guarded(*b, "creation", [&] { b->onCreated(); });
            if (!o.activeInHierarchy_ || o.destroying_) return;
            if (i >= o.behaviours_.size() || o.behaviours_[i].get() != b) continue;
        }
        if (b->enabled_ && !b->live_ && !b->destroying_) enableBehaviour(*b);
    }
}

void Engine::wakeTree(SceneObject& root) {
    if (!root.activeInHierarchy_ || root.destroying_) return;
    wake(root);
    std::vector<Placement*> kids = root.node().children();
    for (Placement* c : kids) wakeTree(c->object());
}

void Engine::sleep(SceneObject& o) {
    for (size_t i = 0; i < o.behaviours_.size(); ++i) {
        Behaviour* b = o.behaviours_[i].get();
        if (b->live_) disableBehaviour(*b);
    }
    // Deactivation stops the routines of every behaviour on the object.
    for (size_t i = 0; i < o.behaviours_.size(); ++i) scheduler_.stopAll(*o.behaviours_[i]);
}

void Engine::enableBehaviour(Behaviour& b) {
    if (b.live_ || b.destroying_) return;
    SceneObject& o = b.object();
    if (!o.activeInHierarchy_ || o.isTemplate_) return;
    if (!b.created_) {
        b.created_ = true;
        guarded(b, "creation", [&] { b.onCreated(); });
        if (!o.activeInHierarchy_ || b.destroying_ || !b.enabled_) return;
    }
    b.live_ = true;
    if (b.started_) addToLists(b);
    guarded(b, "enable", [&] { b.onEnabled(); });
    if (b.live_ && !b.started_ && !b.firstFramePending_) {
        b.firstFramePending_ = true;
        firstFrameQueue_.push_back(Ref<Behaviour>(&b));
    }
}

void Engine::disableBehaviour(Behaviour& b) {
    if (!b.live_) return;
    b.live_ = false;
    removeFromLists(b);
    guarded(b, "disable", [&] { b.onDisabled(); });
}

void Engine::addToLists(Behaviour& b) {
    if ((b.hooks_ & Behaviour::kFrameHook) && b.frameSlot_ < 0) {
        b.frameSlot_ = int32_t(frameList_.size());
        frameList_.push_back(&b);
    }
    if ((b.hooks_ & Behaviour::kFixedHook) && b.fixedSlot_ < 0) {
        b.fixedSlot_ = int32_t(fixedList_.size());
        fixedList_.push_back(&b);
    }
}

void Engine::removeFromLists(Behaviour& b) {
    if (b.frameSlot_ >= 0) {
        frameList_[size_t(b.frameSlot_)] = nullptr;
        b.frameSlot_ = -1;
        listsHaveHoles_ = true;
    }
    if (b.fixedSlot_ >= 0) {
        fixedList_[size_t(b.fixedSlot_)] = nullptr;
        b.fixedSlot_ = -1;
        listsHaveHoles_ = true;
    }
}

// ---- objects -----------------------------------------------------------------------------------

SceneObject& Engine::newObject(std::string name, bool isTemplate) {
    std::unique_ptr<SceneObject> o(new SceneObject(*this, untagged_));
    SceneObject& ref = *o;
    ref.name_ = std::move(name);
    ref.isTemplate_ = isTemplate;
    ref.creationOrder_ = nextOrder_++;
    ref.scene_ = activeScene_.handle_;
    ref.ownedSlot_ = uint32_t(owned_.size());
    owned_.push_back(std::move(o));
    if (!isTemplate) creationOrder_.push_back(&ref);
    return ref;
}

SceneObject& Engine::create(std::string name, Placement* parent) {
    bool isTemplate = parent && parent->object().isTemplate_;
    SceneObject& o = newObject(std::move(name), isTemplate);
    if (parent) o.node().setParent(parent, false);
    else if (!isTemplate) o.refreshActive(true);
    return o;
}

SceneObject& Engine::createTemplate(std::string name) { return newObject(std::move(name), true); }

SceneObject& Engine::copyTree(const SceneObject& src, Placement* parent,
                              std::unordered_map<const Object*, Object*>& map,
                              std::vector<std::pair<const Behaviour*, Behaviour*>>& pairs) {
    bool isTemplate = parent && parent->object().isTemplate_;
    SceneObject& o = newObject(src.name_, isTemplate);
    o.tag_ = src.engine_ == this ? src.tag_ : sharedTag(*src.tag_);
    o.layer_ = src.layer_;
    o.activeSelf_ = src.activeSelf_;
    o.node_.localPos_ = src.node_.localPos_;
    o.node_.localRot_ = src.node_.localRot_;
    o.node_.localScale_ = src.node_.localScale_;
    o.node_.dirty_ = true;
    if (parent) o.node().setParent(parent, false);
    else if (!isTemplate) o.refreshActive(true);
    map[&src] = &o;
    for (const auto& b : src.behaviours_) {
        if (b->destroying_) continue;
        const TypeInfo& type = b->typeInfo();
        if (!type.create) {
            log_.error(fmt::format("cannot copy {} on '{}': the type has no registry description", type.name, src.name_));
            continue;
        }
        std::unique_ptr<Behaviour> nb = type.create();
        nb->enabled_ = b->enabled_;
        Behaviour* raw = o.attach(std::move(nb));
        map[b.get()] = raw;
        pairs.emplace_back(b.get(), raw);
    }
    for (Placement* c : src.node_.children_)
        if (!c->object_->destroying_) copyTree(*c->object_, &o.node(), map, pairs);
    return o;
}

SceneObject& Engine::instantiateImpl(const SceneObject& original, Placement* parent, const Vec3* pos, const Quat* rot) {
    if (parent && parent->isChildOf(original.node_)) {
        // The copy would be walked while it is made (it stands among the original's descendants).
        // Nothing is copied: the caller gets an inactive, empty stand-in that goes at the end of the frame.
        log_.error(fmt::format("cannot copy '{}' under '{}': an object cannot be copied into its own subtree",
                               original.name_, parent->object().name_));
        SceneObject& standIn = newObject(original.name_, false);
        standIn.activeSelf_ = false;
        destroy(standIn);
        return standIn;
    }
    std::unordered_map<const Object*, Object*> map;
    std::vector<std::pair<const Behaviour*, Behaviour*>> pairs;
    ++holdLifecycle_;
    SceneObject& copy = copyTree(original, parent, map, pairs);
    if (pos) copy.node().setPosition(*pos);
    if (rot) copy.node().setRotation(*rot);
    for (auto& [src, dst] : pairs) {
        for (const FieldInfo* f : src->typeInfo().allFields()) {
            if (f->readOnly) continue;  // the copy keeps its own state from the start
            if (f->share) {
                f->share(*dst, *src);
                continue;
            }
            Value v = f->get(*src);
            if (f->mayHoldRefs) v = remap(v, map);
            std::string why;
            if (!f->set(*dst, v, why))
                log_.error(fmt::format("copy of {}.{} on '{}': {}", src->typeInfo().name, f->name, copy.name_, why));
        }
    }
    --holdLifecycle_;
    if (!copy.isTemplate_ && !lifecycleHeld()) wakeTree(copy);
    return copy;
}

SceneObject& Engine::instantiate(const SceneObject& original, Placement* parent) {
    return instantiateImpl(original, parent, nullptr, nullptr);
}

SceneObject& Engine::instantiate(const SceneObject& original, Vec3 position, Quat rotation, Placement* parent) {
    return instantiateImpl(original, parent, &position, &rotation);
}

void Engine::destroy(SceneObject& object, double delaySeconds) {
    if (object.destroying_) return;
    if (delaySeconds > 0.0) {
        delayedDestroys_.push_back({time_.gameTime + delaySeconds, Ref<SceneObject>(&object), {}});
        return;
    }
    if (object.pendingDestroy_) return;
    object.pendingDestroy_ = true;
    destroyQueue_.emplace_back(&object);
}

void Engine::destroy(Behaviour& behaviour, double delaySeconds) {
    if (behaviour.destroying_) return;
    if (delaySeconds > 0.0) {
        delayedDestroys_.push_back({time_.gameTime + delaySeconds, {}, Ref<Behaviour>(&behaviour)});
        return;
    }
    destroyBehaviourQueue_.emplace_back(&behaviour);
}

void Engine::destroyTree(SceneObject& root) {
    std::vector<SceneObject*> tree;
    collectTree(root, tree);
    for (SceneObject* o : tree) {
        o->destroying_ = true;
        for (auto& b : o->behaviours_) b->destroying_ = true;
    }
    // Disable steps first, then destroyed steps, both top-down.
    for (SceneObject* o : tree) {
        o->activeInHierarchy_ = false;
        for (size_t i = 0; i < o->behaviours_.size(); ++i)
            if (o->behaviours_[i]->live_) disableBehaviour(*o->behaviours_[i]);
    }
    for (SceneObject* o : tree)
        for (size_t i = 0; i < o->behaviours_.size(); ++i) {
            Behaviour* b = o->behaviours_[i].get();
            if (b->created_) guarded(*b, "destroyed", [&] { b->onDestroyed(); });
        }
    for (SceneObject* o : tree) {
        for (auto& b : o->behaviours_) {
            scheduler_.stopAll(*b);
            scheduler_.cancelAll(*b);
            removeFromLists(*b);
            b->markDead();
        }
        o->markDead();
    }
    if (Placement* p = root.node_.parent_) {
        auto& sib = p->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &root.node_), sib.end());
        root.node_.parent_ = nullptr;
    }
    for (auto it = resources_.begin(); it != resources_.end();) {
        if (!it->second) it = resources_.erase(it);
        else ++it;
    }
    for (SceneObject* o : tree) {
        const size_t idx = o->ownedSlot_;
        if (idx >= owned_.size() || owned_[idx].get() != o) continue;
        o->ownedSlot_ = ~uint32_t(0);
        graveyard_.push_back(std::move(owned_[idx]));
        if (idx + 1 != owned_.size()) {
            owned_[idx] = std::move(owned_.back());
            owned_[idx]->ownedSlot_ = uint32_t(idx);
        }
        owned_.pop_back();
    }
    listsHaveHoles_ = true;
}

void Engine::destroyImmediate(SceneObject& object) {
    if (object.destroying_ || !object.isAlive()) return;
    destroyTree(object);
}

void Engine::destroyImmediate(Behaviour& b) {
    if (b.destroying_ || !b.isAlive()) return;
    b.destroying_ = true;
    if (b.live_) disableBehaviour(b);
    if (b.created_) guarded(b, "destroyed", [&] { b.onDestroyed(); });
    scheduler_.stopAll(b);
    scheduler_.cancelAll(b);
    removeFromLists(b);
    b.markDead();
    auto& list = b.object_->behaviours_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &b) {
            behaviourGraveyard_.push_back(std::move(*it));
            list.erase(it);
            break;
        }
    listsHaveHoles_ = true;
}

void Engine::keepAcrossLoads(SceneObject& object) {
    SceneObject& root = object.node().root().object();
    if (root.isTemplate_) return;
    root.survives_ = true;
    root.scene_ = kSurvivorScene;
}

int Engine::sceneOf(const SceneObject& o) const {
    const Placement* p = &o.node();
    while (p->parent()) p = p->parent();
    return p->object().scene_;
}

// ---- lookups -----------------------------------------------------------------------------------

SceneObject* Engine::find(std::string_view name) const {
    for (SceneObject* o : creationOrder_)
        if (!o->destroying_ && o->activeInHierarchy_ && o->name_ == name) return o;
    return nullptr;
}

std::vector<SceneObject*> Engine::findAllWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for (SceneObject* o : creationOrder_)
        if (!o->destroying_ && o->activeInHierarchy_ && *o->tag_ == tag) out.push_back(o);
    return out;
}

SceneObject* Engine::findWithTag(std::string_view tag) const {
    for (SceneObject* o : creationOrder_)
        if (!o->destroying_ && o->activeInHierarchy_ && *o->tag_ == tag) return o;
    return nullptr;
}

std::vector<SceneObject*> Engine::objects() const {
    std::vector<SceneObject*> out;
    for (SceneObject* o : creationOrder_)
        if (!o->destroying_) out.push_back(o);
    return out;
}

size_t Engine::objectCount() const {
    size_t n = 0;
    for (SceneObject* o : creationOrder_)
        if (!o->destroying_) ++n;
    return n;
}

// ---- scenes ------------------------------------------------------------------------------------

void Engine::addScene(std::string name, SceneBuilder builder) { scenes_[std::move(name)] = std::move(builder); }
void Engine::setBuildOrder(std::vector<std::string> names) { buildOrder_ = std::move(names); }
bool Engine::hasScene(std::string_view name) const { return scenes_.count(std::string(name)) > 0; }

void Engine::loadScene(std::string_view name) {
    pendingScene_ = std::string(name);
    hasPendingScene_ = true;
}

void Engine::loadScene(int buildIndex) {
    if (buildIndex < 0 || size_t(buildIndex) >= buildOrder_.size()) {
        log_.error(fmt::format("scene with build index {} is not in the build order ({} scenes)", buildIndex,
                               buildOrder_.size()));
        return;
    }
    loadScene(buildOrder_[size_t(buildIndex)]);
}

std::shared_ptr<SceneLoadOperation> Engine::loadSceneAsync(std::string_view name) {
    auto op = std::make_shared<SceneLoadOperation>();
    if (!hasScene(name)) {
        log_.error(fmt::format("scene '{}' is not in the build", name));
        return op;  // never completes, as an unknown scene would not
    }
    // Requested between frames counts as requested in the next frame: it takes effect a frame after that.
    asyncLoads_.push_back({std::string(name), inFrame_ ? time_.frameCount : time_.frameCount + 1, op});
    return op;
}

std::shared_ptr<SceneLoadOperation> Engine::loadSceneAsync(int buildIndex) {
    if (buildIndex < 0 || size_t(buildIndex) >= buildOrder_.size()) {
        log_.error(fmt::format("scene with build index {} is not in the build order ({} scenes)", buildIndex,
                               buildOrder_.size()));
        return std::make_shared<SceneLoadOperation>();
    }
    return loadSceneAsync(buildOrder_[size_t(buildIndex)]);
}

void Engine::loadSceneNow(std::string_view name) { performSceneLoad(std::string(name)); }

void Engine::performSceneLoad(const std::string& name) {
    auto it = scenes_.find(name);
    if (it == scenes_.end()) {
        log_.error(fmt::format("scene '{}' is not in the build", name));
        return;
    }
    for (auto& s : services_) s->onSceneUnloading(activeScene_);

    // Disable every object of the current scene, then destroy them; survivors and templates stay.
    std::vector<SceneObject*> roots;
    for (SceneObject* o : creationOrder_)
        if (!o->destroying_ && !o->node().parent() && !o->survives_ && !o->isTemplate_) roots.push_back(o);
    for (SceneObject* r : roots) {
        std::vector<SceneObject*> tree;
        collectTree(*r, tree);
        for (SceneObject* o : tree)
            for (size_t i = 0; i < o->behaviours_.size(); ++i)
                if (o->behaviours_[i]->live_) disableBehaviour(*o->behaviours_[i]);
    }
    for (SceneObject* r : roots) destroyImmediate(*r);

    activeScene_.name_ = name;
    activeScene_.handle_ = nextSceneHandle_++;
    auto bi = std::find(buildOrder_.begin(), buildOrder_.end(), name);
    activeScene_.buildIndex_ = bi == buildOrder_.end() ? -1 : int(bi - buildOrder_.begin());
    time_.sceneLoadTime = time_.gameTime;

    size_t firstNew = creationOrder_.size();
    buildingScene_ = true;
    try {
        it->second(*this);
    } catch (const std::exception& e) {
        log_.error(fmt::format("building scene '{}' failed: {}", name, e.what()));
    }
    buildingScene_ = false;
    for (auto& s : services_) s->onSceneBuilt(activeScene_);

    // Every object exists; now creation and enable steps, in file order.
    std::vector<SceneObject*> newRoots;
    for (size_t i = firstNew; i < creationOrder_.size(); ++i) {
        SceneObject* o = creationOrder_[i];
        if (!o->destroying_ && !o->node().parent()) newRoots.push_back(o);
    }
    for (SceneObject* r : newRoots) wakeTree(*r);

    std::vector<Ref<Behaviour>> listeners;
    for (Behaviour* b : allBehaviours_)
        if (b->live_) listeners.emplace_back(b);
    for (auto& r : listeners)
        if (Behaviour* b = r.get(); b && b->live_) guarded(*b, "scene-loaded", [&] { b->onSceneLoaded(activeScene_); });
    for (auto& s : services_) s->onSceneLoaded(activeScene_);
}

// ---- resources ---------------------------------------------------------------------------------

void Engine::addResource(std::string name, SceneObject& templ) { resources_[std::move(name)] = Ref<SceneObject>(&templ); }

SceneObject* Engine::resource(std::string_view name) const {
    auto it = resources_.find(std::string(name));
    return it == resources_.end() ? nullptr : it->second.get();
}

const AudioClip* Engine::addClip(std::string name, double lengthSeconds) {
    auto& slot = clips_[name];
    if (!slot) slot = std::make_unique<AudioClip>(AudioClip{name, lengthSeconds});
    else slot->length = lengthSeconds;
    return slot.get();
}

const AudioClip* Engine::clip(std::string_view name) const {
    auto it = clips_.find(std::string(name));
    return it == clips_.end() ? nullptr : it->second.get();
}

const Sprite* Engine::addSprite(std::string name) {
    auto& slot = sprites_[name];
    if (!slot) slot = std::make_unique<Sprite>(Sprite{name});
    return slot.get();
}

const Sprite* Engine::sprite(std::string_view name) const {
    auto it = sprites_.find(std::string(name));
    return it == sprites_.end() ? nullptr : it->second.get();
}

// ---- application -------------------------------------------------------------------------------


void Engine::setApplicationPaused(bool paused) {
    appPaused_ = paused;
    std::vector<Ref<Behaviour>> listeners;
    for (Behaviour* b : allBehaviours_)
        if (b->live_) listeners.emplace_back(b);
    for (auto& r : listeners)
        if (Behaviour* b = r.get(); b && b->live_) guarded(*b, "application-pause", [&] { b->onAppPaused(paused); });
    for (auto& s : services_) s->onAppPaused(paused);
}

void Engine::openLink(std::string url) {
    log_.info("browser opens " + url);
    links_.push_back(std::move(url));
}
void Engine::quit() {
    log_.info("application quits");
    quit_ = true;
}

}  // namespace vm
