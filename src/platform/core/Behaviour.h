#pragma once
// A behaviour is a component attached to a scene object. The engine calls its lifecycle steps:
// creation (once, when its object is first active in hierarchy), enable (each time it becomes
// enabled while active), first frame (once, before its first per-frame update, only if enabled),
// per frame, per physics step, trigger volumes and contacts, disable, destroyed; plus application
// pause/resume and the scene-loaded notification.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Routine.h"

namespace vm {

class Engine;
class SceneObject;
class Placement;
class Scene;
class Collider;
struct Contact;
struct TypeInfo;
template <class T>
class TypeBuilder;

/// Declares a behaviour type's registry hooks; the matching VM_REGISTER(Type) goes in its .cpp.
#define VM_BEHAVIOUR(Type, Base)                                                       \
public:                                                                                \
    using Super = Base;                                                                \
    static const ::vm::TypeInfo& staticType();                                         \
    const ::vm::TypeInfo& typeInfo() const override { return staticType(); }           \
    static void describe(::vm::TypeBuilder<Type>& t);                                  \
                                                                                       \
private:

class Behaviour : public Object {
    friend class Engine;
    friend class SceneObject;
    friend class Scheduler;

public:
    Behaviour() = default;
    ~Behaviour() override = default;

    static const TypeInfo& staticType();
    virtual const TypeInfo& typeInfo() const;
    static void describe(TypeBuilder<Behaviour>& t);

    SceneObject& object() const { return *object_; }
    Placement& node() const;
    Engine& engine() const;
    const std::string& name() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    /// Enabled and its object active in hierarchy (it has had its enable step and no disable since).
    bool isActiveAndEnabled() const { return live_; }

    // ---- lifecycle steps (the engine calls these) ----
    virtual void onCreated() {}
    virtual void onEnabled() {}
    virtual void onFirstFrame() {}
    virtual void onFrame() { hooks_ &= ~kFrameHook; }      // not overridden: the engine stops calling it
    virtual void onFixedStep() { hooks_ &= ~kFixedHook; }  // likewise
    virtual void onDisabled() {}
    virtual void onDestroyed() {}
    /// A trigger volume on this object (or its body) starts or stops overlapping `other`.
    virtual void onVolumeEnter(Collider& /*other*/) {}
    virtual void onVolumeExit(Collider& /*other*/) {}
    /// A solid collider of this object (or its body) started touching another.
    virtual void onContactStart(const Contact& /*contact*/) {}
    virtual void onAppPaused(bool /*paused*/) {}
    virtual void onSceneLoaded(const Scene& /*scene*/) {}

    // ---- timed routines ----
    /// Starts a routine owned by this behaviour; it runs at once up to its first wait. Refused
    /// (logged, empty handle) when the object is not active in hierarchy.
    RoutineHandle startRoutine(Routine routine);
    RoutineHandle startRoutine(std::string name, Routine routine);
    void stopRoutine(RoutineHandle handle);
    void stopRoutine(std::string_view name);
    void stopAllRoutines();
    bool isRoutineRunning(RoutineHandle handle) const;

    // ---- delayed and repeating calls of this behaviour's own registered methods ----
    /// Runs method `name` after `delaySeconds` of game time. Unknown names are logged and ignored.
    void callLater(std::string_view name, double delaySeconds);
    /// Runs method `name` after `delaySeconds`, then every `intervalSeconds`.
    void callRepeating(std::string_view name, double delaySeconds, double intervalSeconds);
    void cancelCall(std::string_view name);
    void cancelAllCalls();
    bool isCallPending(std::string_view name) const;
    bool isAnyCallPending() const;

    // ---- log ----
    /// A debug line: what the game traces as it runs (log.txt keeps every line; a terminal shows
    /// debug lines only when asked for them).
    void logDebug(std::string_view text) const;
    void logInfo(std::string_view text) const;
    void logError(std::string_view text) const;

    static constexpr uint8_t kFrameHook = 1, kFixedHook = 2;

private:
    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;    // creation step ran
    bool live_ = false;       // enable step ran, no disable since
    bool started_ = false;    // first-frame step ran
    bool destroying_ = false;
    bool firstFramePending_ = false;
    uint8_t hooks_ = kFrameHook | kFixedHook;
    int32_t frameSlot_ = -1, fixedSlot_ = -1;
    uint64_t creationOrder_ = 0;
    /// The first of the routines and of the delayed calls the behaviour owns; the scheduler chains
    /// the rest through its own records (none: ~0).
    uint32_t firstRoutine_ = ~uint32_t(0), firstCall_ = ~uint32_t(0);
};

}  // namespace vm
