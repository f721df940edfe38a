/*
 * Builds the solids and lines for weapon pickups, cars, gift boxes, portals and the zones of
 * ImmortalArea. gather() runs one method per kind; each looks its objects up in the engine afresh,
 * reads their position and collider or weapon, and appends to the caller's lists without clearing
 * them. drawsItself() recognises the same kinds, by component or by tag. Turning, bobbing and
 * pulsing follow game time, while the roll of car wheels is kept in wheels_ from one call to the
 * next.
 */
#include "viewer/Things.h"

#include <algorithm>
#include <cmath>

#include "game/ImmortalArea.h"
#include "platform/core/SceneObject.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"
#include "platform/vehicle/VehicleController.h"
#include "tools/AirDropGiftBox.h"
#include "tools/WeaponPickup.h"
#include "viewer/GunModel.h"

namespace vm::viewer {

namespace {

constexpr Color kCarPaint{0.93f, 0.45f, 0.10f, 1.f};
constexpr Color kTyre{0.08f, 0.08f, 0.09f, 1.f};
constexpr Color kHub{0.70f, 0.72f, 0.75f, 1.f};
constexpr Color kCarGlass{0.16f, 0.22f, 0.30f, 1.f};
constexpr Color kTrim{0.12f, 0.12f, 0.13f, 1.f};
constexpr Color kHeadlight{1.f, 0.96f, 0.80f, 1.f};
constexpr Color kTaillight{0.90f, 0.08f, 0.06f, 1.f};
constexpr Color kGift{0.82f, 0.14f, 0.20f, 1.f};
constexpr Color kRibbon{1.f, 0.80f, 0.20f, 1.f};
constexpr Color kCanopy{0.96f, 0.52f, 0.14f, 1.f};
constexpr Color kCanopyTop{0.97f, 0.96f, 0.92f, 1.f};
constexpr Color kCord{0.85f, 0.85f, 0.80f, 1.f};
constexpr Color kVideoGlow{1.f, 0.82f, 0.25f, 0.22f};
constexpr Color kZone{1.f, 0.84f, 0.30f, 0.26f};

Quat yawQ(float degrees) { return Quat::axisAngle(Vec3::up(), degrees); }

// The centre and size are in the frame's own axes; since the unit box is 1 wide, the size serves
// directly as the scale.
Solid box(const Mat4& frame, Vec3 center, Vec3 size, Color c, float emissive = 0.f) {
    Solid s;
    s.model = frame * Mat4::trs(center, Quat{}, size);
    s.color = c;
    s.emissive = emissive;
    return s;
}

// Places a mesh straight in the world. What size means depends on the mesh: a full extent for
// boxes and cylinders, but a radius for spheres and domes, whose unit mesh has radius 1.
Solid mesh(Solid::Mesh m, Vec3 center, Quat r, Vec3 size, Color c, float emissive = 0.f) {
    Solid s;
    s.mesh = m;
    s.model = Mat4::trs(center, r, size);
    s.color = c;
    s.emissive = emissive;
    return s;
}

/// The colour of the world a portal leads to, by its tag.
Color portalColour(const SceneObject& o) {
    if (o.compareTag("landscape")) return {1.f, 0.80f, 0.28f, 1.f};
    if (o.compareTag("forest")) return {0.30f, 0.95f, 0.42f, 1.f};
    return {0.35f, 0.72f, 1.f, 1.f};  // the city
}

bool isPortal(const SceneObject& o) { return o.compareTag("landscape") || o.compareTag("city") || o.compareTag("forest"); }

/// A steady number in [0, 1) for a thing, from where it started: pickups turn out of step.
float phaseOf(Vec3 p) {
    // Only x and z count, and the same position gives the same number. Subtracting the floor
    // brings negative values into range: -2.3 becomes -2.3 + 3 = 0.7.
    const float f = std::sin(p.x * 12.9898f + p.z * 78.233f) * 43758.5453f;
    return f - std::floor(f);
}

}  // namespace

bool Things::drawsItself(const SceneObject& o) {
    return o.getInParent<WeaponPickup>() || o.getInParent<VehicleController>() || o.getInParent<AirDropGiftBox>() ||
           o.getInParent<ImmortalArea>() || isPortal(o);
}

void Things::gather(const Engine& engine, std::vector<Solid>& out, std::vector<Line>& lines) {
    addPickups(engine, out);
    addCars(engine, out);
    addGiftBoxes(engine, out, lines);
    addPortals(engine, out);
    addZones(engine, out);
}

void Things::addPickups(const Engine& engine, std::vector<Solid>& out) {
    const float t = float(engine.gameTime());
    for (const WeaponPickup* p : engine.findAll<WeaponPickup>()) {
        if (!p->enabled()) continue;
        const Placement& n = p->object().node();
        GunShape shape;
        // Stays a rifle when the pickup has no weapon object or that object has no WeaponUnit.
        shape.kind = GunShape::Kind::Rifle;
        if (const SceneObject* w = p->weaponObject())
            if (const WeaponUnit* unit = w->get<WeaponUnit>()) shape = gunShapeOf(*unit);
        const float phase = phaseOf(n.position());
        // Hovering a little over where it lies, turning slowly, bobbing.
        const Vec3 at = n.position() + Vec3{0, 0.25f + 0.06f * std::sin(t * 2.f + phase * 6.28f), 0};
        // Applied from right to left: the gun is pulled back by half its length along z, so that
        // one reaching from 0 to its length turns about its middle, then enlarged by 1.5, turned,
        // and lifted to the hovering point. A length of 0.8 shifts it by 0.4, or 0.6 once
        // enlarged. The object's own rotation and scale play no part.
        const Mat4 frame = Mat4::trs(at, yawQ(t * kPickupTurn + phase * 360.f), {1.5f, 1.5f, 1.5f}) *
                           Mat4::trs({0, 0, -shape.length * 0.5f}, Quat{}, Vec3::one());
        addGun(shape, frame, out);
        if (p->isGunOnVideo) {
            // Locked behind a video: a golden glow round it and a ring of light under it.
            Solid halo = mesh(Solid::Mesh::Sphere, at, Quat{}, {0.75f, 0.75f, 0.75f}, kVideoGlow, 1.f);
            halo.color.a = kVideoGlow.a + 0.06f * std::sin(t * 4.f);
            halo.castsShadow = false;
            out.push_back(halo);
            Solid ring = mesh(Solid::Mesh::Cylinder, n.position() - Vec3{0, 0.1f, 0}, Quat{}, {1.6f, 0.03f, 1.6f}, {1.f, 0.85f, 0.3f, 0.5f}, 1.f);
            ring.castsShadow = false;
            out.push_back(ring);
        }
    }
}

void Things::addCars(const Engine& engine, std::vector<Solid>& out) {
    // Marks every count as stale; the loop marks afresh those of the cars it draws, and the rest
    // are erased at the end. Without this, counts of cars that are gone would stay, and a new
    // object at the same address would inherit one.
    for (auto& entry : wheels_) entry.second.seen = false;
    for (const VehicleController* car : engine.findAll<VehicleController>()) {
        const SceneObject& o = car->object();
        const BoxCollider* body = o.get<BoxCollider>();
        // A car skipped here also loses its wheel count, which starts afresh when the car returns.
        if (!body || !body->enabled()) continue;
        const Placement& n = o.node();
        const Vec3 size = body->size;
        const Vec3 pos = n.transformPoint(body->center);
        const Quat rot = n.rotation();
        // The wheels roll with the ground covered along the car's facing (the viewer's own count:
        // the game keeps none). The map is keyed by the object only to find the count again.
        Wheels& w = wheels_[&o];
        constexpr float kWheel = 0.36f;
        // Distance over radius is an angle in radians: 0.36 forward turns the wheel by 1 radian,
        // about 57.3 degrees, and reversing turns it back. The dot product leaves out sideways
        // sliding. A car seen for the first time has no last position, so nothing is added. fmod
        // keeps the number small, so float precision holds on long drives.
        if (w.known) w.roll = std::fmod(w.roll + dot(pos - w.last, n.forward()) / kWheel * kRad2Deg, 360.f);
        w.last = pos;
        w.seen = w.known = true;
        const Mat4 frame = Mat4::trs(pos, rot, Vec3::one());
        // Heights below count from the collider's bottom, -hy, whatever the box's height: the body
        // reaches from 0.31 to 0.93, the cabin from 0.92 to 1.34 and the roof from 1.34 to 1.42.
        const float hx = size.x * 0.5f, hy = size.y * 0.5f, hz = size.z * 0.5f;
        // Body, cabin with its windows all round, bumpers and lights.
        out.push_back(box(frame, {0, -hy + 0.62f, 0}, {size.x - 0.1f, 0.62f, size.z - 0.1f}, kCarPaint));
        out.push_back(box(frame, {0, -hy + 1.13f, -0.2f}, {size.x - 0.36f, 0.42f, size.z * 0.48f}, kCarGlass));
        out.push_back(box(frame, {0, -hy + 1.38f, -0.2f}, {size.x - 0.34f, 0.08f, size.z * 0.48f + 0.04f}, kCarPaint));
        for (float s : {-1.f, 1.f}) {
            out.push_back(box(frame, {0, -hy + 0.42f, s * (hz - 0.02f)}, {size.x, 0.2f, 0.14f}, kTrim));
            for (float side : {-1.f, 1.f}) {
                const Color c = s > 0 ? kHeadlight : kTaillight;
                out.push_back(box(frame, {side * (hx - 0.38f), -hy + 0.72f, s * (hz - 0.03f)}, {0.34f, 0.14f, 0.06f}, c, s > 0 ? 0.9f : 0.7f));
            }
        }
        // The wheels: the front pair (towards +z) turned by the steering.
        const float steer = car->steer * car->maxSteerAngle;
        const Quat lay = Quat::axisAngle(Vec3::forward(), 90.f);  // a cylinder's axis along the axle
        for (float fz : {-1.f, 1.f})
            for (float fx : {-1.f, 1.f}) {
                // The centre sits one wheel radius above the collider's bottom, so the tyre just
                // reaches down to it.
                const Vec3 hub{fx * (hx - 0.12f), -hy + kWheel, fz * (hz - 0.78f)};
                // Applied from right to left: the cylinder is laid along the axle, rolled about
                // it, steered if it is a front wheel, then turned with the car. Rolling after
                // steering would spin a turned wheel about the car's axis instead of its own.
                const Quat turn = rot * (fz > 0 ? yawQ(steer) : Quat{}) * Quat::axisAngle(Vec3::right(), w.roll) * lay;
                const Vec3 c = n.transformPoint(body->center + hub);
                out.push_back(mesh(Solid::Mesh::Cylinder, c, turn, {kWheel * 2.f, 0.26f, kWheel * 2.f}, kTyre));
                // A bar across the wheel, standing 0.01 out of the tyre on each face; a bare
                // cylinder would look the same at any roll.
                out.push_back(mesh(Solid::Mesh::Box, c, turn, {kWheel * 1.5f, 0.28f, 0.1f}, kHub));
            }
    }
    std::erase_if(wheels_, [](const auto& e) { return !e.second.seen; });
}

void Things::addGiftBoxes(const Engine& engine, std::vector<Solid>& out, std::vector<Line>& lines) {
    for (const AirDropGiftBox* g : engine.findAll<AirDropGiftBox>()) {
        const SceneObject& o = g->object();
        const BoxCollider* c = o.get<BoxCollider>();
        const Placement& n = o.node();
        const Vec3 size = c ? c->size : Vec3{0.8f, 0.8f, 0.8f};
        const Vec3 pos = c ? n.transformPoint(c->center) : n.position();
        const Mat4 frame = Mat4::trs(pos, n.rotation(), Vec3::one());
        out.push_back(box(frame, {}, size, kGift));
        // The ribbons stand 0.01 out from the faces they cross, so the surfaces do not share a
        // plane and flicker.
        out.push_back(box(frame, {}, {size.x + 0.02f, size.y + 0.02f, 0.14f}, kRibbon));
        out.push_back(box(frame, {}, {0.14f, size.y + 0.02f, size.z + 0.02f}, kRibbon));
        for (float s : {-1.f, 1.f}) {  // the bow's two loops
            const auto b = frame.apply(s * 0.12f, size.y * 0.5f + 0.08f, 0.f, 1.f);
            out.push_back(mesh(Solid::Mesh::Sphere, {b[0], b[1], b[2]}, n.rotation(), {0.13f, 0.08f, 0.09f}, kRibbon));
        }
        // Under a parachute while it falls: a canopy 2.6 m over it, cords to its top corners.
        const Body* body = o.get<Body>();
        // The box is already in the list, so this leaves out only the parachute, for a box with no
        // body or one not falling fast enough.
        if (!body || body->velocity().y > -kFalling) continue;
        const Vec3 canopy = pos + Vec3{0, 2.6f, 0};
        out.push_back(mesh(Solid::Mesh::Dome, canopy, Quat{}, {1.6f, 0.9f, 1.6f}, kCanopy));
        out.push_back(mesh(Solid::Mesh::Dome, canopy + Vec3{0, 0.62f, 0}, Quat{}, {0.6f, 0.3f, 0.6f}, kCanopyTop));
        for (int i = 0; i < 8; ++i) {
            const float a = float(i) * 45.f * kDeg2Rad;
            const Vec3 rim = canopy + Vec3{std::cos(a) * 1.58f, 0.02f, std::sin(a) * 1.58f};
            // The two low bits of i pick the corner, bit 0 the x side and bit 1 the z side. Both i
            // = 1 and i = 5 go to +x, -z, so each of the four top corners holds two cords.
            const auto corner = frame.apply((i & 1 ? 0.5f : -0.5f) * size.x, size.y * 0.5f, (i & 2 ? 0.5f : -0.5f) * size.z, 1.f);
            lines.push_back({rim, {corner[0], corner[1], corner[2]}, kCord});
        }
    }
}

void Things::addPortals(const Engine& engine, std::vector<Solid>& out) {
    const float t = float(engine.gameTime());
    for (const char* tag : {"landscape", "city", "forest"})
        for (const SceneObject* o : engine.findAllWithTag(tag)) {
            const BoxCollider* c = o->get<BoxCollider>();
            if (!c || !c->enabled() || !c->isTrigger) continue;
            const Placement& n = o->node();
            const Vec3 s{c->size.x * std::fabs(n.lossyScale().x), c->size.y * std::fabs(n.lossyScale().y), c->size.z};
            // The middle of the opening's lower edge, so heights in the frame run from 0 up to h.
            // With h = 3 the posts reach from 0 to 3.2 and the lintel from 3.09 to 3.31.
            const Vec3 base = n.transformPoint(c->center) - n.up() * (s.y * 0.5f);
            const Mat4 frame = Mat4::trs(base, n.rotation(), Vec3::one());
            const Color glow = portalColour(*o);
            const float w = s.x * 0.5f, h = s.y;
            // The frame: two posts and a lintel, shining in the colour of the world beyond.
            for (float side : {-1.f, 1.f}) out.push_back(box(frame, {side * (w + 0.1f), h * 0.5f + 0.1f, 0}, {0.22f, h + 0.2f, 0.3f}, glow, 0.9f));
            out.push_back(box(frame, {0, h + 0.2f, 0}, {s.x + 0.42f, 0.22f, 0.3f}, glow, 0.9f));
            // Inside it a shimmering sheet, and a brighter heart that breathes.
            Solid sheet = box(frame, {0, h * 0.5f + 0.05f, 0}, {s.x, h + 0.05f, 0.04f}, {glow.r, glow.g, glow.b, 0.42f}, 0.8f);
            sheet.castsShadow = false;
            out.push_back(sheet);
            // Runs from 0.5 to 1, so the heart at its largest fills 0.6 of the width and 0.7 of
            // the height.
            const float breathe = 0.75f + 0.25f * std::sin(t * 3.f);
            Solid heart = box(frame, {0, h * 0.5f, 0.03f}, {s.x * 0.6f * breathe, h * 0.7f * breathe, 0.02f},
                              {std::min(glow.r + 0.3f, 1.f), std::min(glow.g + 0.3f, 1.f), std::min(glow.b + 0.3f, 1.f), 0.5f}, 1.f);
            heart.castsShadow = false;
            out.push_back(heart);
        }
}

void Things::addZones(const Engine& engine, std::vector<Solid>& out) {
    const float t = float(engine.gameTime());
    for (const ImmortalArea* z : engine.findAll<ImmortalArea>()) {
        if (!z->enabled()) continue;
        const SceneObject& o = z->object();
        const BoxCollider* c = o.get<BoxCollider>();
        const Placement& n = o.node();
        const Vec3 size = c ? c->size : Vec3{3, 3, 3};
        // Half the longer side with 15 percent added: the fallback of 3 by 3 gives 1.5 * 1.15 =
        // 1.725.
        const float r = std::max(size.x, size.z) * 0.5f * 1.15f;
        // A golden dome over the ground the zone guards, a ring of light round its foot.
        Solid dome = mesh(Solid::Mesh::Dome, n.position(), Quat{}, {r, r * 0.85f, r}, kZone, 0.6f);
        dome.color.a = kZone.a + 0.06f * std::sin(t * 3.f);
        dome.castsShadow = false;
        out.push_back(dome);
        // The unit cylinder is 1 wide and the unit dome 2, hence r * 2 here for the same radius.
        // The ring's underside lies 0.005 above the object's position.
        Solid ring = mesh(Solid::Mesh::Cylinder, n.position() + Vec3{0, 0.03f, 0}, Quat{}, {r * 2.f, 0.05f, r * 2.f}, {1.f, 0.85f, 0.3f, 0.4f}, 1.f);
        ring.castsShadow = false;
        out.push_back(ring);
    }
}

}  // namespace vm::viewer
