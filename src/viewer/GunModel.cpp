/*
 * Decides from a weapon's own numbers and components what kind of gun it should look like, and
 * builds that gun out of stretched boxes. A GunShape from gunShapeOf goes to addGun with a frame;
 * addGun appends the parts and returns the muzzle in the gun's own frame, so the caller must carry
 * it into the world before handing it to addMuzzleFlash. In that frame the grip is near the
 * origin, z runs along the barrel and y is up. Nothing is kept between calls.
 */
#include "viewer/GunModel.h"

#include <algorithm>
#include <cmath>

#include "platform/kit/ArrowProjectile.h"
#include "platform/kit/Grenade.h"
#include "platform/kit/WeaponUnit.h"
#include "platform/kit/npc/NpcGun.h"
#include "platform/core/SceneObject.h"
#include "tools/DragObjects.h"
#include "tools/ObjectPickAble.h"
#include "tools/GameWeaponUnit.h"

namespace vm::viewer {

namespace {

constexpr Color kSteel{0.16f, 0.17f, 0.19f, 1.f};
constexpr Color kDarkSteel{0.09f, 0.09f, 0.10f, 1.f};
constexpr Color kWood{0.42f, 0.27f, 0.14f, 1.f};
constexpr Color kOlive{0.25f, 0.30f, 0.16f, 1.f};
constexpr Color kBlade{0.78f, 0.80f, 0.84f, 1.f};
constexpr Color kFlashCore{1.f, 0.97f, 0.75f, 1.f};
constexpr Color kFlashOuter{1.f, 0.62f, 0.15f, 0.85f};

/// A box at `center` of `size` in the gun's frame.
void part(std::vector<Solid>& out, const Mat4& frame, Vec3 center, Vec3 size, Color c, float emissive = 0.f) {
    Solid s;
    // The gun's frame is applied last, so its turn and scale act on the part's offset and size
    // alike and the parts stay together at any scale.
    s.model = frame * Mat4::trs(center, Quat{}, size);
    s.color = c;
    s.emissive = emissive;
    out.push_back(s);
}

/// The accent of a tool gun, by what it does.
Color toolAccent(const WeaponUnit& unit) {
    // The component is asked first, so a unit that carries it gets the laser's colour whatever its
    // flags say.
    if (unit.object().get<DragObjects>()) return {1.f, 0.25f, 0.35f, 1.f};  // the grab laser
    // A unit of another class gives null here and falls through to the last colour.
    if (const auto* g = dynamic_cast<const GameWeaponUnit*>(&unit)) {
        if (g->isReviveWeapon) return {0.35f, 1.f, 0.45f, 1.f};
        if (g->isImmortalWeapon) return {1.f, 0.85f, 0.25f, 1.f};
        if (g->isInjectorWeapon) {
            // The injector's three modes: grow, shrink, heal (weapon numbers 16, 17 and 18).
            if (unit.weaponNumber == 17) return {0.70f, 0.40f, 1.f, 1.f};
            if (unit.weaponNumber == 18) return {1.f, 0.45f, 0.75f, 1.f};
            // Number 16 ends up here, and so does any number other than 17 and 18.
            return {1.f, 0.55f, 0.15f, 1.f};
        }
    }
    return {0.30f, 0.90f, 1.f, 1.f};  // the spawn gun
}

}  // namespace

// Stretches a box between a and b. The matrix columns are its three axes times width, depth and
// length, and the midpoint is its position, so a unit box centred on the origin ends exactly at a
// and b. `side` says which way the width faces.
Solid bone(Vec3 a, Vec3 b, float width, float depth, Color color, Vec3 side) {
    Vec3 z = b - a;
    const float len = z.length();
    // Ends that coincide have no direction; up stands in, which avoids dividing by zero.
    z = len > 1e-6f ? z / len : Vec3::up();
    // Takes out the part of `side` that runs along the bone, leaving a right angle, so callers may
    // pass a rough side.
    Vec3 x = side - z * dot(side, z);
    // Nothing is left when `side` is parallel to the bone. Up then serves instead, or forward when
    // the bone is itself nearly upright, since the cross product with up would vanish.
    if (x.sqrLength() < 1e-8f) x = std::fabs(z.y) < 0.9f ? cross(Vec3::up(), z) : cross(Vec3::forward(), z);
    x = x.normalized();
    const Vec3 y = cross(z, x);  // keeps the frame's turn, so the faces seen stay the faces drawn
    const Vec3 mid = (a + b) * 0.5f;
    Solid s;
    Mat4& m = s.model;
    m.at(0, 0) = x.x * width, m.at(1, 0) = x.y * width, m.at(2, 0) = x.z * width;
    m.at(0, 1) = y.x * depth, m.at(1, 1) = y.y * depth, m.at(2, 1) = y.z * depth;
    m.at(0, 2) = z.x * len, m.at(1, 2) = z.y * len, m.at(2, 2) = z.z * len;
    m.at(0, 3) = mid.x, m.at(1, 3) = mid.y, m.at(2, 3) = mid.z;
    s.color = color;
    return s;
}

// The first test that fits wins, so their order carries meaning. What a unit fires or does comes
// before its numbers, and range comes before clip size: a weapon with 5 rounds and a range of 300
// is a sniper, not a revolver.
GunShape gunShapeOf(const WeaponUnit& unit) {
    GunShape g;
    using K = GunShape::Kind;
    // Null for a unit that is not of the game's own class, as the projectile is for a unit without
    // one; both are tested before use.
    const auto* game = dynamic_cast<const GameWeaponUnit*>(&unit);
    const SceneObject* projectile = unit.projectile.get();
    // Clips of 16 to 59 rounds get as far as the fire rate, and what remains is a rifle whose
    // length grows with damage: 20 gives 0.5 + 0.16 = 0.66, held between 0.55 and 0.85.
    if (unit.isMelee()) g.kind = K::Knife, g.length = 0.25f;
    else if (projectile && projectile->get<Grenade>()) g.kind = K::Grenade, g.length = 0.05f;
    else if (projectile && projectile->get<ArrowProjectile>()) g.kind = K::Crossbow, g.length = 0.55f;
    else if ((game && game->isSpecialWeapon()) || unit.object().get<DragObjects>()) g.kind = K::Tool, g.length = 0.45f, g.accent = toolAccent(unit);
    else if (unit.projectileCount > 1) g.kind = K::Shotgun, g.length = 0.75f;
    else if (unit.range >= 300.f) g.kind = K::Sniper, g.length = 0.95f;
    else if (unit.bulletsPerClip >= 60) g.kind = K::Lmg, g.length = 0.8f;
    else if (unit.bulletsPerClip <= 6) g.kind = K::Revolver, g.length = 0.24f;
    else if (unit.bulletsPerClip <= 15) g.kind = K::Pistol, g.length = 0.18f;
    else if (unit.fireRate <= 0.08f) g.kind = K::Smg, g.length = 0.42f;
    else g.kind = K::Rifle, g.length = std::clamp(0.5f + unit.damage * 0.008f, 0.55f, 0.85f);
    return g;
}

GunShape gunShapeOf(const NpcGun& gun) {
    GunShape g;
    // With a reach under 5 the character is shown without a gun, as addGun adds no parts for None.
    if (gun.range < 5.f) g.kind = GunShape::Kind::None;
    else if (gun.fireRate <= 0.2f) g.kind = GunShape::Kind::Smg, g.length = 0.45f;
    else g.kind = GunShape::Kind::Rifle, g.length = 0.7f;
    return g;
}

// Grips keep a fixed size while the parts along the barrel scale with the length, so a short gun
// and a long one fit the same hand.
Vec3 addGun(const GunShape& shape, const Mat4& f, std::vector<Solid>& out) {
    using K = GunShape::Kind;
    const float L = shape.length;
    switch (shape.kind) {
        case K::None: return {};
        case K::Pistol:
        case K::Revolver: {
            const bool revolver = shape.kind == K::Revolver;
            part(out, f, {0, -0.045f, -0.01f}, {0.032f, 0.10f, 0.045f}, revolver ? kWood : kDarkSteel);
            part(out, f, {0, 0.03f, L * 0.45f}, {0.03f, 0.04f, L}, kSteel);
            if (revolver) part(out, f, {0, 0.03f, 0.03f}, {0.045f, 0.05f, 0.05f}, kDarkSteel);
            // The barrel is L long and centred at 0.45 L, so its front end is at 0.95 L.
            return {0, 0.03f, L * 0.95f};
        }
        case K::Smg:
        case K::Rifle:
        case K::Lmg:
        case K::Sniper:
        case K::Shotgun: {
            const bool wood = shape.kind == K::Shotgun;
            const float body = shape.kind == K::Lmg ? 0.075f : 0.06f;
            part(out, f, {0, -0.05f, 0.f}, {0.03f, 0.09f, 0.04f}, kDarkSteel);                     // grip
            // Reaches to 0.47 L, while the barrel starts at 0.445 L, so the two overlap and no gap
            // opens at any length.
            part(out, f, {0, 0.02f, L * 0.22f}, {body * 0.8f, body * 1.3f, L * 0.5f}, kSteel);      // receiver
            part(out, f, {0, 0.035f, L * 0.72f}, {0.022f, 0.022f, L * 0.55f}, kDarkSteel);          // barrel
            if (shape.kind != K::Smg)
                part(out, f, {0, 0.0f, -0.15f}, {0.04f, 0.085f, 0.22f}, wood ? kWood : kDarkSteel);  // stock
            if (shape.kind == K::Shotgun) part(out, f, {0, 0.005f, L * 0.55f}, {0.04f, 0.04f, 0.14f}, kWood);  // pump
            else if (shape.kind == K::Lmg) part(out, f, {0.03f, -0.05f, L * 0.2f}, {0.09f, 0.10f, 0.10f}, kOlive);  // box magazine
            else part(out, f, {0, -0.07f, L * 0.25f}, {0.03f, shape.kind == K::Smg ? 0.16f : 0.12f, 0.05f}, kDarkSteel);  // magazine
            if (shape.kind == K::Sniper) part(out, f, {0, 0.10f, L * 0.25f}, {0.045f, 0.045f, 0.28f}, kDarkSteel);  // scope
            return {0, 0.035f, L};
        }
        case K::Crossbow: {
            part(out, f, {0, -0.01f, L * 0.3f}, {0.04f, 0.05f, L * 0.8f}, kWood);
            part(out, f, {0, 0.02f, L * 0.75f}, {0.62f, 0.03f, 0.04f}, kDarkSteel);  // limbs
            part(out, f, {0, 0.025f, L * 0.55f}, {0.5f, 0.008f, 0.008f}, kBlade);    // string
            part(out, f, {0, 0.045f, L * 0.6f}, {0.012f, 0.012f, L * 0.7f}, kOlive);  // bolt
            return {0, 0.045f, L};
        }
        case K::Grenade: {
            part(out, f, {0, 0.02f, 0.03f}, {0.07f, 0.09f, 0.07f}, kOlive);
            part(out, f, {0, 0.075f, 0.03f}, {0.03f, 0.025f, 0.03f}, kSteel);
            // The shape's length plays no part here; the point returned is the middle of the body.
            return {0, 0.02f, 0.03f};
        }
        case K::Knife: {
            part(out, f, {0, -0.03f, 0.f}, {0.03f, 0.10f, 0.035f}, kDarkSteel);
            part(out, f, {0, 0.02f, 0.f}, {0.05f, 0.012f, 0.04f}, kSteel);  // guard
            // The blade stands up along y instead of forward along z, so the point returned below
            // is above the hand, not in front of it.
            part(out, f, {0, 0.025f + L * 0.45f, 0.f}, {0.008f, L * 0.9f, 0.035f}, kBlade, 0.25f);
            return {0, 0.025f + L, 0.f};
        }
        case K::Tool: {
            const Color body{0.30f, 0.32f, 0.36f, 1.f};
            part(out, f, {0, -0.05f, 0.f}, {0.035f, 0.10f, 0.045f}, kDarkSteel);
            part(out, f, {0, 0.03f, L * 0.3f}, {0.08f, 0.08f, L * 0.7f}, body);
            // Slightly wider than the body, 0.085 against 0.08, so the band stands out at the
            // sides and does not share a surface with it.
            part(out, f, {0, 0.03f, L * 0.3f}, {0.085f, 0.02f, L * 0.5f}, shape.accent, 1.f);  // glowing band
            part(out, f, {0, 0.03f, L * 0.85f}, {0.04f, 0.04f, L * 0.3f}, kSteel);
            part(out, f, {0, 0.03f, L * 1.f}, {0.05f, 0.05f, 0.02f}, shape.accent, 1.f);      // glowing tip
            return {0, 0.03f, L * 1.01f};
        }
    }
    return {};
}

void addMuzzleFlash(Vec3 muzzle, Vec3 direction, float age, float size, std::vector<Solid>& out, bool coarse) {
    // Callers can pass the time since the last shot as it is; anything outside the flash's life,
    // negative ages included, adds nothing.
    if (age < 0.f || age >= kMuzzleFlashSeconds) return;
    const Vec3 d = direction.sqrLength() > 1e-8f ? direction.normalized() : Vec3::forward();
    // Brightest at the shot, shrinking as it goes; a star of two crossed blades and a hot core.
    const float k = 1.f - age / kMuzzleFlashSeconds;
    // The length shrinks to 60% and the width to 2 cm. Halfway through, at size 1, the flash is
    // 0.224 long and 0.08 wide.
    const float len = 0.28f * size * (0.6f + 0.4f * k), w = 0.12f * size * k + 0.02f;
    // Near the vertical, up gives no usable side, so right is taken; it need not be square to d,
    // since bone straightens it.
    const Vec3 side = std::fabs(d.y) < 0.9f ? cross(Vec3::up(), d).normalized() : Vec3::right();
    const Vec3 up = cross(d, side);
    // Both blades run the same way, with their broad faces turned a quarter from each other, so
    // one shows from any side.
    Solid a = bone(muzzle, muzzle + d * len, w, w * 0.3f, kFlashOuter, side);
    Solid b = bone(muzzle, muzzle + d * len, w, w * 0.3f, kFlashOuter, up);
    Solid c = bone(muzzle - d * 0.02f * size, muzzle + d * len * 0.45f, w * 0.55f, w * 0.55f, kFlashCore, side);
    // The core comes first because the coarse flash stops after one solid.
    for (Solid* s : {&c, &a, &b}) {
        s->emissive = 1.f;
        s->castsShadow = false;
        out.push_back(*s);
        if (coarse) break;  // the hot core alone
    }
}

}  // namespace vm::viewer
