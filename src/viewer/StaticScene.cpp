/*
 * Sorts the frame's colliders into fixed and moving ones and turns the fixed ones into dressed
 * places. update() filters the list and hashes what it keeps; when the hash matches the last one,
 * the earlier results stand. Otherwise rebuild() groups the colliders by top-level object, turns
 * each into a feature, adds the spots and routes found under that object, and hands the lot to
 * buildPlace(). The places' solids end up joined in fixed_, whose version rises once per rebuild.
 */
#include "viewer/StaticScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/core/SceneObject.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/kit/npc/PatrolRoute.h"
#include "platform/physics/Collider.h"
#include "tools/ObjectPickAble.h"
#include "tools/WeaponPickup.h"

namespace vm::viewer {

namespace {

bool taggedUp(const SceneObject& o, std::string_view tag) {
    for (const Placement* p = &o.node(); p; p = p->parent())
        if (p->object().compareTag(tag)) return true;
    return false;
}

const SceneObject& rootOf(const SceneObject& o) {
    const Placement* p = &o.node();
    while (p->parent()) p = p->parent();
    return p->object();
}

// Each byte is xored in and the state then multiplied, so the result depends on order as well as
// content: the same colliders listed in another order generally cost a rebuild.
class Fingerprint {
public:
    void add(const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * 0x100000001b3ull;
    }
    // Hashes the raw bytes of the value; for a pointer that is the address, not what it points at.
    template <class T>
    void add(const T& v) {
        add(&v, sizeof v);
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

/// A collider as a place's feature: where it is and how big, in the world.
PlaceFeature featureOf(const Collider& c) {
    const SceneObject& o = c.object();
    const Placement& n = o.node();
    const Vec3 scale = n.lossyScale();
    PlaceFeature f;
    f.name = o.name();
    f.rotation = n.rotation();
    // Ground counts only when the object itself bears the tag, and is tested first, while the
    // building tag may sit on any ancestor.
    f.role = o.compareTag("Ground") ? PlaceFeature::Role::Ground
           : taggedUp(o, "building") ? PlaceFeature::Role::Building
                                     : PlaceFeature::Role::Obstacle;
    if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        f.shape = PlaceFeature::Shape::Box;
        f.size = {box->size.x * std::fabs(scale.x), box->size.y * std::fabs(scale.y), box->size.z * std::fabs(scale.z)};
        f.center = n.transformPoint(c.center);
    } else if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
        f.shape = PlaceFeature::Shape::Sphere;
        // A sphere stays a sphere under uneven scale by taking the largest axis: radius 0.5 under
        // (1, 2, 3) gives a diameter of 3.
        const float d = 2.f * sphere->radius * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        f.size = {d, d, d};
        f.center = c.worldCenter();
    } else if (auto* cap = dynamic_cast<const CapsuleCollider*>(&c)) {
        f.shape = PlaceFeature::Shape::Capsule;
        const float d = 2.f * cap->radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
        // Kept at least as tall as it is wide: radius 0.5 with height 0.6 at scale 1 becomes 1 by
        // 1 by 1.
        f.size = {d, std::max(cap->height * std::fabs(scale.y), d), d};
        f.center = c.worldCenter();
    }
    return f;
}

/// The places' points: every active object under `node` that is not a place's collider (start
/// points, waypoints, spawn points, characters, pickups), and the patrol routes.
void gatherMarks(const Placement& node, const std::vector<const Collider*>& statics, PlaceInput& in) {
    const SceneObject& o = node.object();
    // An inactive object ends the walk here, so nothing beneath it is read either.
    if (!o.activeInHierarchy()) return;
    bool isStatic = false;
    for (const Collider* c : statics)
        if (&c->object() == &o) isStatic = true;
    if (!isStatic && node.parent()) in.spots.push_back(node.position());
    if (const PatrolRoute* route = o.get<PatrolRoute>()) {
        std::vector<Vec3> points;
        for (int i = 0; i < route->count(); ++i)
            if (const SceneObject* w = route->waypoint(i)) points.push_back(w->node().position());
        if (points.size() >= 2) in.routes.push_back(std::move(points));
    }
    for (const Placement* child : node.children()) gatherMarks(*child, statics, in);
}

}  // namespace

bool StaticScene::isStatic(const Collider& c) {
    if (c.isTrigger || c.attachedBody()) return false;
    const SceneObject& o = c.object();
    if (taggedUp(o, "Dead") || taggedUp(o, "Flesh") || taggedUp(o, "Player") || taggedUp(o, "Car")) return false;
    return !o.getInParent<WeaponPickup>() && !o.getInParent<NpcAgent>() && !o.getInParent<PlayerController>() &&
           !o.getInParent<ObjectPickAble>();
}

void StaticScene::update(const Engine& engine, const std::vector<Collider*>& colliders) {
    std::vector<const Collider*> statics;
    Fingerprint fp;
    fp.add(engine.activeScene().handle());
    for (const Collider* c : colliders) {
        if (!c->enabled() || !isStatic(*c)) continue;
        statics.push_back(c);
        const Placement& n = c->object().node();
        // The address is hashed too, so a collider replaced by another at the same spot counts as
        // a change. Names, spots and patrol routes are not hashed: a rebuild reads them, but a
        // change in them alone does not start one.
        fp.add(c);
        const Vec3 p = n.position(), s = n.lossyScale();
        const Quat r = n.rotation();
        fp.add(p), fp.add(s), fp.add(r), fp.add(c->center);
        if (auto* box = dynamic_cast<const BoxCollider*>(c)) fp.add(box->size);
        else if (auto* sphere = dynamic_cast<const SphereCollider*>(c)) fp.add(sphere->radius);
        else if (auto* cap = dynamic_cast<const CapsuleCollider*>(c)) fp.add(cap->radius), fp.add(cap->height);
    }
    // built_ makes the first call build even if the hash happens to equal the starting value of
    // fingerprint_.
    if (built_ && fp.value() == fingerprint_) return;
    fingerprint_ = fp.value();
    built_ = true;
    rebuild(engine, statics);
}

void StaticScene::rebuild(const Engine& engine, const std::vector<const Collider*>& statics) {
    ++builds_;
    places_.clear();
    inputs_.clear();
    buildings_.clear();
    // One place per top-level object, in the order their first collider comes.
    std::vector<const SceneObject*> roots;
    // The map is ordered by address, which can differ from run to run, so roots carries the order
    // used for building.
    std::map<const SceneObject*, PlaceInput> inputs;
    for (const Collider* c : statics) {
        const SceneObject& root = rootOf(c->object());
        auto [it, fresh] = inputs.try_emplace(&root);
        if (fresh) {
            roots.push_back(&root);
            it->second.name = root.name();
            it->second.style = styleOf(root.name());
        }
        const PlaceFeature f = featureOf(*c);
        if (f.role == PlaceFeature::Role::Building) buildings_.push_back({f.name, f.center, f.size * 0.5f, f.rotation});
        it->second.features.push_back(f);
    }
    fixed_.solids.clear();
    for (const SceneObject* root : roots) {
        PlaceInput& in = inputs[root];
        gatherMarks(root->node(), statics, in);
        // Only what stands on the place's ground is kept clear (not the failure volume under it).
        float top = -1e30f;
        // The highest ground top decides: with ground centred at y 0 and 1 thick, top is 0.5 and
        // spots from -1.5 to 4.5 stay. With no ground, top keeps its starting value and every spot
        // stays.
        for (const PlaceFeature& f : in.features)
            if (f.role == PlaceFeature::Role::Ground) top = std::max(top, f.center.y + f.size.y * 0.5f);
        std::erase_if(in.spots, [&](Vec3 p) { return top > -1e29f && (p.y < top - 2.f || p.y > top + 4.f); });
        places_.push_back(buildPlace(in, placeSeed(engine.activeScene().name(), in.name)));
        inputs_.push_back(in);
        const std::vector<Solid>& s = places_.back().solids;
        fixed_.solids.insert(fixed_.solids.end(), s.begin(), s.end());
    }
    // Rises once the solids are complete, and also when no place is left, so a user of fixed() can
    // tell that the list was emptied.
    ++fixed_.version;
}

}  // namespace vm::viewer
