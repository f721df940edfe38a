#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class Engine;
class SceneObject;
struct TypeInfo;

/// The placement node of a scene object: local position, rotation and scale under a parent.
/// World values are computed on demand and cached until something above changes.
class Placement {
    friend class SceneObject;
    friend class Engine;

public:
    SceneObject& object() const { return *object_; }

    Vec3 localPosition() const { return localPos_; }
    Quat localRotation() const { return localRot_; }
    Vec3 localScale() const { return localScale_; }
    Vec3 localEulerAngles() const { return localRot_.eulerAngles(); }
    void setLocalPosition(Vec3 p);
    void setLocalRotation(Quat r);
    void setLocalScale(Vec3 s);
    void setLocalEulerAngles(Vec3 degrees) { setLocalRotation(Quat::euler(degrees)); }

    /// World position in metres.
    Vec3 position() const;
    Quat rotation() const;
    /// World scale as the product of the scales above (rotation ignored).
    Vec3 lossyScale() const;
    Vec3 eulerAngles() const { return rotation().eulerAngles(); }
    void setPosition(Vec3 world);
    void setRotation(Quat world);
    void setEulerAngles(Vec3 degrees) { setRotation(Quat::euler(degrees)); }
    void setPositionAndRotation(Vec3 world, Quat rot);

    Vec3 forward() const { return rotation() * Vec3::forward(); }
    Vec3 up() const { return rotation() * Vec3::up(); }
    Vec3 down() const { return rotation() * Vec3::down(); }
    Vec3 right() const { return rotation() * Vec3::right(); }

    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;
    Vec3 transformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 inverseTransformDirection(Vec3 world) const { return rotation().inverse() * world; }

    /// Turns the node so that its forward points at `target`.
    void lookAt(Vec3 target, Vec3 worldUp = Vec3::up());
    /// Rotates by Euler angles in degrees, about local axes (or world axes).
    void rotate(Vec3 degrees, bool local = true);
    void translate(Vec3 delta, bool local = false);

    Placement* parent() const { return parent_; }
    /// Re-parents; keeps the world placement unless `keepWorld` is false. Null makes it a root.
    void setParent(Placement* parent, bool keepWorld = true);
    const std::vector<Placement*>& children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    Placement* child(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
    /// A descendant by name or by a "a/b/c" path of names; null when absent.
    Placement* find(std::string_view path) const;
    bool isChildOf(const Placement& ancestor) const;
    Placement& root();
    int siblingIndex() const;

    /// Bumped every time this node's world placement changes (directly or through an ancestor).
    uint64_t worldVersion() const { return version_; }

private:
    void markDirty();
    void refresh() const;

    SceneObject* object_ = nullptr;
    Placement* parent_ = nullptr;
    std::vector<Placement*> children_;
    Vec3 localPos_{};
    Quat localRot_{};
    Vec3 localScale_ = Vec3::one();
    mutable Vec3 worldPos_{};
    mutable Quat worldRot_{};
    mutable Vec3 worldScale_ = Vec3::one();
    mutable bool dirty_ = false;
    uint64_t version_ = 1;
};

/// A node of a scene: name, active flag, tag, layer, placement, children and behaviours.
class SceneObject : public Object {
    friend class Engine;
    friend class Placement;
    friend class Behaviour;

public:
    ~SceneObject() override;

    Engine& engine() const { return *engine_; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return *tag_; }
    void setTag(std::string t);
    bool compareTag(std::string_view t) const { return *tag_ == t; }
    int layer() const { return layer_; }
    void setLayer(int layer) { layer_ = uint8_t(layer < 0 ? 0 : layer > 31 ? 31 : layer); }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    /// Activates or deactivates; behaviours below get their enable or disable steps.
    void setActive(bool on);

    Placement& node() { return node_; }
    const Placement& node() const { return node_; }

    /// A template is a stored tree: it lives for the run and gets no lifecycle calls.
    bool isTemplate() const { return isTemplate_; }
    bool survivesSceneLoads() const { return survives_; }
    int sceneHandle() const { return scene_; }

    // ---- behaviours ----
    template <class T>
    T* add() {
        static_assert(std::is_base_of_v<Behaviour, T>);
        return static_cast<T*>(attach(std::make_unique<T>()));
    }
    /// Adds a behaviour created from its registry description; null for abstract types.
    Behaviour* add(const TypeInfo& type);
    /// Attaches a behaviour; it gets its creation and enable steps at once when the object is active.
    Behaviour* attach(std::unique_ptr<Behaviour> b);

    const std::vector<std::unique_ptr<Behaviour>>& behaviours() const { return behaviours_; }
    template <class T>
    T* get() const {
        for (auto& b : behaviours_)
            if (auto t = dynamic_cast<T*>(b.get()); t && !b->destroying_) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getAll() const {
        std::vector<T*> out;
        for (auto& b : behaviours_)
            if (auto t = dynamic_cast<T*>(b.get()); t && !b->destroying_) out.push_back(t);
        return out;
    }
    /// First T on this object or an ancestor (active ones only unless includeInactive).
    template <class T>
    T* getInParent(bool includeInactive = false) const {
        for (const Placement* p = &node_; p; p = p->parent()) {
            const SceneObject& o = p->object();
            if (!includeInactive && !o.activeInHierarchy_ && !o.isTemplate_) continue;
            if (auto t = o.get<T>()) return t;
        }
        return nullptr;
    }
    /// Every T on this object and its subtree, depth first (active ones only unless includeInactive).
    template <class T>
    std::vector<T*> getInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        collect<T>(*this, includeInactive, out);
        return out;
    }
    template <class T>
    T* getInChild(bool includeInactive = false) const {
        auto all = getInChildren<T>(includeInactive);
        return all.empty() ? nullptr : all.front();
    }
    /// A direct or deeper child object by name or path.
    SceneObject* findChild(std::string_view path) const {
        Placement* p = node_.find(path);
        return p ? &p->object() : nullptr;
    }

    bool isDestroying() const { return destroying_; }

private:
    /// `tag` is the engine's one copy of the tag it starts with.
    SceneObject(Engine& engine, const std::string* tag) : engine_(&engine), tag_(tag) { node_.object_ = this; }
    template <class T>
    static void collect(const SceneObject& o, bool includeInactive, std::vector<T*>& out) {
        if (!includeInactive && !o.activeInHierarchy_ && !o.isTemplate_) return;
        for (auto& b : o.behaviours_)
            if (auto t = dynamic_cast<T*>(b.get()); t && !b->destroying_) out.push_back(t);
        for (Placement* c : o.node_.children()) collect(c->object(), includeInactive, out);
    }
    void refreshActive(bool parentActive);

    // Two of these per NPC: the fields are ordered and sized so that an object fits a 256-byte
    // heap block (the tag is the engine's one copy of it; a layer is 0..31).
    Engine* engine_;
    std::string name_;
    const std::string* tag_;
    uint8_t layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool isTemplate_ = false;
    bool survives_ = false;
    bool destroying_ = false;
    bool pendingDestroy_ = false;
    int scene_ = 0;
    uint32_t ownedSlot_ = ~uint32_t(0);  // its place in the engine's list of owned objects; none: not owned
    uint64_t creationOrder_ = 0;
    Placement node_;
    std::vector<std::unique_ptr<Behaviour>> behaviours_;
};

}  // namespace vm
