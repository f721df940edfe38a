#pragma once
// The world's things, as the viewer draws them each frame from the game's state: pickups as the gun
// they give (turning slowly over the ground, in a golden glow while a video unlocks them), cars with
// wheels that roll with the ground covered and front wheels that steer, the air drop's gift box
// under a parachute while it falls, the portals as glowing frames in their world's colour while they
// stand open, and the immortal gun's zone as a golden dome. Reading only; the wheels' turn is the
// viewer's own record of how far each car has gone.
#include <map>
#include <vector>

#include "platform/core/Engine.h"
#include "viewer/Solid.h"

namespace vm {
class SceneObject;
}

namespace vm::viewer {

class Things {
public:
    /// Adds this frame's things to `out`.
    void gather(const Engine& engine, std::vector<Solid>& out, std::vector<Line>& lines);

    /// Whether a collider on `o` belongs to a thing drawn here (pickups, cars, gift boxes, portals,
    /// the immortal zone).
    static bool drawsItself(const SceneObject& o);

    /// Degrees a pickup turns per second of game time.
    static constexpr float kPickupTurn = 45.f;
    /// A gift box falling faster than this (metres per second) hangs under its parachute.
    static constexpr float kFalling = 0.4f;

private:
    struct Wheels {
        Vec3 last{};
        float roll = 0.f;  // degrees the wheels have turned
        bool seen = false, known = false;
    };
    void addPickups(const Engine& engine, std::vector<Solid>& out);
    void addCars(const Engine& engine, std::vector<Solid>& out);
    void addGiftBoxes(const Engine& engine, std::vector<Solid>& out, std::vector<Line>& lines);
    void addPortals(const Engine& engine, std::vector<Solid>& out);
    void addZones(const Engine& engine, std::vector<Solid>& out);

    /// Each car's wheels, by the car's object: used only to find its record again from frame to
    /// frame (never followed), and dropped for a car not seen in a frame.
    std::map<const SceneObject*, Wheels> wheels_;
};

}  // namespace vm::viewer
