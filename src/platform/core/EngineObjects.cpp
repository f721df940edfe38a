// Objects: creating them and templates, instancing a template (a copy of its tree whose references
// into the tree point at the copy), the objects kept across scene loads, lookups and the resources
// store.
#include "platform/core/Engine.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/core/EngineInternal.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

using namespace engine_detail;

namespace engine_detail {

void collectTree(SceneObject& o, std::vector<SceneObject*>& out) {
    // Preorder: A with children B (holding C) and D gives A, B, C, D. destroyTree relies on this
    // for its top-down steps.
    out.push_back(&o);
    for (Placement* c : o.node().children()) collectTree(c->object(), out);
}

// References that are null, or that point outside the copied tree, come back unchanged. Arrays are
// rebuilt element by element, nested ones included. The casts hold because copyTree maps each
// object to an object and each behaviour to a behaviour.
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

}  // namespace engine_detail

// ---- objects -----------------------------------------------------------------------------------

SceneObject& Engine::newObject(std::string name, bool isTemplate) {
    std::unique_ptr<SceneObject> o(new SceneObject(*this, untagged_));
    SceneObject& ref = *o;
    ref.name_ = std::move(name);
    ref.isTemplate_ = isTemplate;
    ref.creationOrder_ = nextOrder_++;
    ref.scene_ = activeScene_.handle_;
    // Must be the index the object is about to take in owned_; destroyTree uses it to find the
    // entry without a search.
    ref.ownedSlot_ = uint32_t(owned_.size());
    owned_.push_back(std::move(o));
    // Templates never enter creationOrder_, which is why the name and tag lookups cannot return
    // them.
    if (!isTemplate) creationOrder_.push_back(&ref);
    return ref;
}

SceneObject& Engine::create(std::string name, Placement* parent) {
    // An object made under a template becomes part of that template. One without a parent has
    // nothing to take its active state from, so refreshActive(true) sets it, except for a
    // template, which stays inactive.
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
    // Decided by the new parent, not by the source: a template copied without a parent gives a
    // live object.
    bool isTemplate = parent && parent->object().isTemplate_;
    SceneObject& o = newObject(src.name_, isTemplate);
    // Tags are pointers into one engine's tags_, so a source owned by another engine needs its tag
    // looked up in this one.
    o.tag_ = src.engine_ == this ? src.tag_ : sharedTag(*src.tag_);
    o.layer_ = src.layer_;
    // Set before the copy is parented or refreshed, so a copy of an inactive object does not
    // become active in between.
    o.activeSelf_ = src.activeSelf_;
    o.node_.localPos_ = src.node_.localPos_;
    o.node_.localRot_ = src.node_.localRot_;
    o.node_.localScale_ = src.node_.localScale_;
    // The local values were written directly to the fields, so the node has to be marked as
    // changed by hand.
    o.node_.dirty_ = true;
    if (parent) o.node().setParent(parent, false);
    else if (!isTemplate) o.refreshActive(true);
    map[&src] = &o;
    for (const auto& b : src.behaviours_) {
        if (b->destroying_) continue;
        const TypeInfo& type = b->typeInfo();
        if (!type.create) {
            // The behaviour is left out of the copy and of the map, so references to it elsewhere
            // in the tree keep pointing at the original.
            log_.error(fmt::format("cannot copy {} on '{}': the type has no registry description", type.name, src.name_));
            continue;
        }
        std::unique_ptr<Behaviour> nb = type.create();
        nb->enabled_ = b->enabled_;
        Behaviour* raw = o.attach(std::move(nb));
        map[b.get()] = raw;
        // Field values wait for a second pass in instantiateImpl: a field may refer to an object
        // further on in the tree, whose copy does not exist yet.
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
    // Holds the lifecycle until fields and placement are in place, so creation steps see the
    // copied values. It is a count, so nested holds release only at the outermost one.
    ++holdLifecycle_;
    SceneObject& copy = copyTree(original, parent, map, pairs);
    // Comes after copyTree has parented the copy, and replaces the placement taken from the
    // original.
    if (pos) copy.node().setPosition(*pos);
    if (rot) copy.node().setRotation(*rot);
    for (auto& [src, dst] : pairs) {
        for (const FieldInfo* f : src->typeInfo().allFields()) {
            if (f->readOnly) continue;  // the copy keeps its own state from the start
            // Such a field is handed from source to copy directly, so its contents do not go
            // through remap.
            if (f->share) {
                f->share(*dst, *src);
                continue;
            }
            Value v = f->get(*src);
            if (f->mayHoldRefs) v = remap(v, map);
            std::string why;
            // A refused value is logged and the remaining fields are still copied.
            if (!f->set(*dst, v, why))
                log_.error(fmt::format("copy of {}.{} on '{}': {}", src->typeInfo().name, f->name, copy.name_, why));
        }
    }
    --holdLifecycle_;
    // While a scene is being built or an outer copy is in progress, the copy is not woken here;
    // that is left to whoever holds the lifecycle.
    if (!copy.isTemplate_ && !lifecycleHeld()) wakeTree(copy);
    return copy;
}

SceneObject& Engine::instantiate(const SceneObject& original, Placement* parent) {
    return instantiateImpl(original, parent, nullptr, nullptr);
}

SceneObject& Engine::instantiate(const SceneObject& original, Vec3 position, Quat rotation, Placement* parent) {
    return instantiateImpl(original, parent, &position, &rotation);
}

void Engine::keepAcrossLoads(SceneObject& object) {
    // Marks the topmost ancestor, so keeping one child keeps its entire tree.
    SceneObject& root = object.node().root().object();
    if (root.isTemplate_) return;
    root.survives_ = true;
    root.scene_ = kSurvivorScene;
}

int Engine::sceneOf(const SceneObject& o) const {
    const Placement* p = &o.node();
    while (p->parent()) p = p->parent();
    // Only the root's number counts. A descendant still carries the scene it was created in, for
    // example 3 under a root marked kSurvivorScene.
    return p->object().scene_;
}

// ---- lookups -----------------------------------------------------------------------------------

SceneObject* Engine::find(std::string_view name) const {
    // Destroyed objects can remain in creationOrder_ for a while and are filtered by destroying_.
    // Each entry is dereferenced, so an object's memory must not be freed before its entry is
    // removed.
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
    // Inactive objects count as well, as they do in objects().
    for (SceneObject* o : creationOrder_)
        if (!o->destroying_) ++n;
    return n;
}

// ---- resources ---------------------------------------------------------------------------------

void Engine::addResource(std::string name, SceneObject& templ) { resources_[std::move(name)] = Ref<SceneObject>(&templ); }

SceneObject* Engine::resource(std::string_view name) const {
    auto it = resources_.find(std::string(name));
    // Null both for an unknown name and for a template that has since been destroyed.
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
    // A repeated name returns the existing sprite. The map holds owning pointers, so a sprite's
    // address survives rehashing.
    if (!slot) slot = std::make_unique<Sprite>(Sprite{name});
    return slot.get();
}

const Sprite* Engine::sprite(std::string_view name) const {
    auto it = sprites_.find(std::string(name));
    return it == sprites_.end() ? nullptr : it->second.get();
}

}  // namespace vm
