#pragma once
// The engine runtime: owns scene objects, templates, scenes, time, the routine scheduler, services
// (physics, navigation, input, SDKs...), the log, the random generator and the preference store,
// and runs frames in a fixed order:
//   advance clocks -> input -> physics steps (fixed 0.02 s of game time from an accumulator;
//   per-step behaviour calls, world step, trigger/contact calls) -> first-frame calls -> per-frame
//   updates -> SDK main-thread dispatch -> due routines and delayed calls -> navigation agents ->
//   tweens -> end of frame (deferred destructions, then a pending scene load, then the preference
//   store's commit).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/ChunkedVector.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scheduler.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Value.h"

namespace vm {

class PrefStore;
class JobPool;
class Engine;

/// A loaded scene.
class Scene {
public:
    const std::string& name() const { return name_; }
    /// Position in the build order, or -1 for a scene outside it.
    int buildIndex() const { return buildIndex_; }
    /// Distinct for every load, so two loads of the same scene can be told apart.
    int handle() const { return handle_; }
    bool isValid() const { return handle_ > 0; }

private:
    friend class Engine;
    std::string name_;
    int buildIndex_ = -1;
    int handle_ = 0;
};

/// Builds a scene's objects. Objects it creates exist before any of them gets a lifecycle call.
using SceneBuilder = std::function<void(Engine&)>;

/// Progress of an asynchronous scene load; it takes effect at least one frame after the request.
struct SceneLoadOperation {
    float progress = 0.f;  // 0.9 while waiting to activate, 1 once done
    bool isDone = false;
    bool allowActivation = true;
};

/// A platform service that takes part in the frame.
class Service {
public:
    virtual ~Service() = default;
    virtual void onInput() {}
    /// One fixed physics step of `seconds` game time, after the behaviours' per-step calls.
    virtual void onPhysicsStep(double /*seconds*/) {}
    virtual void onSdkDispatch() {}
    /// The routine step's routines and delayed calls have run (what they queued can be done now;
    /// it still counts as the routine step).
    virtual void onRoutineStepEnd() {}
    virtual void onNavigation(double /*seconds*/) {}
    virtual void onTweens() {}
    virtual void onEndOfFrame() {}
    /// The current scene's objects are about to be disabled and destroyed.
    virtual void onSceneUnloading(const Scene& /*scene*/) {}
    /// The new scene's objects exist, before their lifecycle calls.
    virtual void onSceneBuilt(const Scene& /*scene*/) {}
    virtual void onSceneLoaded(const Scene& /*scene*/) {}
    virtual void onAppPaused(bool /*paused*/) {}
    /// The engine is about to destroy its objects and then its services (threads stop here).
    virtual void onEngineShutdown() {}
    /// The engine has destroyed its last objects (their destroy steps have run); every service is
    /// still there, and they are destroyed next.
    virtual void onObjectsDestroyed() {}
};

/// Clocks. Game time and its delta are scaled by the time scale; real time is not.
struct Time {
    double gameTime = 0.0;      // seconds
    double realTime = 0.0;      // seconds, unscaled
    float deltaTime = 0.f;      // scaled seconds of this frame (the fixed step inside physics steps)
    float realDeltaTime = 0.f;  // unscaled seconds of this frame
    float timeScale = 1.f;
    float fixedDelta = 0.02f;   // seconds of game time per physics step
    float maxDelta = 1.f / 3.f; // a longer frame counts as this long for game time
    uint64_t frameCount = 0;
    double sceneLoadTime = 0.0; // game time when the active scene was loaded
};

/// Wall-clock seconds the last frame spent in each of its phases; measured only while someone asked
/// for it (Engine::measurePhases), for the viewer's frame graph.
struct FramePhaseTimes {
    double behaviours = 0.0;  // first-frame, per-frame and per-step behaviour calls
    double routines = 0.0;    // timed routines and delayed calls that were due
    double physics = 0.0;     // the physics world's steps, triggers and contacts
    double navigation = 0.0;  // navigation agents
    double other = 0.0;       // input, SDK dispatch, tweens, end of frame
    double total() const { return behaviours + routines + physics + navigation + other; }
};

struct EngineOptions {
    uint64_t seed = 1;
    double frameDelta = 1.0 / 60.0;  // simulated seconds per frame in headless runs
    /// Threads of the job system, the main thread included (1: everything on the main thread; 0: the
    /// machine's cores, at most 8). Outputs are the same for any number.
    int threads = 1;
    /// The headless animators, clip players and audio sources keep a history of the recent requests
    /// made of them (what tests and a script's `animator ... since` and `played` conditions read). A
    /// run that reads none (the game itself, a benchmark) turns it off and keeps nothing.
    bool keepHistories = true;
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// The engine of the running game (the last one constructed and not yet destroyed).
    static Engine* current();

    // ---- frames and time ----
    /// Runs one frame of the configured simulated length.
    void tick() { tick(frameDelta_); }
    void tick(double realSeconds);
    /// Runs frames until `seconds` of real (simulated) time have passed.
    void runFor(double seconds);
    const Time& time() const { return time_; }
    double gameTime() const { return time_.gameTime; }
    float deltaTime() const { return inFixedStep_ ? time_.fixedDelta : time_.deltaTime; }
    double realTime() const { return time_.realTime; }
    float realDeltaTime() const { return time_.realDeltaTime; }
    uint64_t frameCount() const { return time_.frameCount; }
    /// See EngineOptions::keepHistories.
    bool keepsHistories() const { return options_.keepHistories; }
    float timeScale() const { return time_.timeScale; }
    void setTimeScale(float scale) { time_.timeScale = scale < 0.f ? 0.f : scale; }
    /// The fastest a session may ask game time to run against real time (more is refused as bad input).
    static constexpr float kMaxTimeScale = 100.f;
    double timeSinceSceneLoad() const { return time_.gameTime - time_.sceneLoadTime; }
    double frameDelta() const { return frameDelta_; }
    void setFrameDelta(double seconds) { frameDelta_ = seconds; }
    bool inFrame() const { return inFrame_; }
    /// True while the frame's routines and delayed calls run (and the work they queued for its end).
    bool inRoutineStep() const { return inRoutineStep_; }
    /// Measures every following frame's phases into `times` (null stops measuring).
    void measurePhases(FramePhaseTimes* times) { phaseTimes_ = times; }

    // ---- scene objects ----
    /// A new active object in the current scene, or under `parent` (keeping its local placement).
    SceneObject& create(std::string name, Placement* parent = nullptr);
    /// A new stored template (no scene, no lifecycle); fill it, then instantiate copies of it.
    SceneObject& createTemplate(std::string name);
    /// Copies `original` and its subtree with every behaviour's field values; references pointing
    /// inside the original are remapped to the copy. The copy is placed under `parent`. A `parent`
    /// inside the original's own subtree is refused with an error line: the caller gets an inactive,
    /// empty stand-in that is destroyed at the end of the frame.
    SceneObject& instantiate(const SceneObject& original, Placement* parent = nullptr);
    SceneObject& instantiate(const SceneObject& original, Vec3 position, Quat rotation, Placement* parent = nullptr);
    /// Destroys at the end of this frame, or after `delaySeconds` of game time.
    void destroy(SceneObject& object, double delaySeconds = 0.0);
    void destroy(Behaviour& behaviour, double delaySeconds = 0.0);
    void destroyImmediate(SceneObject& object);
    void destroyImmediate(Behaviour& behaviour);
    /// Marks the object's root to survive scene loads.
    void keepAcrossLoads(SceneObject& object);

    // ---- lookups (templates never show up) ----
    /// Behaviours of type T on objects active in hierarchy (or on any loaded object), in creation order.
    template <class T>
    std::vector<T*> findAll(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Behaviour* b : behavioursOf<T>())
            if (lookupVisible(*b, includeInactive)) out.push_back(static_cast<T*>(b));
        return out;
    }
    template <class T>
    T* findFirst(bool includeInactive = false) const {
        for (Behaviour* b : behavioursOf<T>())
            if (lookupVisible(*b, includeInactive)) return static_cast<T*>(b);
        return nullptr;
    }
    /// An active object by name (the first created); null when none.
    SceneObject* find(std::string_view name) const;
    std::vector<SceneObject*> findAllWithTag(std::string_view tag) const;
    SceneObject* findWithTag(std::string_view tag) const;
    /// Live objects (not templates), in creation order.
    std::vector<SceneObject*> objects() const;
    size_t objectCount() const;

    // ---- scenes ----
    void addScene(std::string name, SceneBuilder builder);
    void setBuildOrder(std::vector<std::string> names);
    const std::vector<std::string>& buildOrder() const { return buildOrder_; }
    bool hasScene(std::string_view name) const;
    /// Loads at the end of this frame (or of the next frame when called between frames).
    void loadScene(std::string_view name);
    void loadScene(int buildIndex);
    std::shared_ptr<SceneLoadOperation> loadSceneAsync(std::string_view name);
    std::shared_ptr<SceneLoadOperation> loadSceneAsync(int buildIndex);
    /// Loads now; only between frames (start-up, tests).
    void loadSceneNow(std::string_view name);
    const Scene& activeScene() const { return activeScene_; }

    // ---- resources and assets ----
    /// Stores a template under a name in the resources store.
    void addResource(std::string name, SceneObject& templ);
    SceneObject* resource(std::string_view name) const;
    const AudioClip* addClip(std::string name, double lengthSeconds);
    const AudioClip* clip(std::string_view name) const;
    const Sprite* addSprite(std::string name);
    const Sprite* sprite(std::string_view name) const;

    // ---- services ----
    template <class S>
    S* addService(std::unique_ptr<S> s) {
        S* raw = s.get();
        serviceIndex_[typeid(S)] = raw;
        services_.push_back(std::move(s));
        return raw;
    }
    template <class S>
    S* service() const {
        auto it = serviceIndex_.find(typeid(S));
        return it == serviceIndex_.end() ? nullptr : static_cast<S*>(it->second);
    }
    /// Adds `s`, or puts it in the place of the service of its type that the engine has (which is
    /// destroyed).
    template <class S>
    S* replaceService(std::unique_ptr<S> s) {
        if (S* old = service<S>())
            for (auto& kept : services_)
                if (kept.get() == old) {
                    S* raw = s.get();
                    kept = std::move(s);
                    serviceIndex_[typeid(S)] = raw;
                    return raw;
                }
        return addService(std::move(s));
    }

    Log& log() { return log_; }
    Random& random() { return random_; }
    /// The job system that runs work for many agents on several threads (see JobPool).
    JobPool& jobs() { return *jobs_; }
    Scheduler& scheduler() { return scheduler_; }
    /// The preference store: a service like the others (the engine itself neither reads nor writes it;
    /// it commits at the end of every frame, and once more when the engine shuts down).
    template <class P = PrefStore>
    P* prefs() const { return service<P>(); }
    template <class P>
    void setPrefs(std::unique_ptr<P> prefs) { replaceService(std::move(prefs)); }

    // ---- application ----
    void setApplicationPaused(bool paused);
    bool applicationPaused() const { return appPaused_; }
    /// Records (and logs) a link the system browser would open; never runs anything.
    void openLink(std::string url);
    const std::vector<std::string>& openedLinks() const { return links_; }
    /// Asks the application to quit (logged); the run ends after this frame.
    void quit();
    bool quitRequested() const { return quit_; }

    // ---- used by scene objects and behaviours ----
    void wake(SceneObject& object);  // creation and enable steps of an object now active
    void sleep(SceneObject& object); // disable steps of an object now inactive; stops its routines
    void enableBehaviour(Behaviour& b);
    void disableBehaviour(Behaviour& b);
    bool lifecycleHeld() const { return buildingScene_ || holdLifecycle_ > 0; }
    void registerBehaviour(Behaviour& b);
    /// The engine's one copy of a tag (objects hold a pointer to it; a game has a handful of tags).
    const std::string* sharedTag(std::string tag) { return &*tags_.insert(std::move(tag)).first; }

private:
    /// Every registered behaviour that is a T, in creation order: a list per type asked for, brought
    /// up to date with the behaviours registered since the last lookup (so a lookup does not test
    /// every behaviour of the run) and compacted with the list of all behaviours.
    struct TypeList {
        std::vector<Behaviour*> list;
        size_t scanned = 0;  // allBehaviours_[0, scanned) have been tested
    };
    template <class T>
    const std::vector<Behaviour*>& behavioursOf() const {
        TypeList& t = typeLists_[std::type_index(typeid(T))];
        for (; t.scanned < allBehaviours_.size(); ++t.scanned)
            if (Behaviour* b = allBehaviours_[t.scanned]; dynamic_cast<T*>(b)) t.list.push_back(b);
        return t.list;
    }
    bool lookupVisible(const Behaviour& b, bool includeInactive) const {
        const SceneObject& o = b.object();
        if (o.isTemplate_ || o.destroying_ || b.destroying_) return false;
        return includeInactive || o.activeInHierarchy_;
    }
    SceneObject& newObject(std::string name, bool isTemplate);
    SceneObject& copyTree(const SceneObject& src, Placement* parent, std::unordered_map<const Object*, Object*>& map,
                          std::vector<std::pair<const Behaviour*, Behaviour*>>& pairs);
    SceneObject& instantiateImpl(const SceneObject& original, Placement* parent, const Vec3* pos, const Quat* rot);
    void wakeTree(SceneObject& root);
    void addToLists(Behaviour& b);
    void removeFromLists(Behaviour& b);
    void runFirstFrames();
    void runFrameUpdates();
    void runFixedStep();
    void endOfFrame();
    void performSceneLoad(const std::string& name);
    void destroyTree(SceneObject& object);
    void compactLists();
    int sceneOf(const SceneObject& o) const;
    template <class F>
    void guarded(Behaviour& b, const char* step, F&& f);

    EngineOptions options_;
    double frameDelta_;
    Time time_;
    double accumulator_ = 0.0;
    bool inFrame_ = false, inFixedStep_ = false, buildingScene_ = false, inRoutineStep_ = false;
    int holdLifecycle_ = 0;
    Log log_;
    Random random_;
    Scheduler scheduler_;
    std::unique_ptr<JobPool> jobs_;  // outlives the services

    std::unordered_set<std::string> tags_;  // before the objects, which point into it
    const std::string* untagged_ = sharedTag("Untagged");  // what every object starts with

    /// The lists that hold every object or behaviour grow by chunks of 1,024 (see ChunkedVector):
    /// at its first frame every new behaviour joins the per-frame and per-step lists and most leave
    /// them after one call; a vector would keep the room of that peak, and of its doubling, for good.
    template <class T>
    using EveryList = ChunkedVector<T, 10>;
    EveryList<std::unique_ptr<SceneObject>> owned_;
    EveryList<SceneObject*> creationOrder_;
    EveryList<Behaviour*> allBehaviours_;
    mutable std::unordered_map<std::type_index, TypeList> typeLists_;
    EveryList<Behaviour*> frameList_, fixedList_;
    std::vector<Ref<Behaviour>> firstFrameQueue_;
    uint64_t nextOrder_ = 1;
    bool listsHaveHoles_ = false;

    std::vector<Ref<SceneObject>> destroyQueue_;
    std::vector<Ref<Behaviour>> destroyBehaviourQueue_;
    struct DelayedDestroy {
        double due;
        Ref<SceneObject> object;
        Ref<Behaviour> behaviour;
    };
    std::vector<DelayedDestroy> delayedDestroys_;
    std::vector<std::unique_ptr<SceneObject>> graveyard_;
    std::vector<std::unique_ptr<Behaviour>> behaviourGraveyard_;

    std::unordered_map<std::string, SceneBuilder> scenes_;
    std::vector<std::string> buildOrder_;
    Scene activeScene_;
    int nextSceneHandle_ = 1;
    std::string pendingScene_;
    bool hasPendingScene_ = false;
    struct AsyncLoad {
        std::string name;
        uint64_t requestFrame;
        std::shared_ptr<SceneLoadOperation> op;
    };
    std::vector<AsyncLoad> asyncLoads_;

    std::unordered_map<std::string, Ref<SceneObject>> resources_;
    std::unordered_map<std::string, std::unique_ptr<AudioClip>> clips_;
    std::unordered_map<std::string, std::unique_ptr<Sprite>> sprites_;

    std::vector<std::unique_ptr<Service>> services_;
    std::unordered_map<std::type_index, Service*> serviceIndex_;

    bool appPaused_ = false, quit_ = false;
    std::vector<std::string> links_;
    Engine* previous_ = nullptr;
    FramePhaseTimes* phaseTimes_ = nullptr;
};

}  // namespace vm
