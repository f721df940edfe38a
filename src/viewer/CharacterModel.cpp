/*
 * Builds posed soldiers, mutants and animals out of simple solids appended to a caller's list.
 * addCharacter() sends the look to addBiped() or addAnimal(), which lay out parts in a standing
 * frame with the feet at the origin and +z forward, with sizes in proportion to the height. A
 * Figure carries each part into the world and adds frost and the hit flash. In a biped the legs
 * decide the hip height, the hips carry the torso, and the torso carries head and arms, so the
 * steps depend on their order. addCharacter() also relies on the order of the first parts when it
 * thins out shadows.
 */
#include "viewer/CharacterModel.h"

#include <algorithm>
#include <cmath>

namespace vm::viewer {

namespace {

constexpr Color kBoots{0.13f, 0.11f, 0.10f, 1.f};
constexpr Color kGold{1.f, 0.80f, 0.22f, 1.f};
constexpr Color kBone{0.92f, 0.90f, 0.80f, 1.f};
constexpr Color kFrost{0.72f, 0.90f, 1.f, 1.f};
constexpr Color kEyes{0.05f, 0.05f, 0.06f, 1.f};

Color shade(Color c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }
// The alpha is taken from `a` alone, so blending towards another colour never changes how
// see-through a part is.
Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a};
}
// Eases in and out: 0.25 gives about 0.16 and 0.5 gives 0.5; input outside 0..1 is clamped.
float smooth(float t) {
    t = clamp01(t);
    return t * t * (3.f - 2.f * t);
}

/// A hanging limb swung forward by `degrees` (its lower end goes towards +z).
Vec3 swungDown(float degrees, float rollDegrees = 0.f) {
    // 0 degrees points straight down, 90 straight ahead, and a positive roll moves the lower end
    // towards +x. With swing and roll together the raw vector is shorter than 1, hence the
    // normalizing: callers multiply it by a limb's length.
    const float p = degrees * kDeg2Rad, r = rollDegrees * kDeg2Rad;
    return Vec3{std::sin(r) * std::cos(p), -std::cos(r) * std::cos(p), std::sin(p) * std::cos(r)}.normalized();
}

/// Where the joint between two parts (lengths `a`, `b`) from `root` to `target` bends, towards
/// `hint`; `target` comes back moved in when it is out of reach.
Vec3 joint(Vec3 root, Vec3& target, float a, float b, Vec3 hint) {
    Vec3 d = target - root;
    float dist = d.length();
    const Vec3 dir = dist > 1e-5f ? d / dist : Vec3::down();
    // Two parts can only span distances between the difference and the sum of their lengths.
    // Staying just inside both ends keeps the triangle below solvable and leaves a stretched limb
    // very slightly bent.
    dist = std::clamp(dist, std::fabs(a - b) + 1e-3f, (a + b) * 0.999f);
    target = root + dir * dist;
    // The law of cosines: how far along the line to the target the bend lies, and `out` how far
    // beside it. Parts of 5 and 5 over a distance of 6 give 3 along and 4 out.
    const float along = (a * a - b * b + dist * dist) / (2.f * dist);
    const float out = std::sqrt(std::max(0.f, a * a - along * along));
    // Only the part of the hint at right angles to the limb can steer the bend; if the hint runs
    // along the limb, down is used instead.
    Vec3 perp = hint - dir * dot(hint, dir);
    perp = perp.sqrLength() > 1e-8f ? perp.normalized() : Vec3::down();
    return root + dir * along + perp * out;
}

/// Builds a figure: its parts are given in the figure's standing frame, then turned by the body's
/// own motion (the fall) and placed in the world.
class Figure {
public:
    Figure(const CharacterPose& pose, const Mat4& placement, std::vector<Solid>& out)
        : pose_(pose), place_(placement), out_(out) {
        // Starts at 1 on the hit and falls evenly to 0 over kHitFlashSeconds; a negative sinceHit
        // means no hit to show.
        flash_ = pose.sinceHit >= 0.f && pose.sinceHit < kHitFlashSeconds ? 1.f - pose.sinceHit / kHitFlashSeconds : 0.f;
    }

    /// The body's motion: turned by `r` about the feet, then moved by `t` (figure -> local frame).
    void setBody(Quat r, Vec3 t) {
        // Applies only to parts added afterwards, since each part is placed as it is appended.
        // Call it before the first one.
        bodyR_ = r, bodyT_ = t;
        bodyM_ = place_ * Mat4::trs(t, r, Vec3::one());
    }
    Vec3 local(Vec3 p) const { return bodyR_ * p + bodyT_; }
    Vec3 world(Vec3 p) const {
        const auto v = bodyM_.apply(p.x, p.y, p.z, 1.f);
        return {v[0], v[1], v[2]};
    }
    Vec3 worldDirection(Vec3 d) const {
        // The 0 leaves the translation out, and the result is normalized because the placement may
        // scale.
        const auto v = bodyM_.apply(d.x, d.y, d.z, 0.f);
        return Vec3{v[0], v[1], v[2]}.normalized();
    }
    const Mat4& bodyMatrix() const { return bodyM_; }

    /// A part from `a` to `b` (figure frame), `w` wide along `side`, `d` deep.
    void part(Vec3 a, Vec3 b, float w, float d, Color c, Vec3 side = {1, 0, 0}, float emissive = 0.f) {
        // Built in the figure's frame first, then carried into the world by the matrix on the
        // left. During a flash the part also glows, so that dark colours show the hit.
        Solid s = bone(a, b, w, d, tint(c), side);
        s.model = bodyM_ * s.model;
        s.emissive = std::max(emissive, flash_ * 0.8f);
        s.castsShadow = emissive < 0.5f;  // what shines casts no shadow
        out_.push_back(s);
    }
    /// A box at `center` with `size`, upright in the figure's frame.
    void block(Vec3 center, Vec3 size, Color c, float emissive = 0.f) {
        part(center - Vec3{0, size.y * 0.5f, 0}, center + Vec3{0, size.y * 0.5f, 0}, size.x, size.z, c, {1, 0, 0}, emissive);
    }
    /// Tints the parts appended since `from` (a gun added by its own code) as the figure's own.
    void tintSince(size_t from) {
        // Works on indices because the list may have moved in memory while it grew. Only colour
        // and glow change; these parts already have their place in the world.
        for (size_t i = from; i < out_.size(); ++i) {
            out_[i].color = tint(out_[i].color);
            out_[i].emissive = std::max(out_[i].emissive, flash_ * 0.8f);
        }
    }
    size_t mark() const { return out_.size(); }
    std::vector<Solid>& out() { return out_; }

    /// A see-through shell of frost round the figure, from `lo` to `hi` (figure frame).
    void frostShell(Vec3 lo, Vec3 hi) {
        // Goes round part(), so neither the tint nor the flash's glow reaches the shell.
        Solid s;
        const Vec3 c = (lo + hi) * 0.5f, size = hi - lo;
        s.model = bodyM_ * Mat4::trs(c, Quat{}, size);
        s.color = {0.75f, 0.92f, 1.f, 0.35f};
        s.emissive = 0.35f;
        out_.push_back(s);
    }

private:
    Color tint(Color c) const {
        // Frost first and the flash over it, so a hit still shows on a frozen figure.
        if (pose_.frozen) c = frosted(c);
        if (flash_ > 0.f) c = flashed(c, flash_);
        return c;
    }

    const CharacterPose& pose_;
    Mat4 place_;
    std::vector<Solid>& out_;
    Quat bodyR_{};
    Vec3 bodyT_{};
    // Reads place_, which is declared above it and therefore already set. Until setBody() is
    // called, the figure stands upright in its placement.
    Mat4 bodyM_ = place_;
    float flash_ = 0.f;
};

/// The fall of a dying figure of height `h`: how far over it is (0 standing .. 1 lying), with a
/// small bounce as it lands.
float fallen(float sinceDeath) {
    if (sinceDeath < 0.f) return 0.f;
    const float t = clamp01(sinceDeath / kDeathFallSeconds);
    const float drop = t * t;  // gravity: slow at first, fast at the end
    // Takes a little back over the last fifth of the fall: at t = 0.9 the result is 0.81 - 0.06 =
    // 0.75. At t = 1 the dip is gone and the body rests at exactly 1.
    const float bounce = t >= 1.f ? 0.f : std::sin(clamp01((t - 0.8f) / 0.2f) * kPi) * 0.06f;
    return std::clamp(drop - bounce, 0.f, 1.f);
}

void addBiped(const CharacterLook& look, const CharacterPose& pose, Figure& f, CharacterPoints* points) {
    const bool mutant = look.build == CharacterLook::Build::Mutant;
    const float H = look.height, b = look.bulk;
    const float fall = fallen(pose.sinceDeath);
    const bool dead = pose.sinceDeath >= 0.f;
    // Half a sine wave: nothing at the moment of the hit, strongest halfway through, and back to
    // nothing at the end.
    const float flinch = pose.sinceHit >= 0.f && pose.sinceHit < kFlinchSeconds ? std::sin(pose.sinceHit / kFlinchSeconds * kPi) : 0.f;
    const float breathe = std::sin(pose.time * 1.7f) * 0.004f * H;

    // ---- legs ----
    float gait = dead ? 0.f : pose.gait;
    // At full gait a leg swings 28 degrees either way walking and 44 running. A dead figure's gait
    // is 0, so its legs no longer follow the stride.
    const float swingAmp = gait * (28.f + 16.f * pose.run);
    const float kneeAmp = gait * (35.f + 45.f * pose.run);
    const float thigh = 0.245f * H, shin = 0.235f * H, footH = 0.045f * H;
    struct Leg {
        float swing, knee, roll;
    } legs[2];
    for (int i = 0; i < 2; ++i) {
        // The two legs are half a cycle apart.
        const float p = pose.stride + (i == 0 ? 0.f : kPi);
        legs[i].swing = swingAmp * std::sin(p);
        // The cosine is positive while the swing grows, which is when the leg comes forward: the
        // knee folds then to lift the foot and stays nearly straight as the leg pushes back.
        legs[i].knee = 6.f + kneeAmp * std::max(0.f, std::cos(p));
        legs[i].roll = 0.f;
        if (pose.carried) {
            // Carried legs kick by the clock instead of the stride, as no ground is being covered.
            legs[i].swing = 30.f * std::sin(pose.time * 7.f + float(i) * kPi);
            legs[i].knee = 35.f + 25.f * std::sin(pose.time * 7.f + float(i) * kPi + 1.f);
        }
        // Added on top of the walk: knees always somewhat bent, and each leg rolled outwards to
        // its own side.
        if (mutant) legs[i].knee += 14.f, legs[i].roll = (i == 0 ? -8.f : 8.f);
        // Lying: the legs slack and a little apart.
        legs[i].swing = lerpf(legs[i].swing, 4.f, fall);
        legs[i].knee = lerpf(legs[i].knee, 12.f, fall);
        legs[i].roll = lerpf(legs[i].roll, i == 0 ? -10.f : 10.f, fall);
    }
    // The hips stand as high as the straighter leg reaches, so the foot under the body is on the ground.
    float reach = 0.f;
    // Taking the knee angle off the swing folds the shin backwards. Two straight legs would put
    // the hips at 0.245 + 0.235 + 0.045 = 0.525 of the height; bent ones lower them.
    for (const Leg& l : legs)
        reach = std::max(reach, (swungDown(l.swing, l.roll) * thigh + swungDown(l.swing - l.knee, l.roll) * shin).y * -1.f);
    const float hipY = reach + footH;
    const float hipX = 0.065f * H * b;

    // ---- the body's own motion: falling backwards about the feet, coming to lie where it stood ----
    if (dead) {
        // Must come before any part is added. At the end of the fall the body has moved half its
        // height along z, which brings its middle over the spot where the feet were, and is lifted
        // by about half its thickness so that it lies on the ground and not in it.
        const Quat over = Quat::axisAngle(Vec3::right(), -90.f * fall);
        f.setBody(over, Vec3{0, 0.07f * H * b * fall, 0.5f * H * fall});
    }

    const Color trousers = shade(look.uniform, 0.72f);
    const Color body = mutant ? mix(look.uniform, Color{0.80f, 0.85f, 0.60f, 1.f}, 0.15f) : look.uniform;
    const Color skin = mutant ? body : look.skin;

    for (int i = 0; i < 2; ++i) {
        const float side = i == 0 ? -1.f : 1.f;
        const Vec3 hip{side * hipX, hipY, 0};
        const Vec3 knee = hip + swungDown(legs[i].swing, legs[i].roll) * thigh;
        const Vec3 ankle = knee + swungDown(legs[i].swing - legs[i].knee, legs[i].roll) * shin;
        const float w = (mutant ? 0.095f : 0.078f) * H * b;
        // Taken before the coarse branch, so the leg points are filled at every level of detail.
        if (points) points->legs[i] = f.world(lerp(hip, knee, 0.5f));
        if (pose.coarse) {
            // One part from hip to ground for the whole leg. The two legs are the first two parts
            // in the list, which addCharacter() counts on.
            f.part(hip, ankle - Vec3{0, footH, 0}, w, w, trousers);
            continue;
        }
        f.part(hip, knee, w, w * 1.05f, trousers);
        f.part(knee, ankle, w * 0.9f, w * 0.95f, trousers);
        // The foot starts 0.03 of the height behind the ankle and ends 0.11 ahead of it.
        const Vec3 heel = ankle + Vec3{0, -footH * 0.5f, -0.03f * H};
        f.part(heel, heel + Vec3{0, 0, 0.14f * H}, w * 1.05f, footH, mutant ? shade(skin, 0.7f) : kBoots);
    }

    // ---- torso ----
    const float lean = (mutant ? 24.f : 4.f) + pose.run * gait * 12.f - flinch * 16.f + (pose.aiming ? -3.f : 0.f);
    const float twist = pose.aiming && look.gun.kind != GunShape::Kind::None ? 12.f : 0.f;
    // Two rises for each stride cycle, one per step.
    const float bob = gait * 0.012f * H * std::cos(2.f * pose.stride);
    // The lean is applied first and the twist about the vertical after it, so the twist turns the
    // already leaning body.
    const Quat torsoR = Quat::axisAngle(Vec3::up(), twist) * Quat::axisAngle(Vec3::right(), lean);
    const Vec3 spine{0, hipY + bob, 0};
    auto T = [&](Vec3 p) { return spine + torsoR * p; };  // a point in the torso's frame
    const float chestW = (mutant ? 0.30f : 0.26f) * H * b, chestD = (mutant ? 0.19f : 0.145f) * H * b;
    const float chestTop = (mutant ? 0.27f : 0.31f) * H;
    const Vec3 torsoSide = torsoR * Vec3::right();
    // Left out when coarse, so that the trunk below comes third in the list, right after the legs.
    if (!pose.coarse) f.part(T({0, -0.03f * H, 0}), T({0, 0.06f * H, 0}), chestW * 0.92f, chestD * 0.95f, trousers, torsoSide);  // hips
    // The coarse trunk starts lower to fill the place of the missing hips. Breathing moves only
    // its top end.
    f.part(T({0, pose.coarse ? -0.03f * H : 0.04f * H, 0}), T({0, chestTop + breathe, 0}), chestW, chestD, body, torsoSide);
    if (look.armour && !pose.coarse) {
        // Wider and deeper than the chest, so that its faces lie outside the chest's and do not
        // coincide with them.
        f.part(T({0, 0.12f * H, 0}), T({0, chestTop - 0.02f * H, 0}), chestW * 1.06f, chestD * 1.18f, shade(look.uniform, 0.45f), torsoSide);
        for (float s : {-1.f, 1.f})
            f.block(T({s * chestW * 0.5f, chestTop - 0.01f * H, 0}), Vec3{0.09f * H, 0.05f * H, 0.11f * H}, shade(look.uniform, 0.5f));
    }
    if (look.backpack && !pose.coarse)
        f.part(T({0, 0.10f * H, -chestD * 0.5f - 0.04f * H}), T({0, 0.27f * H, -chestD * 0.5f - 0.04f * H}), chestW * 0.78f,
               0.08f * H, shade(look.uniform, 0.5f), torsoSide);

    // ---- head ----
    const float headH = (mutant ? 0.12f : 0.13f) * H, headW = (mutant ? 0.13f : 0.115f) * H;
    const float nod = (pose.aiming ? -pose.aimPitch * 0.5f : 0.f) - flinch * 22.f - (mutant ? 18.f : 0.f);
    const Quat headR = torsoR * Quat::axisAngle(Vec3::right(), -nod * 0.5f);
    // The head hangs on the torso's frame and follows its lean and twist; a mutant's neck is set
    // forward as well.
    const Vec3 neck = T({0, chestTop + 0.012f * H, mutant ? 0.04f * H : 0.f});
    auto Hd = [&](Vec3 p) { return neck + headR * p; };
    const Vec3 headSide = headR * Vec3::right();
    f.part(Hd({0, 0, 0}), Hd({0, headH, 0}), headW, headW * 1.08f, skin, headSide);
    if (!pose.coarse) {
        // Eyes, so a face shows which way the character looks.
        for (float s : {-1.f, 1.f})
            f.part(Hd({s * headW * 0.24f, headH * 0.55f, headW * 0.52f}), Hd({s * headW * 0.24f, headH * 0.68f, headW * 0.52f}),
                   headW * 0.16f, 0.01f * H, mutant ? Color{1.f, 0.85f, 0.2f, 1.f} : kEyes, headSide, mutant ? 0.8f : 0.f);
        const Color gear = shade(look.uniform, 0.55f);
        switch (look.headgear) {
            case CharacterLook::Headgear::None: break;
            case CharacterLook::Headgear::Helmet:
                f.part(Hd({0, headH * 0.55f, -0.005f * H}), Hd({0, headH * 1.18f, -0.005f * H}), headW * 1.22f, headW * 1.3f, gear, headSide);
                break;
            case CharacterLook::Headgear::Cap:
                f.part(Hd({0, headH * 0.8f, 0}), Hd({0, headH * 1.1f, 0}), headW * 1.1f, headW * 1.15f, gear, headSide);
                f.part(Hd({0, headH * 0.82f, headW * 0.5f}), Hd({0, headH * 0.88f, headW * 0.95f}), headW * 0.9f, headW * 0.5f, gear, headSide);
                break;
            case CharacterLook::Headgear::Bandana:
                // The cloth covers 5 to 45% of the head's height and the band starts at 78%, which
                // leaves the eyes at 55 to 68% in view.
                f.part(Hd({0, headH * 0.05f, 0.004f * H}), Hd({0, headH * 0.45f, 0.004f * H}), headW * 1.08f, headW * 1.16f,
                       Color{0.12f, 0.10f, 0.10f, 1.f}, headSide);
                f.part(Hd({0, headH * 0.78f, 0}), Hd({0, headH * 1.06f, 0}), headW * 1.1f, headW * 1.14f, gear, headSide);
                break;
            case CharacterLook::Headgear::Horns:
            // Both share this case: a crown gets the pair of horns and then three gold spikes
            // beside each other.
            case CharacterLook::Headgear::Crown:
                for (float s : {-1.f, 1.f}) {
                    const Vec3 base = Hd({s * headW * 0.4f, headH * 0.85f, 0});
                    f.part(base, Hd({s * headW * 0.85f, headH * 1.55f, -0.02f * H}), 0.03f * H, 0.03f * H, kBone, headSide);
                }
                if (look.headgear == CharacterLook::Headgear::Crown)
                    for (int k = -1; k <= 1; ++k)
                        f.part(Hd({float(k) * headW * 0.3f, headH * 0.95f, headW * 0.2f}), Hd({float(k) * headW * 0.3f, headH * 1.35f, headW * 0.2f}),
                               0.025f * H, 0.025f * H, kGold, headSide, 0.3f);
                break;
        }
        if (look.ally) {
            // A ring of light over the head.
            const float r = headW * 0.6f, y = headH * 1.45f;
            // Four straight bars between points a quarter turn apart, so the ring is really a
            // square. Its glow of 1 also makes part() give it no shadow.
            for (int k = 0; k < 4; ++k) {
                const float a0 = float(k) * kPi * 0.5f, a1 = a0 + kPi * 0.5f;
                f.part(Hd({r * std::cos(a0), y, r * std::sin(a0)}), Hd({r * std::cos(a1), y, r * std::sin(a1)}), 0.015f * H, 0.015f * H,
                       kGold, headSide, 1.f);
            }
        }
    }

    // ---- arms and the gun ----
    const float upper = (mutant ? 0.21f : 0.175f) * H, fore = (mutant ? 0.22f : 0.165f) * H;
    const float armW = (mutant ? 0.09f : 0.068f) * H * b;
    const Vec3 shoulder[2] = {T({-(chestW * 0.5f + armW * 0.45f), chestTop - 0.035f * H, 0}),
                              T({chestW * 0.5f + armW * 0.45f, chestTop - 0.035f * H, 0})};
    // A dead or carried figure shows no gun, leaves the gun points untouched and takes the
    // free-arm branch below.
    const bool holdsGun = look.gun.kind != GunShape::Kind::None && !dead && !pose.carried;
    Vec3 hand[2];
    if (holdsGun) {
        // The gun: up at the shoulder towards the aim, or held low across the body.
        const float pitch = std::clamp(pose.aimPitch, -60.f, 60.f) * kDeg2Rad;
        // Full at the shot and gone after 0.12 s; it tips the barrel up by at most 0.09 radians,
        // about 5 degrees, and pushes the grip back.
        const float kick = pose.sinceShot >= 0.f && pose.sinceShot < 0.12f ? 1.f - pose.sinceShot / 0.12f : 0.f;
        Vec3 dir, grip;
        const bool sidearm = look.gun.kind == GunShape::Kind::Pistol || look.gun.kind == GunShape::Kind::Revolver;
        if (pose.aiming) {
            dir = Vec3{0, std::sin(pitch + kick * 0.09f), std::cos(pitch + kick * 0.09f)};
            // Measured from the spine without the torso's rotation, so lean, twist and flinch do
            // not pull the gun off its aim. A sidearm is held further out than a long gun.
            grip = spine + Vec3{0.075f * H, chestTop - 0.07f * H, (sidearm ? 0.30f : 0.16f) * H - kick * 0.03f * H};
        } else {
            const float sway = gait * 0.012f * H * std::sin(2.f * pose.stride);
            dir = Vec3{-0.42f, -0.30f - 0.2f * pose.run * gait, 1.f}.normalized();
            // Here the grip does go through the torso's frame, so a lowered gun moves with the
            // body.
            grip = T({0.08f * H, 0.12f * H + sway, 0.15f * H});
        }
        // Three axes at right angles with z along the barrel, written below as the columns of the
        // gun's matrix. Aiming straight up would make the first cross product vanish; the 60
        // degree limit on the pitch prevents that.
        const Vec3 gx = cross(Vec3::up(), dir).normalized(), gy = cross(dir, gx);
        Mat4 g;
        g.at(0, 0) = gx.x, g.at(1, 0) = gx.y, g.at(2, 0) = gx.z;
        g.at(0, 1) = gy.x, g.at(1, 1) = gy.y, g.at(2, 1) = gy.z;
        g.at(0, 2) = dir.x, g.at(1, 2) = dir.y, g.at(2, 2) = dir.z;
        g.at(0, 3) = grip.x, g.at(1, 3) = grip.y, g.at(2, 3) = grip.z;
        // Guns are made to a person's size; a giant's gun grows with it.
        const float gunScale = H / 1.8f;
        const Mat4 frame = g * Mat4::trs({}, Quat{}, Vec3{gunScale, gunScale, gunScale});
        // Stands in for a coarse figure, where addGun() is not called to supply the real muzzle.
        Vec3 muzzle{0, 0.03f, look.gun.length};
        if (pose.coarse) {
            // Small on the screen: the gun is one dark bar.
            f.part(grip, grip + dir * (look.gun.length * gunScale), 0.05f * gunScale, 0.07f * gunScale, Color{0.12f, 0.12f, 0.13f, 1.f}, gx);
        } else {
            // addGun() writes straight into the list and not through part(), so its range is
            // marked and tinted afterwards.
            const size_t from = f.mark();
            muzzle = addGun(look.gun, f.bodyMatrix() * frame, f.out());
            f.tintSince(from);
        }
        hand[1] = grip;
        // On a sidearm the left hand closes beside the right. On a longer gun it reaches along the
        // barrel by 55% of the length, at most 0.3 before scaling: a length of 0.8 would give 0.44
        // and gets 0.3.
        hand[0] = sidearm ? grip + gx * (-0.02f * H) + dir * 0.01f * H : grip + dir * std::min(look.gun.length * 0.55f, 0.3f) * gunScale;
        const auto m = frame.apply(muzzle.x, muzzle.y, muzzle.z, 1.f);
        const Vec3 muzzleFig{m[0], m[1], m[2]};
        if (points) {
            points->hasGun = true;
            points->muzzle = f.world(muzzleFig);
            points->muzzleDirection = f.worldDirection(dir);
        }
        // Added after the tinting, so the flash keeps its own colours. It is drawn larger on
        // coarse figures, and a frozen one has none.
        if (!pose.frozen) addMuzzleFlash(f.world(muzzleFig), f.worldDirection(dir), pose.sinceShot, gunScale * (pose.coarse ? 1.6f : 1.f), f.out(), pose.coarse);
    } else {
        // Free arms: swinging against the legs, flailing when carried, spread out when lying; a
        // mutant reaches for its target and strikes.
        for (int i = 0; i < 2; ++i) {
            const float side = i == 0 ? -1.f : 1.f;
            // Each arm swings against the leg on its own side at 0.8 of its angle. The cases below
            // replace these values in turn, so being carried wins over a strike, which wins over
            // reaching out.
            float swing = -0.8f * (legs[i].swing) + (mutant ? 18.f : 0.f);
            float roll = side * (mutant ? 14.f : 6.f);
            float bend = 12.f + 55.f * pose.run * gait;
            if (mutant && pose.aiming) swing = 70.f, bend = 20.f;
            if (mutant && i == 1 && pose.sinceShot >= 0.f && pose.sinceShot < 0.45f) {
                const float t = clamp01(pose.sinceShot / 0.3f);
                // The right arm comes down from 165 degrees to -20 within 0.3 s, then stays there
                // until 0.45 s have passed.
                swing = 165.f - 185.f * smooth(t), bend = 10.f;
            }
            if (pose.carried) {
                swing = 150.f + 25.f * std::sin(pose.time * 9.f + float(i) * 2.f);
                roll = side * 25.f, bend = 30.f;
            }
            // Blended in last, so whatever the arms were doing, they come to rest spread at 75
            // degrees once the body is down.
            swing = lerpf(swing, 0.f, fall), roll = lerpf(roll, side * 75.f, fall), bend = lerpf(bend, 20.f, fall);
            const Vec3 elbow = shoulder[i] + torsoR * swungDown(swing, roll) * upper;
            hand[i] = elbow + torsoR * swungDown(swing + bend, roll) * fore;
        }
    }
    for (int i = 0; i < 2; ++i) {
        const float side = i == 0 ? -1.f : 1.f;
        Vec3 h = hand[i];
        // Finds the elbow for both branches, bending it down, outwards and a little back. `h` is a
        // copy that joint() pulls in when the hand is beyond the arm's reach, so the arm never
        // stretches to a far grip.
        const Vec3 elbow = joint(shoulder[i], h, upper, fore, torsoR * Vec3{side * 0.6f, -1.f, -0.5f});
        if (pose.tiny && holdsGun) break;  // a few pixels: the gun across the body says enough
        if (pose.coarse) {
            f.part(shoulder[i], h, armW, armW, body, torsoSide);
            continue;
        }
        f.part(shoulder[i], elbow, armW, armW, body, torsoSide);
        f.part(elbow, h, armW * 0.9f, armW * 0.9f, mutant ? skin : body, torsoSide);
        f.block(h, Vec3{armW * 0.9f, armW * 0.9f, armW * 0.9f}, skin);
        if (look.ally) f.part(lerp(shoulder[i], elbow, 0.45f), lerp(shoulder[i], elbow, 0.65f), armW * 1.15f, armW * 1.15f, kGold, torsoSide, 0.4f);
        if (mutant)
            for (int k = -1; k <= 1; ++k) {
                const Vec3 dir = (h - elbow).normalized();
                // Spreads the three claws along the torso's side direction, unless the forearm
                // points that way too, when they would line up behind one another.
                const Vec3 across = cross(dir, torsoSide).sqrLength() > 1e-6f ? torsoSide : Vec3::forward();
                const Vec3 base = h + across * (float(k) * armW * 0.3f);
                f.part(base, base + dir * 0.07f * H + Vec3{0, 0, 0.02f * H}, 0.018f * H, 0.018f * H, kBone);
            }
    }

    // Uses the body's matrix like the other parts, so the shell tips over with a falling figure.
    if (pose.frozen) f.frostShell({-0.3f * H * b, 0, -0.22f * H * b}, {0.3f * H * b, H * 1.04f, 0.25f * H * b});
    if (points) {
        // These go through the same body motion as the parts, so they follow the figure down as it
        // falls.
        points->head = f.world(Hd({0, headH * 0.35f, headW * 0.3f}));  // the face
        points->chest = f.world(T({0, chestTop * 0.7f, 0}));
        points->feet = f.world({0, 0, 0});
    }
}

void addAnimal(const CharacterLook& look, const CharacterPose& pose, Figure& f, CharacterPoints* points) {
    using B = CharacterLook::Build;
    const float H = look.height;
    // The boar has no flag: in the choices below it is whatever is neither deer nor rabbit.
    const bool deer = look.build == B::Deer, rabbit = look.build == B::Rabbit;
    // Proportions of the three: legs, body and head against the height.
    const float legLen = deer ? 0.48f * H : rabbit ? 0.22f * H : 0.34f * H;
    const float bodyLen = deer ? 0.62f * H : rabbit ? 0.75f * H : 0.95f * H;
    const float bodyH = deer ? 0.26f * H : rabbit ? 0.45f * H : 0.42f * H;
    const float bodyW = deer ? 0.20f * H : rabbit ? 0.42f * H : 0.36f * H;
    const Color coat = look.uniform, belly = mix(look.uniform, Color{0.95f, 0.92f, 0.85f, 1.f}, 0.45f);
    // Only the upper half of the sine lifts the rabbit, so it is in the air for half of each cycle
    // and on the ground for the other half.
    const float hop = rabbit ? std::max(0.f, std::sin(pose.stride)) * 0.25f * H * pose.gait : 0.f;
    const float bodyY = legLen + bodyH * 0.5f + hop + std::sin(pose.time * 1.3f) * 0.004f * H;
    // The body, from tail to chest.
    f.part({0, bodyY, -bodyLen * 0.5f}, {0, bodyY + (deer ? 0.03f * H : 0.f), bodyLen * 0.5f}, bodyW, bodyH, coat);
    if (!pose.coarse) f.part({0, bodyY - bodyH * 0.3f, -bodyLen * 0.35f}, {0, bodyY - bodyH * 0.3f, bodyLen * 0.35f}, bodyW * 0.85f, bodyH * 0.45f, belly);

    // Legs: a trot (diagonal pairs together); a rabbit's hind legs fold under it.
    const float amp = pose.gait * (deer ? 30.f : 24.f);
    const float legW = deer ? 0.05f * H : rabbit ? 0.12f * H : 0.09f * H;
    for (int i = 0; i < 4; ++i) {
        const bool front = i < 2;
        const float side = (i % 2 == 0) ? -1.f : 1.f;
        // Legs 0 and 1 are the front pair and even ones are on the left, so 0 and 3 form a
        // diagonal that moves together, half a cycle from 1 and 2. The rabbit's swing ignores this
        // phase and moves all four at once.
        const float phase = pose.stride + ((i == 0 || i == 3) ? 0.f : kPi);
        const float swing = rabbit ? (front ? 10.f : -30.f) - amp * std::sin(pose.stride) : amp * std::sin(phase);
        const Vec3 top{side * bodyW * 0.32f, bodyY - bodyH * 0.3f, (front ? 0.36f : -0.36f) * bodyLen};
        // The height of the leg's top over the ground: a leg hanging straight down ends at y = 0
        // whatever the hop and the breathing do to the body.
        const float len = bodyY - bodyH * 0.3f;
        const Vec3 knee = top + swungDown(swing) * (len * 0.5f);
        // Only the front pair is reported, in the two entries a biped uses for its legs.
        if (points && front) points->legs[i] = f.world(lerp(top, knee, 0.5f));
        // The lower half bends backwards on front legs and forwards on hind ones, by 8 degrees at
        // rest and up to 28 at full gait.
        const Vec3 hoof = knee + swungDown(swing + (front ? -1.f : 1.f) * (8.f + 20.f * pose.gait * std::max(0.f, std::cos(phase)))) * (len * 0.5f);
        if (pose.coarse) {
            f.part(top, hoof, legW, legW, coat);
            continue;
        }
        f.part(top, knee, legW * 1.2f, legW * 1.2f, coat);
        f.part(knee, hoof, legW, legW, coat);
        if (!rabbit) f.block(hoof + Vec3{0, 0.02f * H, 0}, Vec3{legW * 1.1f, 0.04f * H, legW * 1.3f}, Color{0.12f, 0.10f, 0.09f, 1.f});
    }

    // Neck and head; standing animals now and then lower the head to graze.
    const float graze = pose.gait > 0.2f ? 0.f : smooth((std::sin(pose.time * 0.45f) - 0.2f) * 2.5f);
    const Vec3 shoulders{0, bodyY + bodyH * 0.25f, bodyLen * 0.45f};
    // `graze` moves the head from its raised place to one near the ground. It is 0 while the sine
    // is under 0.2 or the animal moves at a gait above 0.2, and 1 once the sine reaches 0.6.
    const Vec3 headAt = lerp(deer ? Vec3{0, 0.86f * H, bodyLen * 0.72f} : rabbit ? Vec3{0, bodyY + bodyH * 0.45f, bodyLen * 0.55f}
                                                                            : Vec3{0, bodyY + 0.05f * H, bodyLen * 0.68f},
                             Vec3{0, deer ? 0.12f * H : 0.08f * H, bodyLen * (deer ? 0.75f : 0.66f)}, graze);
    const float headL = deer ? 0.2f * H : rabbit ? 0.3f * H : 0.3f * H, headS = deer ? 0.1f * H : rabbit ? 0.28f * H : 0.24f * H;
    if (!rabbit) f.part(shoulders, headAt, deer ? 0.09f * H : 0.22f * H, deer ? 0.1f * H : 0.24f * H, coat);
    const Vec3 snoutDir = lerp(Vec3{0, -0.25f, 1.f}, Vec3{0, -1.f, 0.4f}, graze).normalized();
    // The head reaches 30% of its length behind headAt and 70% ahead of it, so it tips about a
    // point near its back as the snout turns down.
    f.part(headAt - snoutDir * headL * 0.3f, headAt + snoutDir * headL * 0.7f, headS, headS, coat);
    if (!pose.coarse) {
        for (float s : {-1.f, 1.f})
            f.part(headAt + Vec3{s * headS * 0.52f, headS * 0.15f, 0}, headAt + Vec3{s * headS * 0.52f, headS * 0.3f, headL * 0.15f},
                   0.012f * H, 0.012f * H, kEyes);
        if (deer) {
            for (float s : {-1.f, 1.f}) {
                const Vec3 base = headAt + Vec3{s * 0.03f * H, headS * 0.5f, -0.02f * H};
                // Each antler is one beam from base to tip with a single branch growing from its
                // middle.
                const Vec3 tip = base + Vec3{s * 0.1f * H, 0.2f * H, -0.04f * H};
                f.part(base, tip, 0.015f * H, 0.015f * H, kBone);
                f.part(lerp(base, tip, 0.5f), lerp(base, tip, 0.5f) + Vec3{s * 0.02f * H, 0.08f * H, 0.06f * H}, 0.012f * H, 0.012f * H, kBone);
                f.part(headAt + Vec3{s * headS * 0.45f, headS * 0.35f, -0.03f * H}, headAt + Vec3{s * 0.1f * H, headS * 0.55f, -0.05f * H}, 0.03f * H,
                       0.012f * H, coat);
            }
        } else if (rabbit) {
            for (float s : {-1.f, 1.f}) {
                // Adding the side to the angle puts the ears out of step with each other.
                const float twitch = std::sin(pose.time * 3.f + s) * 6.f;
                const Vec3 base = headAt + Vec3{s * headS * 0.22f, headS * 0.4f, -headL * 0.1f};
                f.part(base, base + Quat::axisAngle(Vec3::right(), -12.f + twitch) * Vec3{s * 0.05f * H, 0.45f * H, 0}, 0.08f * H, 0.035f * H, coat);
            }
            f.block({0, bodyY + bodyH * 0.1f, -bodyLen * 0.55f}, Vec3{0.14f * H, 0.14f * H, 0.14f * H}, Color{0.96f, 0.95f, 0.93f, 1.f});
        } else {
            // A boar: a snout disc and tusks, a bristly back.
            const Vec3 nose = headAt + snoutDir * headL * 0.72f;
            f.part(nose, nose + snoutDir * 0.03f * H, headS * 0.6f, headS * 0.5f, Color{0.55f, 0.40f, 0.38f, 1.f});
            for (float s : {-1.f, 1.f})
                f.part(nose + Vec3{s * headS * 0.3f, -headS * 0.2f, -0.04f * H}, nose + Vec3{s * headS * 0.42f, headS * 0.05f, 0.02f * H}, 0.025f * H,
                       0.025f * H, kBone);
            f.part({0, bodyY + bodyH * 0.5f, -bodyLen * 0.3f}, {0, bodyY + bodyH * 0.55f, bodyLen * 0.45f}, 0.06f * H, 0.07f * H, shade(coat, 0.6f));
        }
        if (!rabbit) {
            // A tail that flicks now and then.
            const float flick = std::sin(pose.time * 5.f) * 15.f;
            const Vec3 root{0, bodyY + bodyH * 0.3f, -bodyLen * 0.5f};
            f.part(root, root + Quat::axisAngle(Vec3::up(), flick) * Vec3{0, -0.08f * H, -0.06f * H}, 0.04f * H, 0.03f * H, deer ? belly : shade(coat, 0.7f));
        }
    }
    if (pose.frozen) f.frostShell({-bodyW * 0.8f, 0, -bodyLen * 0.65f}, {bodyW * 0.8f, H * 1.02f, bodyLen * 0.85f});
    if (points) {
        points->head = f.world(headAt);
        points->chest = f.world({0, bodyY, 0});
        points->feet = f.world({0, 0, 0});
    }
}

}  // namespace

// A little over halfway to the frost colour, so the figure's own colours can still be told apart.
Color frosted(Color c) { return mix(c, kFrost, 0.55f); }

// Even a full flash goes only three quarters of the way to white, and amounts outside 0..1 are
// clamped.
Color flashed(Color c, float amount) { return mix(c, Color{1.f, 0.95f, 0.9f, c.a}, 0.75f * clamp01(amount)); }

float strideMetres(float height, float run) { return height * (0.78f + 0.5f * clamp01(run)) * 2.f; }

void addCharacter(const CharacterLook& look, const CharacterPose& pose, const Mat4& placement, std::vector<Solid>& out,
                  CharacterPoints* points) {
    Figure f(pose, placement, out);
    // The list may already hold other things, so the shadow rules below count from here.
    const size_t first = out.size();
    switch (look.build) {
        case CharacterLook::Build::Soldier:
        case CharacterLook::Build::Mutant:
            addBiped(look, pose, f, points);
            // A small figure's shadow is its legs' and body's (the first three parts): the sun's
            // view pays per part too.
            if (pose.coarse)
                for (size_t i = first + 3; i < out.size(); ++i) out[i].castsShadow = false;
            // first + 2 is the trunk only when the pose is coarse as well, since each leg is then
            // a single part. This overrides the coarse rule just above and takes the shadow from
            // the legs too.
            if (pose.tiny)
                for (size_t i = first; i < out.size(); ++i) out[i].castsShadow = i == first + 2;  // the body's alone
            break;
        case CharacterLook::Build::Deer:
        case CharacterLook::Build::Boar:
        case CharacterLook::Build::Rabbit: addAnimal(look, pose, f, points); break;
    }
}

}  // namespace vm::viewer
