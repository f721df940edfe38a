#pragma once
// Guns as the viewer draws them: a handful of low-poly shapes (boxes) worked out from a weapon's own
// figures, so every gun of the weapon order, the NPCs' guns and anything else that shows a gun look
// alike. A gun is built in its own frame: the grip at the origin, the barrel along +z, up +y, in
// metres; the caller places the frame (a hand, the first-person view).
#include <vector>

#include "platform/core/Math.h"
#include "viewer/ViewMath.h"
#include "viewer/Solid.h"

namespace vm {
class NpcGun;
class WeaponUnit;
}  // namespace vm

namespace vm::viewer {

struct GunShape {
    enum class Kind { None, Pistol, Revolver, Smg, Rifle, Shotgun, Sniper, Lmg, Crossbow, Grenade, Knife, Tool };
    Kind kind = Kind::None;
    /// Barrel length in metres (from the grip to the muzzle).
    float length = 0.6f;
    /// A tool's colour (spawn, revive, immortal, injector guns and the grab laser).
    Color accent{0.3f, 0.9f, 1.f, 1.f};
};

/// The shape of one of the player's weapons, from its figures: a melee blow is a knife, a thrown
/// grenade a grenade, an arrow a crossbow, the special weapons and the grab laser tools, several
/// rays a shotgun, a long reach a sniper rifle, a big clip a machine gun, a small one a pistol or a
/// revolver, a fast fire rate a submachine gun, otherwise a rifle.
GunShape gunShapeOf(const WeaponUnit& unit);
/// The shape of an NPC's gun: none for a blow at arm's length (claws), a submachine gun for a
/// fast fire rate, otherwise a rifle.
GunShape gunShapeOf(const NpcGun& gun);

/// Appends the gun's parts, placed by `frame` (grip at its origin, barrel along its +z), and
/// returns where its muzzle is in the frame's own coordinates.
Vec3 addGun(const GunShape& shape, const Mat4& frame, std::vector<Solid>& out);

/// A muzzle flash at `muzzle` (world), facing `direction`, `age` seconds after the shot; nothing once
/// it has gone (kMuzzleFlashSeconds). `size` scales it (1 for a rifle in a hand); `coarse` makes it
/// one part (for a figure small on the screen).
void addMuzzleFlash(Vec3 muzzle, Vec3 direction, float age, float size, std::vector<Solid>& out, bool coarse = false);
inline constexpr float kMuzzleFlashSeconds = 0.06f;

/// A box from `a` to `b` (its long side), `width` by `depth` across, the width along the side
/// nearest `side`. The characters, guns and effects build everything long this way.
Solid bone(Vec3 a, Vec3 b, float width, float depth, Color color, Vec3 side = {1, 0, 0});

}  // namespace vm::viewer
