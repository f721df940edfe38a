/*
 * Turns the game's state into solids for one frame: the gun in the player's hand, then tracers,
 * strikes and blasts, then the grenades, arrows, marks and beams of the scene. No effect is moved
 * along from frame to frame; its place, size and colour are worked out afresh from its age in game
 * time or from its object's node. The steps share the eye's position, the held gun's muzzle and
 * whether that gun was drawn, which addHeldGun leaves behind for addShots, so the gun has to come
 * first.
 */
#include "viewer/Effects.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Camera.h"
#include "platform/core/SceneObject.h"
#include "platform/kit/ArrowProjectile.h"
#include "platform/kit/BeamLine.h"
#include "platform/kit/DecalFader.h"
#include "platform/kit/Grenade.h"
#include "platform/kit/KitJournal.h"
#include "platform/kit/WeaponInventory.h"
#include "platform/kit/WeaponUnit.h"
#include "tools/DragObjects.h"
#include "tools/ObjectPickAble.h"
#include "viewer/GunModel.h"

namespace vm::viewer {

namespace {

constexpr Color kTracer{1.f, 0.90f, 0.45f, 1.f};
constexpr Color kSpark{1.f, 0.78f, 0.30f, 1.f};
constexpr Color kBlood{0.55f, 0.05f, 0.05f, 1.f};
constexpr Color kSpawnBeam{0.30f, 0.95f, 1.f, 1.f};
constexpr Color kGrabLaser{1.f, 0.25f, 0.40f, 1.f};
// At this speed a streak gets about 46 metres out in the 0.15 seconds it is shown, so the far part
// of a longer shot has no tracer.
constexpr float kTracerSpeed = 300.f;  // metres per second
constexpr float kTracerLength = 4.f;

/// A number in [0, 1) that stays the same for the same inputs (sparks scatter the same way every
/// frame of their short life).
float hash01(Vec3 p, int i) {
    // Coordinates are cut to steps of about a centimetre before mixing, so the same strike gives
    // the same numbers each frame. The products wrap round, which unsigned arithmetic allows.
    uint32_t h = uint32_t(int32_t(p.x * 97.f)) * 73856093u ^ uint32_t(int32_t(p.y * 97.f)) * 19349663u ^
                 uint32_t(int32_t(p.z * 97.f)) * 83492791u ^ uint32_t(i) * 2654435761u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    // The low 24 bits over 2^24 fit a float exactly, so the result stays below 1 and is not
    // rounded up to it.
    return float(h & 0xffffff) / float(0x1000000);
}

Solid glowing(Solid s, float emissive = 1.f) {
    s.emissive = emissive;
    s.castsShadow = false;
    return s;
}

void sphereAt(std::vector<Solid>& out, Vec3 at, float r, Color c, float emissive) {
    Solid s;
    s.mesh = Solid::Mesh::Sphere;
    s.model = Mat4::trs(at, Quat{}, Vec3{r, r, r});
    s.color = c;
    s.emissive = emissive;
    s.castsShadow = false;
    out.push_back(s);
}

}  // namespace

bool Effects::drawsItself(const SceneObject& o) {
    return o.getInParent<Grenade>(true) || o.getInParent<ArrowProjectile>(true);
}

// Clears heldShown_ before anything else, because addHeldGun can return early and the muzzle of an
// earlier frame must not be taken for this one's. Without a camera eye_ is the origin, which does
// no harm: addShots looks at it only when the gun was drawn.
void Effects::gather(const Engine& engine, const Camera* camera, bool firstPerson, std::vector<Solid>& out) {
    heldShown_ = false;
    eye_ = camera ? camera->object().node().position() : Vec3{};
    if (camera && firstPerson) addHeldGun(engine, *camera, out);
    addShots(engine, out);
    addThings(engine, out);
}

void Effects::addHeldGun(const Engine& engine, const Camera& camera, std::vector<Solid>& out) {
    const WeaponInventory* inv = engine.findFirst<WeaponInventory>();
    const WeaponUnit* unit = inv ? inv->currentUnit() : nullptr;
    // Leaving here keeps heldShown_ false, so the player's tracers start where the journal says
    // the shot did.
    if (!unit || !unit->object().activeInHierarchy() || inv->switching) return;
    const GunShape shape = gunShapeOf(*unit);
    const float now = float(engine.gameTime());
    const float since = now - unit->lastFireTime;
    // Falls in a straight line from 1 at the shot to 0 after 0.12 seconds: 0.03 seconds after it
    // the kick is 0.75. A last shot that lies in the future gives none.
    const float kick = since >= 0.f && since < 0.12f ? 1.f - since / 0.12f : 0.f;
    const float reload = unit->reloading ? 1.f : 0.f;
    // In the lower right of the view, the muzzle where the weapon's own muzzle point is, kicked
    // back and up by a shot, lowered while reloading.
    const Placement& view = camera.object().node();
    const Vec3 muzzlePoint{0.15f, -0.15f, 0.6f};
    // Drawn at a little over half size so that it sits in the corner of the view, not across it.
    constexpr float kSize = 0.42f;
    // Works back from the muzzle to the grip: a rifle 0.7 long takes 0.7 * 0.42 = 0.294 off the
    // depth of 0.6, so its grip sits 0.306 in front of the eye. Lengths below 0.18 count as 0.18,
    // which keeps a grenade from being held out at the muzzle point.
    const Vec3 grip = muzzlePoint - Vec3{0.f, 0.03f * kSize, std::max(0.18f, shape.length) * kSize} - Vec3{0, 0.05f * reload, 0.03f * kick};
    const Quat tilt = Quat::axisAngle(Vec3::right(), -5.f * kick + 25.f * reload) * Quat::axisAngle(Vec3::up(), -3.f);
    // The camera gives its position and turn but a scale of one, so a scale on its node cannot
    // stretch the gun.
    const Mat4 frame = Mat4::trs(view.position(), view.rotation(), Vec3::one()) * Mat4::trs(grip, tilt, Vec3{kSize, kSize, kSize});
    // Marks where the gun's solids begin, since `out` may already hold others whose shadows must
    // stay as they are.
    const size_t from = out.size();
    const Vec3 muzzle = addGun(shape, frame, out);
    // The hands: the player's gloves on the grip and under the barrel.
    const Color glove{0.20f, 0.18f, 0.16f, 1.f}, sleeve = {0.12f, 0.42f, 0.85f, 1.f};
    auto local = [&](Vec3 p) {
        const auto v = frame.apply(p.x, p.y, p.z, 1.f);
        return Vec3{v[0], v[1], v[2]};
    };
    // bone gets its ends in world space here, so the side has to be a world direction too. The
    // ends shrink with kSize through `local`; the widths are passed as they are and do not.
    const Vec3 side = view.rotation() * Vec3::right();
    out.push_back(bone(local({0.f, -0.06f, -0.03f}), local({0.f, -0.06f, 0.05f}), 0.06f, 0.07f, glove, side));
    out.push_back(bone(local({0.03f, -0.1f, -0.05f}), local({0.09f, -0.25f, -0.35f}), 0.07f, 0.07f, sleeve, side));
    // Weapons longer than 0.3 get a second hand, 60% of the way along but at most 0.4 from the
    // grip: a length of 0.55 puts it at 0.33, one of 0.95 at 0.4.
    if (shape.length > 0.3f) {
        const float z = std::min(shape.length * 0.6f, 0.4f);
        out.push_back(bone(local({0.f, -0.03f, z - 0.04f}), local({0.f, -0.03f, z + 0.04f}), 0.065f, 0.06f, glove, side));
        out.push_back(bone(local({-0.02f, -0.06f, z - 0.05f}), local({-0.22f, -0.25f, z - 0.35f}), 0.07f, 0.07f, sleeve, side));
    }
    for (size_t i = from; i < out.size(); ++i) out[i].castsShadow = false;
    // addGun answers in the gun's frame; the flash and the tracers need the point in the world.
    const auto m = frame.apply(muzzle.x, muzzle.y, muzzle.z, 1.f);
    heldMuzzle_ = {m[0], m[1], m[2]};
    heldShown_ = true;
    if (shape.kind != GunShape::Kind::Knife && shape.kind != GunShape::Kind::Grenade && shape.kind != GunShape::Kind::Tool)
        addMuzzleFlash(heldMuzzle_, view.forward(), since, 0.6f, out);
}

void Effects::addShots(const Engine& engine, std::vector<Solid>& out) {
    const KitJournal* journal = KitJournal::of(engine);
    if (!journal) return;
    const double now = engine.gameTime();
    const int scene = engine.activeScene().handle();
    const auto& impacts = journal->impacts();
    // Tracers: a short streak running from the muzzle to where the shot struck (or out to its reach).
    const auto& shots = journal->shots();
    // Walks back from the newest shot and stops at the first that is too old, which relies on the
    // journal being in order of time. Shots of another scene are stepped over, not stopped at.
    for (auto it = shots.rbegin(); it != shots.rend() && it->time + kTracerSeconds >= now; ++it) {
        if (it->scene != scene) continue;
        Vec3 from = it->from, to = it->to;
        // Finds the strike that belongs to this shot: same time, start within 5 cm, and direction
        // within about 2.5 degrees. The direction tells apart pellets that leave one muzzle at the
        // same moment. Without a match the streak runs to the shot's own end. This has to use the
        // journal's start, before the gun's muzzle replaces it below.
        for (auto im = impacts.rbegin(); im != impacts.rend() && im->time >= it->time - 1e-9; ++im)
            if (im->time <= it->time + 1e-9 && distance(im->from, from) < 0.05f &&
                dot((im->point - from).normalized(), (to - from).normalized()) > 0.999f) {
                to = im->point;
                break;
            }
        // The player's shots leave from the eye; show them from the gun in his hand.
        if (it->faction == KitJournal::kPlayer && heldShown_ && distance(from, eye_) < 0.05f) from = heldMuzzle_;
        // Measured after the start may have moved to the gun, so the streak still ends at the
        // strike. Under half a metre there is no room for one.
        const Vec3 d = to - from;
        const float len = d.length();
        if (len < 0.5f) continue;
        const Vec3 dir = d / len;
        const float age = float(now - it->time);
        // The head starts 1.5 metres out, so the streak shows in the very frame of the shot. After
        // 0.05 seconds it is at 16.5 and the tail at 12.5, if the shot goes that far.
        const float head = std::min(len, kTracerSpeed * age + 1.5f);
        const float tail = std::max(0.f, head - kTracerLength);
        if (tail >= len) continue;
        out.push_back(glowing(bone(from + dir * tail, from + dir * head, 0.035f, 0.035f, kTracer)));
    }
    // Where the shots struck: sparks off walls and the ground, a red spray off flesh.
    for (auto im = impacts.rbegin(); im != impacts.rend() && im->time + kSparkSeconds >= now; ++im) {
        if (im->scene != scene) continue;
        // k runs from 1 down to 0 over the spark's life and shrinks both its length and its
        // thickness.
        const float age = float(now - im->time), k = 1.f - age / kSparkSeconds;
        const Vec3 n = im->normal.sqrLength() > 1e-6f ? im->normal.normalized() : Vec3::up();
        for (int i = 0; i < 6; ++i) {
            // The offsets 0, 7 and 13 keep the three axes on separate numbers for all six sparks;
            // closer ones would make sparks share a component.
            const Vec3 r{hash01(im->point, i) - 0.5f, hash01(im->point, i + 7) - 0.5f, hash01(im->point, i + 13) - 0.5f};
            const Vec3 v = (n * 1.2f + r * 1.6f) * (im->flesh ? 1.5f : 3.5f);
            // Position comes straight from the age, start speed plus fall under gravity (half of
            // 9.8 times age squared), so no spark has to be stored. After 0.2 seconds the fall is
            // about 0.2 metres.
            const Vec3 p = im->point + v * age + Vec3{0, -4.9f * age * age, 0};
            // The 0.1 mm added upwards leaves the spark some length when k reaches 0.
            Solid s = bone(p, p + v.normalized() * (im->flesh ? 0.05f : 0.12f) * k + Vec3{0, 1e-4f, 0}, 0.025f * k + 0.01f, 0.025f * k + 0.01f,
                           im->flesh ? kBlood : kSpark);
            out.push_back(glowing(s, im->flesh ? 0.2f : 1.f));
        }
        if (!im->flesh && age < 0.06f) sphereAt(out, im->point + n * 0.03f, 0.09f, Color{1.f, 0.95f, 0.7f, 0.9f}, 1.f);
    }
    // Grenades going off: a fireball that swells and fades, smoke that rises, and flying embers.
    for (auto b = journal->blasts().rbegin(); b != journal->blasts().rend() && b->time + kBlastSeconds >= now; ++b) {
        if (b->scene != scene) continue;
        const float age = float(now - b->time), t = age / kBlastSeconds;
        // The drawn size follows the blast's radius but never goes below 1: a radius of 5 gives
        // 2.25, a radius of 2 gives 1.
        const float R = std::max(1.f, b->radius * 0.45f);
        const float grow = std::min(1.f, age / 0.18f);
        // Swells from 35% to full size in 0.18 seconds. Its opacity reaches zero at about 0.7
        // seconds, so the smoke, which fades over the whole 0.9, outlasts it.
        sphereAt(out, b->position + Vec3{0, 0.3f * R * grow, 0}, R * (0.35f + 0.65f * grow), Color{1.f, 0.55f + 0.3f * (1.f - t), 0.15f, std::max(0.f, 0.95f - t * 1.2f)}, 1.f);
        if (age < 0.12f) sphereAt(out, b->position + Vec3{0, 0.2f * R, 0}, R * 0.5f, Color{1.f, 0.97f, 0.85f, 1.f}, 1.f);
        for (int i = 0; i < 3; ++i) {
            const Vec3 drift{(hash01(b->position, i) - 0.5f) * R, R * (0.4f + 1.2f * t), (hash01(b->position, i + 5) - 0.5f) * R};
            sphereAt(out, b->position + drift, R * (0.4f + 0.5f * t), Color{0.25f, 0.24f, 0.23f, std::max(0.f, 0.55f * (1.f - t))}, 0.f);
        }
        for (int i = 0; i < 10; ++i) {
            // The upward part lies between 0.2 and 1, so embers start upwards and gravity bends
            // them down later.
            const Vec3 r{hash01(b->position, i + 20) - 0.5f, hash01(b->position, i + 40) * 0.8f + 0.2f, hash01(b->position, i + 60) - 0.5f};
            const Vec3 v = r.normalized() * (R * 6.f);
            const Vec3 p = b->position + v * age + Vec3{0, -4.9f * age * age, 0};
            if (t < 0.7f) out.push_back(glowing(bone(p, p + v.normalized() * 0.3f, 0.05f, 0.05f, kSpark)));
        }
    }
}

void Effects::addThings(const Engine& engine, std::vector<Solid>& out) {
    const float now = float(engine.gameTime());
    // Grenades: an olive body, a lever and a red light blinking faster as the fuse runs down.
    for (const Grenade* g : engine.findAll<Grenade>()) {
        // Once it has gone off, addShots draws its blast from the journal.
        if (g->exploded) continue;
        const Placement& n = g->object().node();
        const Mat4 m = Mat4::trs(n.position(), n.rotation(), Vec3::one());
        auto at = [&](Vec3 p) {
            const auto v = m.apply(p.x, p.y, p.z, 1.f);
            return Vec3{v[0], v[1], v[2]};
        };
        out.push_back(bone(at({0, -0.07f, 0}), at({0, 0.06f, 0}), 0.11f, 0.11f, {0.25f, 0.30f, 0.16f, 1.f}));
        out.push_back(bone(at({0, 0.06f, 0}), at({0, 0.1f, 0}), 0.05f, 0.05f, {0.45f, 0.45f, 0.47f, 1.f}));
        if (std::fmod(now * 6.f, 1.f) < 0.5f) out.push_back(glowing(bone(at({0, 0.1f, 0}), at({0, 0.12f, 0}), 0.03f, 0.03f, {1.f, 0.1f, 0.1f, 1.f})));
    }
    // Arrows: a shaft along their heading, a steel head and fletching.
    for (const ArrowProjectile* a : engine.findAll<ArrowProjectile>()) {
        const Placement& n = a->object().node();
        const Vec3 f = n.forward(), p = n.position(), side = n.right();
        // The node's right is passed as the side so that the flat fletching, 7 cm by 6 mm, rolls
        // with the arrow.
        out.push_back(bone(p - f * 0.35f, p + f * 0.3f, 0.02f, 0.02f, {0.55f, 0.40f, 0.22f, 1.f}, side));
        out.push_back(bone(p + f * 0.3f, p + f * 0.37f, 0.035f, 0.035f, {0.75f, 0.76f, 0.8f, 1.f}, side));
        out.push_back(bone(p - f * 0.35f, p - f * 0.22f, 0.07f, 0.006f, {0.9f, 0.2f, 0.15f, 1.f}, side));
    }
    // The marks shots leave: dark scorched squares on the surface, fading as their faders say.
    for (const DecalFader* d : engine.findAll<DecalFader>()) {
        if (d->alpha <= 0.f) continue;
        const Placement& n = d->object().node();
        Solid s;
        // Thin along the node's z axis, so the mark lies flat where that axis points out of the
        // surface.
        s.model = Mat4::trs(n.position(), n.rotation(), Vec3{0.12f, 0.12f, 0.006f});
        s.color = {0.07f, 0.06f, 0.05f, std::min(0.92f, d->alpha * 0.92f)};
        s.castsShadow = false;
        out.push_back(s);
    }
    // Beams: the spawn gun's and the grab laser, a hot core in a see-through glow, pulsing.
    const SceneObject* laser = nullptr;
    // Looked up before the beams, because the colour of a beam depends on whether it hangs on this
    // object. With no laser found, every beam takes the spawn gun's colour.
    for (const DragObjects* d : engine.findAll<DragObjects>())
        if (d->laser()) laser = d->laser();
    for (const BeamLine* beam : engine.findAll<BeamLine>()) {
        if (!beam->enabled() || beam->pointCount() < 2) continue;
        const bool grab = laser && (&beam->object() == laser || beam->object().node().isChildOf(laser->node()));
        const Color c = grab ? kGrabLaser : kSpawnBeam;
        // Swings by a quarter either way, about six times a second: a width of 0.04 runs between
        // 0.03 and 0.05.
        const float w = std::max(0.02f, beam->width) * (1.f + 0.25f * std::sin(now * 40.f));
        for (size_t i = 1; i < beam->pointCount(); ++i) {
            const Vec3 a = beam->position(i - 1), b = beam->position(i);
            if (distance(a, b) < 1e-3f) continue;
            out.push_back(glowing(bone(a, b, w * 0.45f, w * 0.45f, Color{1.f, 1.f, 1.f, 1.f})));
            out.push_back(glowing(bone(a, b, w * 1.6f, w * 1.6f, Color{c.r, c.g, c.b, 0.45f})));
        }
        // Taking one from the count is sound because beams with fewer than two points were skipped
        // above.
        sphereAt(out, beam->position(beam->pointCount() - 1), w * 2.5f, Color{c.r, c.g, c.b, 0.6f}, 1.f);
    }
}

}  // namespace vm::viewer
