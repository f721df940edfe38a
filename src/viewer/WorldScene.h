#pragma once
// What the viewer draws of the world, gathered from the scene's own data each frame (no art
// assets): the places (StaticScene.h: the ground, buildings, obstacles and their dressing, built
// once per change), every other enabled collider as a lit solid (bodies, pickups, cars), the
// characters as figures (Characters.h), hit-point bars over the NPCs, the effects and things in
// flight (Effects.h), and, as overlays, trigger volumes and the navigation mesh. Gathering only reads the engine; it draws nothing (the renderer does).
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "viewer/Characters.h"
#include "viewer/Effects.h"
#include "viewer/Solid.h"
#include "viewer/Things.h"
#include "viewer/ViewMath.h"

namespace vm {
class Camera;
class Collider;
class NpcAgent;
}  // namespace vm

namespace vm::viewer {

class StaticScene;
struct FixedSolids;

/// An NPC as the screen marks it: a hit-point bar over the head, its name on hover.
struct NpcMark {
    Ref<Behaviour> agent;
    std::string name;
    Vec3 feet, head;
    int faction = 0;
    float health = 1.f;  // hit points left as a share of the starting ones, 0..1
};

/// A building's box, for its name on hover.
struct BuildingBox {
    std::string name;
    Vec3 center, halfSize;
    Quat rotation;
};

/// What is shown besides the solids.
struct Overlays {
    bool triggers = false;
    bool navMesh = false;
    bool player = false;  // the player's own capsule (off in the first-person view; on without a main camera)
};

/// Colours of the world (0..1), shared with the tests that look for them.
Color factionColour(int faction);
inline constexpr Color kGroundColour{0.55f, 0.58f, 0.50f, 1.f};
inline constexpr Color kBuildingColour{0.30f, 0.32f, 0.37f, 1.f};
inline constexpr Color kObstacleColour{0.66f, 0.68f, 0.71f, 1.f};

class WorldScene {
public:
    WorldScene();
    ~WorldScene();
    /// Gathers the current frame's world from `engine`; `view` (the camera of the frame before)
    /// sets how finely far things are built.
    void gather(const Engine& engine, const Overlays& overlays, const ViewCamera* view = nullptr);

    const std::vector<Solid>& solids() const { return solids_; }
    const std::vector<Line>& lines() const { return lines_; }
    const std::vector<NpcMark>& npcs() const { return npcs_; }
    const std::vector<BuildingBox>& buildings() const;
    /// The places (ground, buildings, obstacles and their dressing), built once per change and
    /// drawn from the renderer's own buffers until they change again.
    const StaticScene& places() const { return *places_; }
    const FixedSolids& fixedSolids() const;
    /// The NPC agents active in the frame gathered (the inspector's list).
    const std::vector<NpcAgent*>& agents() const { return agents_; }
    /// The scene's main camera in the frame gathered (the first active one marked main), or null.
    const Camera* mainCamera() const { return camera_; }
    /// The characters drawn in the frame gathered.
    const Characters& characters() const { return characters_; }
    const Effects& effects() const { return effects_; }

    /// The building whose box the ray hits first, or null.
    const BuildingBox* buildingHit(Vec3 origin, Vec3 direction) const;

private:
    void addCollider(const Engine& engine, const Collider& c, const Overlays& overlays);
    void addWire(const Collider& c, Color colour);
    void addNavMesh(const Engine& engine);

    std::vector<Solid> solids_;
    std::vector<Line> lines_;
    std::vector<NpcMark> npcs_;
    std::unique_ptr<StaticScene> places_;
    std::vector<Collider*> colliders_;
    std::vector<NpcAgent*> agents_;
    const Camera* camera_ = nullptr;
    Characters characters_;
    Effects effects_;
    Things things_;
};

}  // namespace vm::viewer
