/*
 * Turns the engine's present state into plain lists a renderer can draw: solids, coloured lines
 * and a mark for each enabled NPC. gather() empties those lists and fills them again, so nothing
 * carries over in them from one call to the next. Fixed colliders go to places_, which keeps them
 * between calls; the others pass through addCollider(), unless the characters, things or effects
 * helpers add their own shapes for them to the same solids list. buildingHit() reads only the
 * building boxes in places_, so its answer is as fresh as the last gather().
 */
#include "viewer/WorldScene.h"

#include <DetourNavMesh.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/SessionMap.h"
#include "platform/core/Camera.h"
#include "platform/core/SceneObject.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/PlayerController.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/kit/npc/NpcDamageReceiver.h"
#include "platform/nav/Navigation.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "tools/WeaponPickup.h"
#include "viewer/StaticScene.h"

namespace vm::viewer {

namespace {

constexpr Color kDeadColour{0.36f, 0.27f, 0.22f, 1.f};
constexpr Color kPickupColour{0.95f, 0.78f, 0.10f, 1.f};
constexpr Color kCarColour{0.93f, 0.45f, 0.10f, 1.f};
constexpr Color kBodyColour{0.62f, 0.50f, 0.38f, 1.f};
constexpr Color kTriggerColour{0.85f, 0.30f, 0.85f, 1.f};
constexpr Color kNavColour{0.20f, 0.75f, 0.45f, 1.f};

// The walk starts at the object itself and goes up through its parents, so a collider on a child
// part counts as tagged when only the root carries the tag.
bool tagged(const SceneObject& o, std::string_view tag) {
    for (const Placement* p = &o.node(); p; p = p->parent())
        if (p->object().compareTag(tag)) return true;
    return false;
}

// Signs are dropped because a mirrored object has a negative scale: -2 and 1 give 2.
float maxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }


}  // namespace

Color factionColour(int faction) {
    const app::MapColor c = app::factionColor(faction);
    return {float(c.r), float(c.g), float(c.b), 1.f};
}

// Constructor and destructor stand here because StaticScene must be complete to be made and
// deleted. places_ is set from the start, so buildings() and fixedSolids() work before the first
// gather().
WorldScene::WorldScene() : places_(std::make_unique<StaticScene>()) {}
WorldScene::~WorldScene() = default;

const std::vector<BuildingBox>& WorldScene::buildings() const { return places_->buildings(); }
const FixedSolids& WorldScene::fixedSolids() const { return places_->fixed(); }

void WorldScene::gather(const Engine& engine, const Overlays& overlays, const ViewCamera* view) {
    solids_.clear();
    lines_.clear();
    npcs_.clear();
    // The engine keeps a list per type looked up, so each lookup walks only its own kind.
    colliders_ = engine.findAll<Collider>();
    // The places are built once and again only when one of their colliders changes.
    places_->update(engine, colliders_);
    agents_ = engine.findAll<NpcAgent>();
    camera_ = vm::mainCamera(engine);
    // The player's own capsule when asked for, and always when there is no main camera to look from.
    Overlays shown = overlays;
    shown.player = overlays.player || !camera_;
    // Static colliders are already in places_; adding them here too would draw them twice.
    for (const Collider* c : colliders_)
        if (c->enabled() && !StaticScene::isStatic(*c)) addCollider(engine, *c, shown);
    characters_.gather(engine, view, solids_);
    things_.gather(engine, solids_, lines_);

    for (const NpcAgent* npc : agents_) {
        if (!npc->enabled()) continue;
        const SceneObject& o = npc->object();
        NpcMark m;
        // The engine is read as const, but the mark carries a pointer through which its user can
        // change the agent.
        m.agent = const_cast<NpcAgent*>(npc);
        m.name = o.name();
        m.feet = o.node().position();
        m.faction = npc->faction();
        // Without a capsule the head is put 1.8 above the feet. With one, its height is scaled: 2
        // at a y scale of 0.9 also gives 1.8.
        float height = 1.8f;
        if (const CapsuleCollider* cap = o.get<CapsuleCollider>())
            height = cap->height * std::fabs(o.node().lossyScale().y);
        m.head = m.feet + o.node().up() * height;
        // 30 points left of 120 give 0.25, and more than the initial points still give 1. An
        // initial value of zero gives 0 instead of a division by zero.
        if (const NpcDamageReceiver* d = o.get<NpcDamageReceiver>())
            m.health = d->initialHitPoints() > 0.f ? clamp01(d->hitPoints / d->initialHitPoints()) : 0.f;
        npcs_.push_back(std::move(m));
    }

    // Shots, strikes, blasts, grenades, arrows, marks, beams, and the gun in hand in the first-person view.
    effects_.gather(engine, camera_, !shown.player, solids_);
    if (shown.navMesh) addNavMesh(engine);
}

void WorldScene::addCollider(const Engine& engine, const Collider& c, const Overlays& overlays) {
    (void)engine;
    const SceneObject& o = c.object();
    // Triggers are settled before the player test, so they never become solids, and a trigger on
    // the player follows the triggers overlay alone.
    if (c.isTrigger) {
        if (overlays.triggers) addWire(c, kTriggerColour);
        return;
    }
    const bool player = o.getInParent<PlayerController>() != nullptr;
    if (player && !overlays.player) return;
    // The player is exempt from this test: having got past the line above, its capsule was asked
    // for and must be added.
    if (!player && (Characters::drawsItself(o) || Effects::drawsItself(o) || Things::drawsItself(o))) return;  // drawn as figures and things

    // The first match wins, so an NPC tagged "Dead" keeps its faction's colour, and a tagged car
    // with a body gets the car colour.
    Color colour = kObstacleColour;
    const NpcAgent* npc = o.getInParent<NpcAgent>();
    if (npc) colour = factionColour(npc->faction());
    else if (player) colour = factionColour(0);
    else if (tagged(o, "Dead")) colour = kDeadColour;
    else if (o.getInParent<WeaponPickup>()) colour = kPickupColour;
    else if (tagged(o, "Car")) colour = kCarColour;
    else if (c.attachedBody()) colour = kBodyColour;

    const Placement& n = o.node();
    const Vec3 scale = n.lossyScale();
    const Quat rot = n.rotation();
    Solid s;
    s.color = colour;
    if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        const Vec3 size{box->size.x * std::fabs(scale.x), box->size.y * std::fabs(scale.y), box->size.z * std::fabs(scale.z)};
        const Vec3 center = n.transformPoint(c.center);
        s.mesh = Solid::Mesh::Box;
        s.model = Mat4::trs(center, rot, size);
    } else if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
        // A sphere stays round under uneven scale by taking the largest axis: radius 0.5 at scale
        // (1, 2, 1) becomes 1.
        const float r = sphere->radius * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        s.mesh = Solid::Mesh::Sphere;
        s.model = Mat4::trs(c.worldCenter(), rot, Vec3{r, r, r});
    } else if (auto* cap = dynamic_cast<const CapsuleCollider*>(&c)) {
        const float r = cap->radius * maxAbs(scale.x, scale.z);
        const float h = cap->height * std::fabs(scale.y);
        s.mesh = Solid::Mesh::Capsule;
        s.radius = r;
        // Half the straight part between the round ends: height 2 and radius 0.5 give 0.5. A
        // capsule shorter than its own diameter gives 0, a plain sphere. The model matrix has unit
        // scale because both sizes are already scaled.
        s.halfLength = std::max(0.f, h * 0.5f - r);
        s.model = Mat4::trs(c.worldCenter(), rot, Vec3::one());
    }
    solids_.push_back(s);
}

void WorldScene::addWire(const Collider& c, Color colour) {
    const Placement& n = c.object().node();
    Vec3 half{0.5f, 0.5f, 0.5f};
    if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        half = box->size * 0.5f;
    } else {
        Vec3 lo, hi;  // spheres and capsules: their bounds
        c.worldBounds(lo, hi);
        const Vec3 mid = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
        // One closed ring around each axis, in 24 steps of 15 degrees. The bounds are in world
        // space, so the rings don't tilt with the object.
        for (int axis = 0; axis < 3; ++axis) {
            Vec3 prev{};
            for (int i = 0; i <= 24; ++i) {
                const float a = float(i) / 24.f * 2.f * float(std::numbers::pi);
                const float ca = std::cos(a), sa = std::sin(a);
                Vec3 p = axis == 0 ? Vec3{0, ca * h.y, sa * h.z} : axis == 1 ? Vec3{ca * h.x, 0, sa * h.z} : Vec3{ca * h.x, sa * h.y, 0};
                p = p + mid;
                if (i > 0) lines_.push_back({prev, p, colour});
                prev = p;
            }
        }
        return;
    }
    // Bits 1, 2 and 4 of the index choose the positive side on x, y and z, so corner 5 is (+x, -y,
    // +z). The half size is left unscaled because transformPoint applies the object's scale.
    auto corner = [&](int i) {
        return n.transformPoint(c.center + Vec3{i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
    };
    // An edge joins two corners that differ in one bit, and is drawn only from the end where that
    // bit is clear. This gives each of the 12 edges once: corner 0 starts three, corner 7 none.
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit)) lines_.push_back({corner(i), corner(i | bit), colour});
}

void WorldScene::addNavMesh(const Engine& engine) {
    const Navigation* nav = engine.service<Navigation>();
    const dtNavMesh* mesh = nav ? nav->mesh() : nullptr;
    if (!mesh) return;
    // Raises the lines slightly so that they don't lie exactly in the mesh's surface.
    const Vec3 lift{0, 0.05f, 0};
    for (int i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        // The tile table has a fixed number of slots, and an empty one has no header.
        if (!tile || !tile->header) continue;
        for (int p = 0; p < tile->header->polyCount; ++p) {
            const dtPoly& poly = tile->polys[p];
            // An off-mesh connection is a link between two points, with no outline to draw.
            if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
            for (int v = 0; v < poly.vertCount; ++v) {
                const float* a = &tile->verts[poly.verts[v] * 3];
                // The remainder joins the last vertex back to the first. Vertices are packed as
                // three floats each, hence the factor 3.
                const float* b = &tile->verts[poly.verts[(v + 1) % poly.vertCount] * 3];
                lines_.push_back({Vec3{a[0], a[1], a[2]} + lift, Vec3{b[0], b[1], b[2]} + lift, kNavColour});
            }
        }
    }
}

// Returns the building nearest along the ray, or null when it meets none. The pointer refers into
// places_, so don't keep it past the next gather().
const BuildingBox* WorldScene::buildingHit(Vec3 origin, Vec3 direction) const {
    const BuildingBox* best = nullptr;
    float bestT = 1e30f;
    for (const BuildingBox& b : places_->buildings()) {
        // The ray in the box's own frame, then the slab test.
        const Quat inv = b.rotation.inverse();
        // Turning the ray keeps its lengths, so distances found in different boxes' frames can be
        // compared.
        const Vec3 o = inv * (origin - b.center), d = inv * direction;
        // The part of the ray inside every slab so far. Starting at 0 rules out boxes behind the
        // origin, and an origin inside a box hits at 0.
        float t0 = 0.f, t1 = 1e30f;
        bool hit = true;
        const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, hs[3] = {b.halfSize.x, b.halfSize.y, b.halfSize.z};
        for (int a = 0; a < 3 && hit; ++a) {
            // A ray parallel to this pair of faces never crosses them, so it must already lie
            // between them; this also avoids dividing by nearly zero.
            if (std::fabs(ds[a]) < 1e-9f) {
                hit = std::fabs(os[a]) <= hs[a];
                continue;
            }
            // From -5 in direction 1 with half size 2, the ray enters at 3 and leaves at 7. From 5
            // in direction -1 the two come out as 7 and 3, hence the swap.
            float ta = (-hs[a] - os[a]) / ds[a], tb = (hs[a] - os[a]) / ds[a];
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta), t1 = std::min(t1, tb);
            hit = t0 <= t1;
        }
        if (hit && t0 < bestT) bestT = t0, best = &b;
    }
    return best;
}

}  // namespace vm::viewer
