/*
 * Keeps a tree of placement nodes whose world values are worked out on demand, spreads the active
 * state down that tree, and passes the routine and delayed-call requests of behaviours to the
 * scheduler. Setters write local values and mark the subtree dirty; world reads climb to the
 * parents, recompute what is dirty and cache it. World setters first convert into the parent's
 * space. Activity goes through refreshActive, which has the engine wake or put to sleep an object
 * before its children follow; templates skip that step.
 */
#include "platform/core/SceneObject.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

// ---- placement --------------------------------------------------------------------------------

void Placement::markDirty() {
    // A dirty node's subtree is already dirty: reading a child's world cleans its ancestors first.
    if (dirty_) return;
    dirty_ = true;
    ++version_;
    for (Placement* c : children_) c->markDirty();
}

// Cleans the parent first, because the formulas read its cached world values directly. With an
// unrotated parent at x = 10 and scale 2, a local x of 1 gives 10 + 2 * 1 = 12.
void Placement::refresh() const {
    if (!dirty_) return;
    if (parent_) {
        parent_->refresh();
        worldRot_ = (parent_->worldRot_ * localRot_).normalized();
        worldScale_ = scaled(parent_->worldScale_, localScale_);
        worldPos_ = parent_->worldPos_ + parent_->worldRot_ * scaled(parent_->worldScale_, localPos_);
    } else {
        worldPos_ = localPos_;
        worldRot_ = localRot_;
        worldScale_ = localScale_;
    }
    dirty_ = false;
}

// Like the other local setters, stores the value even when it equals the old one, so the version
// goes up on every call.
void Placement::setLocalPosition(Vec3 p) {
    localPos_ = p;
    dirty_ = false;  // force the version bump and the subtree mark
    markDirty();
}
void Placement::setLocalRotation(Quat r) {
    localRot_ = r.normalized();
    dirty_ = false;
    markDirty();
}
void Placement::setLocalScale(Vec3 s) {
    localScale_ = s;
    dirty_ = false;
    markDirty();
}

Vec3 Placement::position() const {
    refresh();
    return worldPos_;
}
Quat Placement::rotation() const {
    refresh();
    return worldRot_;
}
Vec3 Placement::lossyScale() const {
    refresh();
    return worldScale_;
}

namespace {
// Divides per axis and yields 0 where the divisor is almost 0, so a flattened axis gives no
// infinity: (6, 4, 1) by (2, 0, 1) is (3, 0, 1).
Vec3 safeDivide(Vec3 a, Vec3 b) {
    auto d = [](float x, float y) { return std::fabs(y) > 1e-9f ? x / y : 0.f; };
    return {d(a.x, b.x), d(a.y, b.y), d(a.z, b.z)};
}
}  // namespace

void Placement::setPosition(Vec3 world) {
    if (parent_) setLocalPosition(parent_->inverseTransformPoint(world));
    else setLocalPosition(world);
}

void Placement::setRotation(Quat world) {
    // refresh() computes parent * local, so the parent's inverse goes on the left to cancel it.
    if (parent_) setLocalRotation(parent_->rotation().inverse() * world);
    else setLocalRotation(world);
}

// Either order gives the same result, since both conversions depend on the parent and not on this
// node's other values.
void Placement::setPositionAndRotation(Vec3 world, Quat rot) {
    setPosition(world);
    setRotation(rot);
}

Vec3 Placement::transformPoint(Vec3 local) const {
    refresh();
    return worldPos_ + worldRot_ * scaled(worldScale_, local);
}

// Undoes transformPoint in reverse order: offset, then rotation, then scale. For a node at x = 10
// with scale 2 and no rotation, world 12 becomes (12 - 10) / 2 = 1.
Vec3 Placement::inverseTransformPoint(Vec3 world) const {
    refresh();
    return safeDivide(worldRot_.inverse() * (world - worldPos_), worldScale_);
}

void Placement::lookAt(Vec3 target, Vec3 worldUp) {
    Vec3 d = target - position();
    // A target within about a millionth of a unit gives no usable direction, so the rotation stays
    // as it is.
    if (d.sqrLength() < 1e-12f) return;
    setRotation(Quat::lookRotation(d, worldUp));
}

void Placement::rotate(Vec3 degrees, bool local) {
    Quat q = Quat::euler(degrees);
    // Multiplying on the right turns about the node's own axes; the world case below multiplies on
    // the left of the world rotation.
    if (local) setLocalRotation(localRot_ * q);
    else setRotation(q * rotation());
}

// A local delta is turned by the node's rotation but not scaled, so its length stays in world
// units.
void Placement::translate(Vec3 delta, bool local) {
    setPosition(position() + (local ? rotation() * delta : delta));
}

void Placement::setParent(Placement* newParent, bool keepWorld) {
    if (newParent == parent_) return;
    // Meeting this node on the way up means the new parent is the node itself or lies below it;
    // the call then changes nothing.
    for (Placement* p = newParent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // The world values must be read before parent_ changes, as they depend on the old chain of
    // parents.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();
    SceneObject& self = *object_;
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
        // A tree belongs to its root's scene; a node that becomes a root keeps that scene.
        if (!newParent) self.scene_ = parent_->root().object().scene_;
    }
    parent_ = newParent;
    if (parent_) parent_->children_.push_back(this);
    // Solves for the local values that reproduce the saved world ones under the new parent.
    // Without keepWorld the local values stay and the node moves with its new parent.
    if (keepWorld) {
        if (parent_) {
            localRot_ = (parent_->rotation().inverse() * wr).normalized();
            localScale_ = safeDivide(ws, parent_->lossyScale());
            localPos_ = parent_->inverseTransformPoint(wp);
        } else {
            localPos_ = wp;
            localRot_ = wr;
            localScale_ = ws;
        }
    }
    // The fields above were written directly, so one mark covers all three.
    dirty_ = false;
    markDirty();
    // The new parent may differ in activity, so the state is worked out again; a root counts as
    // having an active parent.
    if (!self.isTemplate_) self.refreshActive(parent_ ? parent_->object().activeInHierarchy_ : true);
}

// Follows one name per level among direct children: "arm/hand" takes the child "arm", then its
// child "hand". The first match at a level is kept without trying later siblings of the same name.
// An empty path returns this node.
Placement* Placement::find(std::string_view path) const {
    const Placement* at = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Placement* next = nullptr;
        for (Placement* c : at->children_)
            if (c->object_->name() == part && !c->object_->isDestroying()) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        at = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Placement*>(at);
}

bool Placement::isChildOf(const Placement& ancestor) const {
    for (const Placement* p = this; p; p = p->parent_)
        if (p == &ancestor) return true;
    return false;
}

Placement& Placement::root() {
    Placement* p = this;
    while (p->parent_) p = p->parent_;
    return *p;
}

int Placement::siblingIndex() const {
    if (!parent_) return 0;
    auto& sib = parent_->children_;
    return int(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

// ---- scene object -----------------------------------------------------------------------------

SceneObject::~SceneObject() = default;

// The object holds only a pointer to the string the engine hands back.
void SceneObject::setTag(std::string t) { tag_ = engine_->sharedTag(std::move(t)); }

void SceneObject::setActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    // A template just stores the flag.
    if (isTemplate_) return;
    refreshActive(node_.parent_ ? node_.parent_->object().activeInHierarchy_ : true);
}

// The effective state needs an active parent, the object's own flag and no destruction under way.
// If it comes out unchanged the walk ends here, as the children depend on nothing else that
// changed.
void SceneObject::refreshActive(bool parentActive) {
    bool now = parentActive && activeSelf_ && !destroying_;
    if (now == activeInHierarchy_) return;
    // Set before the engine is told, so code run by the wake or sleep step sees the new state.
    activeInHierarchy_ = now;
    if (now) {
        // While the lifecycle is held the state still changes, but the wake step is left out.
        if (!engine_->lifecycleHeld()) engine_->wake(*this);
    } else {
        engine_->sleep(*this);
    }
    // Children follow, unless a step above changed this object's state again meanwhile.
    std::vector<Placement*> kids = node_.children_;
    // Walks the copy, because a child's steps can re-parent nodes and change children_ during the
    // loop.
    for (Placement* c : kids)
        if (activeInHierarchy_ == now) c->object().refreshActive(activeInHierarchy_);
}

Behaviour* SceneObject::add(const TypeInfo& type) {
    if (!type.create) return nullptr;
    return attach(type.create());
}

// Takes ownership; b must not be null. The back pointer is set before the engine sees the
// behaviour, since node(), engine() and name() all go through it.
Behaviour* SceneObject::attach(std::unique_ptr<Behaviour> b) {
    Behaviour* raw = b.get();
    raw->object_ = this;
    behaviours_.push_back(std::move(b));
    if (!isTemplate_) {
        engine_->registerBehaviour(*raw);
        if (activeInHierarchy_ && !engine_->lifecycleHeld()) engine_->wake(*this);
    }
    return raw;
}

// ---- behaviour --------------------------------------------------------------------------------

Placement& Behaviour::node() const { return object_->node(); }
Engine& Behaviour::engine() const { return object_->engine(); }
const std::string& Behaviour::name() const { return object_->name(); }

void Behaviour::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // In these cases only the flag is kept.
    if (!object_ || object_->isTemplate() || destroying_) return;
    if (on) {
        if (object_->activeInHierarchy() && !engine().lifecycleHeld()) engine().enableBehaviour(*this);
    } else if (live_) {
        // Only a live behaviour gets the disable step.
        engine().disableBehaviour(*this);
    }
}

// A routine started this way is filed under the empty name.
RoutineHandle Behaviour::startRoutine(Routine routine) { return startRoutine(std::string(), std::move(routine)); }

RoutineHandle Behaviour::startRoutine(std::string name, Routine routine) {
    if (!object_ || !object_->activeInHierarchy() || destroying_) {
        logError("routine '" + name + "' could not start: '" + (object_ ? object_->name() : std::string("?")) +
                 "' is inactive");
        return {};
    }
    return engine().scheduler().start(*this, std::move(name), std::move(routine));
}

void Behaviour::stopRoutine(RoutineHandle handle) {
    if (!handle.empty()) engine().scheduler().stop(handle);
}
void Behaviour::stopRoutine(std::string_view name) { engine().scheduler().stopNamed(*this, name); }
void Behaviour::stopAllRoutines() { engine().scheduler().stopAll(*this); }
bool Behaviour::isRoutineRunning(RoutineHandle handle) const { return engine().scheduler().isRunning(handle); }

// The method is looked up by name at once, so a wrong name or one that takes an argument is
// reported here and not when the delay ends. The object's activity is not checked.
void Behaviour::callLater(std::string_view name, double delaySeconds) {
    const MethodInfo* m = typeInfo().method(name);
    if (!m || m->arg != ValueKind::None) {
        logError("delayed call: " + typeInfo().name + " has no method '" + std::string(name) + "' without arguments");
        return;
    }
    if (destroying_) return;
    engine().scheduler().call(*this, *m, delaySeconds, 0.0, false);
}

void Behaviour::callRepeating(std::string_view name, double delaySeconds, double intervalSeconds) {
    const MethodInfo* m = typeInfo().method(name);
    if (!m || m->arg != ValueKind::None) {
        logError("repeating call: " + typeInfo().name + " has no method '" + std::string(name) + "' without arguments");
        return;
    }
    // The next due time is the last one plus the interval, so with 0 it would never move forward.
    if (intervalSeconds <= 0.0) {
        logError("repeating call '" + std::string(name) + "' needs an interval above 0 s");
        return;
    }
    if (destroying_) return;
    engine().scheduler().call(*this, *m, delaySeconds, intervalSeconds, true);
}

void Behaviour::cancelCall(std::string_view name) { engine().scheduler().cancelNamed(*this, name); }
void Behaviour::cancelAllCalls() { engine().scheduler().cancelAll(*this); }
bool Behaviour::isCallPending(std::string_view name) const {
    // The scheduler reads an empty name as "any call", so it is turned away here; isAnyCallPending
    // passes it on purpose.
    return !name.empty() && engine().scheduler().isCallPending(*this, name);
}
bool Behaviour::isAnyCallPending() const { return engine().scheduler().isCallPending(*this, {}); }

void Behaviour::logDebug(std::string_view text) const { engine().log().debug(text); }
void Behaviour::logInfo(std::string_view text) const { engine().log().info(text); }
void Behaviour::logError(std::string_view text) const { engine().log().error(text); }

}  // namespace vm
