#pragma once
// The places as they are drawn: each built from a place's own static colliders (its ground, its
// buildings, its obstacles) and a dressing scattered by a generator seeded from the scene and the
// place's name, so a place looks the same on every run and never touches the game's random numbers.
//
// A town gets streets laid between its buildings (asphalt, kerbs, a dashed centre line, street
// lamps and trees beside them), its buildings window rows floor by floor, floor bands, shop fronts
// and doors, and flat roofs with a parapet and roof plant. A farm gets its houses and barns with walls
// and gable roofs, fields of crop rows with fences, a dirt track along its patrol routes, trees and
// hedges towards its edges. A forest gets its trees, logs and boulders, a wood of pines and broadleaf
// trees thick towards the edges and thin in the middle, undergrowth and rocks, log cabins and a
// watchtower, and a trail along its patrol routes. Nothing is put inside a collider, on a street, on
// a route or where the scene has something standing (the start point, spawn points, characters,
// pickups).
//
// Pure code: no engine, no GL. The viewer reads a place's colliders out of the scene (StaticScene).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "viewer/WorldScene.h"

namespace vm::viewer {

enum class PlaceStyle { Town, Farm, Forest };

/// The style of a place by the name of the object it lives under: "Landscape" is a farm, "Forest"
/// a forest, anything else (the city, the arena) a town.
PlaceStyle styleOf(std::string_view placeName);

/// A static collider of a place, in world terms.
struct PlaceFeature {
    enum class Role { Ground, Building, Obstacle };
    enum class Shape { Box, Sphere, Capsule };
    Role role = Role::Obstacle;
    Shape shape = Shape::Box;
    std::string name;
    Vec3 center;
    Quat rotation;
    /// A box's size; a sphere's diameter on every axis; a capsule's diameter, height (along its own
    /// y axis) and diameter.
    Vec3 size = Vec3::one();
};

struct PlaceInput {
    std::string name;  // the place's object ("City")
    PlaceStyle style = PlaceStyle::Town;
    std::vector<PlaceFeature> features;
    /// Where the scene has something standing: kept clear of dressing.
    std::vector<Vec3> spots;
    /// Patrol routes, their waypoints in order: kept clear, and drawn as tracks in farms and forests.
    std::vector<std::vector<Vec3>> routes;
};

/// A rectangle on the ground, turned by `yaw` degrees round the vertical.
struct GroundRect {
    Vec3 center;
    float halfX = 0.f, halfZ = 0.f, yaw = 0.f;
    /// Metres from the rectangle to a point on the ground (0 inside).
    float distanceTo(Vec3 p) const;
};

/// What the dressing scattered, with the patch of ground it takes.
struct Dressed {
    enum class Kind { Tree, Bush, Rock, Lamp, Field };
    Kind kind = Kind::Tree;
    GroundRect footprint;
};

/// One window on a building's face.
struct WindowPane {
    std::string building;
    Vec3 center, outward;  // the middle of its pane, and the face's outward direction
    int floor = 0, column = 0;
};

struct Place {
    std::string name;
    PlaceStyle style = PlaceStyle::Town;
    std::vector<Solid> solids;
    std::vector<GroundRect> streets;  // a town's streets (the asphalt, kerb to kerb)
    std::vector<GroundRect> tracks;   // a farm's or forest's tracks along the routes
    std::vector<Dressed> dressed;
    std::vector<WindowPane> windows;
};

/// The dressing's seed for place `place` of scene `scene`.
uint64_t placeSeed(std::string_view scene, std::string_view place);

/// Builds a place; the same input and seed give the same place.
Place buildPlace(const PlaceInput& input, uint64_t seed);

/// A feature's patch of ground (a box's footprint, a sphere's or capsule's bounds seen from above).
GroundRect footprintOf(const PlaceFeature& f);

}  // namespace vm::viewer
