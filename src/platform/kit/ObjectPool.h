#pragma once
// The object pool: keeps inactive copies of short-lived templates (impact marks, shells) under its
// scene object and hands them out again, so effects need not be created and destroyed every shot.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;
class Placement;

class ObjectPool : public Behaviour {
    VM_BEHAVIOUR(ObjectPool, Behaviour)

public:
    /// An active copy of `templ` under `parent` (a root when null): a resting one when there is one,
    /// a new one otherwise.
    SceneObject& take(const SceneObject& templ, Placement* parent = nullptr);
    /// Puts `obj` back to rest: under the pool's object, inactive.
    void give(SceneObject& obj);
    size_t restingCount() const;

    /// The scene's pool, or null.
    static ObjectPool* find(const Engine& engine);

private:
    struct Entry {
        Ref<SceneObject> templ, object;
    };
    std::vector<Entry> entries_;
};

}  // namespace vm
