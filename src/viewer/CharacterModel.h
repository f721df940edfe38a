#pragma once
// The characters as the viewer draws them: low-poly figures of boxes built in code, a soldier or a
// mutant on two legs, an animal on four, from a look (what the character is: build, size, colours,
// gear, gun) and a pose (what it is doing this frame: its stride, aim, a shot, a hit, its fall).
// Everything here is plain arithmetic on the two descriptions, with no engine and no GL, so the
// model is checked by unit tests; Characters.h works the look and the pose out of the game's state.
//
// A character is built in its own frame, feet on the ground at the origin, facing +z, up +y, in
// metres at its template's size; the placement (position, heading, the character's scale) comes last.
#include <vector>

#include "platform/core/Math.h"
#include "viewer/GunModel.h"
#include "viewer/ViewMath.h"
#include "viewer/Solid.h"

namespace vm::viewer {

struct CharacterLook {
    enum class Build { Soldier, Mutant, Deer, Boar, Rabbit };
    Build build = Build::Soldier;
    /// Standing height (metres, before the character's own scale).
    float height = 1.8f;
    /// Width against a plain soldier's (1); mutants are bulkier.
    float bulk = 1.f;
    /// The side's colour (the clothes), and the skin.
    Color uniform{0.5f, 0.5f, 0.5f, 1.f};
    Color skin{0.86f, 0.68f, 0.54f, 1.f};
    enum class Headgear { None, Helmet, Cap, Bandana, Horns, Crown };
    Headgear headgear = Headgear::None;
    bool backpack = false;
    /// A plate vest and shoulder pads (the sturdier soldiers).
    bool armour = false;
    /// Summoned to fight the boss: a gold band round the arm and a light over the head.
    bool ally = false;
    GunShape gun;
};

struct CharacterPose {
    /// Phase of the walk cycle (radians); it advances with the distance walked, so the feet keep step
    /// with the ground.
    float stride = 0.f;
    /// How far into walking: 0 standing, 1 in full stride (the speed against the walking speed).
    float gait = 0.f;
    /// 0 a walk, 1 a run (longer steps, arms pumping, leaning in).
    float run = 0.f;
    /// Holding the gun up at a target, and how far above the level the target is (degrees, up +).
    bool aiming = false;
    float aimPitch = 0.f;
    /// Seconds since the last shot (or blow), since the last hit taken, since death (below 0: alive).
    float sinceShot = 1e6f;
    float sinceHit = 1e6f;
    float sinceDeath = -1.f;
    /// Hanging from the grab laser: arms flailing, legs kicking.
    bool carried = false;
    /// Stopped by the hourglass: an icy tint and a shell of frost.
    bool frozen = false;
    /// Game time in seconds, for breathing, idle sways and kicking (a per-character offset keeps a
    /// crowd from moving as one).
    float time = 0.f;
    /// A coarse figure of few parts for a character that stands small on the screen; tiny, fewer
    /// still (a soldier's arms go) for one a few pixels tall.
    bool coarse = false;
    bool tiny = false;
};

/// How long the fall of a dying character takes; then it lies still.
inline constexpr float kDeathFallSeconds = 0.7f;
/// How long a hit shows: a flash at once, the flinch a little longer.
inline constexpr float kHitFlashSeconds = 0.12f;
inline constexpr float kFlinchSeconds = 0.3f;

/// What the figure's build says about the few points others need (world coordinates, after the
/// placement): where its head, chest and feet are and where its gun's muzzle points from.
struct CharacterPoints {
    Vec3 head, chest, feet, muzzle, muzzleDirection;
    /// The middle of each thigh (left, right); an animal's front legs.
    Vec3 legs[2];
    bool hasGun = false;
};

/// Appends the character's parts, placed by `placement` (position, heading and scale of its feet);
/// fills `points` when given.
void addCharacter(const CharacterLook& look, const CharacterPose& pose, const Mat4& placement, std::vector<Solid>& out,
                  CharacterPoints* points = nullptr);

/// A walking figure's steps: metres of ground covered by one cycle of the stride (two steps), for
/// a character of `height` at `run` (0 walking .. 1 running).
float strideMetres(float height, float run);

/// The colour `c` as the hourglass's frost or a hit's flash shows it.
Color frosted(Color c);
Color flashed(Color c, float amount);

}  // namespace vm::viewer
