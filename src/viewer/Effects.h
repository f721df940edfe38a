#pragma once
// The things that fly and flash, as the viewer draws them each frame from the game's state: tracers
// of the shots, sparks (or a spray on flesh) where they strike, the blast of a grenade, grenades
// and arrows in flight, the marks shots leave on walls (fading as their faders say), the spawn gun's
// beam and the grab laser, and in the first-person view the gun in the player's hand with its
// muzzle flash. All of it times on game time read from the engine (the kit's journal keeps the
// shots, strikes and blasts), so a paused game holds every effect where it is; nothing is written.
#include <vector>

#include "platform/core/Engine.h"
#include "viewer/Solid.h"
#include "viewer/ViewMath.h"

namespace vm {
class Camera;
class SceneObject;
}  // namespace vm

namespace vm::viewer {

class Effects {
public:
    /// Adds this frame's effects to `out`; the held gun when `firstPerson` and `camera` is set.
    void gather(const Engine& engine, const Camera* camera, bool firstPerson, std::vector<Solid>& out);

    /// Whether a collider on `o` belongs to a thing drawn here (a grenade, an arrow).
    static bool drawsItself(const SceneObject& o);

    /// Where the held gun's muzzle was last drawn (world), when it was.
    bool heldGunShown() const { return heldShown_; }
    Vec3 heldMuzzle() const { return heldMuzzle_; }

    static constexpr float kTracerSeconds = 0.15f;
    static constexpr float kSparkSeconds = 0.3f;
    static constexpr float kBlastSeconds = 0.9f;

private:
    void addHeldGun(const Engine& engine, const Camera& camera, std::vector<Solid>& out);
    void addShots(const Engine& engine, std::vector<Solid>& out);
    void addThings(const Engine& engine, std::vector<Solid>& out);

    bool heldShown_ = false;
    Vec3 heldMuzzle_{}, eye_{};
};

}  // namespace vm::viewer
