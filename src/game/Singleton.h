#pragma once
// A behaviour base for objects of which one should exist. The instance is found lazily on first
// request: an existing object is taken and duplicates are removed at once, or, when the type names a
// stored template, one is created from it. A duplicate that comes into being later destroys itself.
//
//   class LoadingManager : public Singleton<LoadingManager> {
//       VM_BEHAVIOUR(LoadingManager, Singleton<LoadingManager>)
//   public:
//       static SingletonAttribute singletonAttribute() { return {"LoadingManager", true}; }
//   };
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

/// Marks a singleton type: the stored template to create it from, and whether a found instance is
/// kept across scene loads.
struct SingletonAttribute {
    SingletonAttribute(std::string name, bool isDontDestroy) : Name(std::move(name)), IsDontDestroy(isDontDestroy) {}
    explicit SingletonAttribute(std::string name) : SingletonAttribute(std::move(name), false) {}
    const std::string Name;
    const bool IsDontDestroy;
};

template <class T>
class Singleton : public Behaviour {
public:
    /// Singleton<T> adds no registered fields: T's registry entry derives from Behaviour directly.
    static const TypeInfo& staticType() { return Behaviour::staticType(); }

    /// The creation step: a second live T destroys its own object (at the end of the frame).
    /// A deriving class that replaces it calls it first if it wants the duplicate test.
    void onCreated() override {
        isDestroy = false;
        if (engine().template findAll<T>().size() > 1) {
            isDestroy = true;
            engine().destroy(object());
        }
        OnAwake();
    }

    virtual void Init() {}

    /// The instance: settled once found; searched anew after the settled one was destroyed.
    static T* Instance() {
        if (_instantiated) return _instance.get();
        Engine* engine = Engine::current();
        if (!engine) return nullptr;
        std::optional<SingletonAttribute> marker = attribute();
        std::vector<T*> live = engine->template findAll<T>();
        if (!live.empty()) {
            T* kept = live.front();
            for (size_t i = 1; i < live.size(); ++i)
                if (&live[i]->object() != &kept->object()) engine->destroyImmediate(live[i]->object());
            if (marker && marker->IsDontDestroy) engine->keepAcrossLoads(kept->object());
            setInstance(kept);
        } else {
            if (!marker || marker->Name.empty()) return nullptr;
            SceneObject* templ = engine->resource(marker->Name);
            if (!templ) return nullptr;
            SceneObject& created = engine->instantiate(*templ);
            created.setName(T::staticType().name);  // not kept across loads, whatever the marker says
            setInstance(created.template get<T>());
            if (!_instantiated) return nullptr;
        }
        _instantiated = true;
        return _instance.get();
    }

    static bool Instantiated() { return _instantiated; }

    void onDestroyed() override { _instantiated = false; }

protected:
    virtual void OnAwake() {}

    /// This object found itself to be a duplicate when it was created.
    bool isDestroy = false;

private:
    static std::optional<SingletonAttribute> attribute() {
        if constexpr (requires { T::singletonAttribute(); }) return T::singletonAttribute();
        else return std::nullopt;
    }
    static void setInstance(T* value) {
        _instance = Ref<T>(value);
        _instantiated = value != nullptr;
    }

    static inline Ref<T> _instance;
    static inline bool _instantiated = false;
};

// ---- component helpers ------------------------------------------------------------------------

/// The Ts in c's subtree, leaving out those on c's own object.
template <class T>
std::vector<T*> GetComponentsOnlyInChildren(const Behaviour& c, bool includeInactive) {
    std::vector<T*> out;
    for (T* t : c.object().template getInChildren<T>(includeInactive))
        if (&t->object() != &c.object()) out.push_back(t);
    return out;
}

/// The Ts on c's ancestors, leaving out those on c's own object.
template <class T>
std::vector<T*> GetComponentsOnlyInParents(const Behaviour& c, bool includeInactive) {
    std::vector<T*> out;
    for (Placement* p = c.node().parent(); p; p = p->parent()) {
        SceneObject& o = p->object();
        if (!includeInactive && !o.activeInHierarchy()) continue;
        for (T* t : o.template getAll<T>()) out.push_back(t);
    }
    return out;
}

/// Destroys every T in the object's subtree, inactive nodes included (at once when isUsedInEditor,
/// else at the end of the frame); returns how many.
template <class T>
int RemoveComponentsInChildren(SceneObject& go, bool isUsedInEditor) {
    std::vector<T*> all = go.template getInChildren<T>(true);
    for (T* t : all) {
        if (isUsedInEditor) go.engine().destroyImmediate(*t);
        else go.engine().destroy(*t);
    }
    return int(all.size());
}
template <class T>
int RemoveComponentsInChildren(Behaviour& c, bool isUsedInEditor) {
    return RemoveComponentsInChildren<T>(c.object(), isUsedInEditor);
}

/// The first T on go (or in its subtree, inactive nodes included, when seekChildren); a new one
/// added to go when there is none.
template <class T>
T* GetOrAddComponent(SceneObject& go, bool seekChildren) {
    T* found = seekChildren ? go.template getInChild<T>(true) : go.template get<T>();
    return found ? found : go.template add<T>();
}

}  // namespace vm
