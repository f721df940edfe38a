#pragma once
// The session map (`vellomark play --map FILE.png`): a top-down picture of a run for designers.
//
// While the run goes on, the map samples a few times per second of game time where every NPC and
// the player are (their paths), the sight overlays of NPCs marked to draw them, and which
// environment of which scene is active; the kit's journal (installed by the map) records shots,
// deaths and spawns. At the end it draws the part of the run where the most game time was spent
// (a scene and its active environment; reloads of the same scene and environment count together, and
// an environment change within a scene, through a portal, starts a new part of the run):
// the environment's ground from above, north (+z) up, its static colliders (buildings dark,
// obstacles light), the navigation mesh, NPC paths coloured by faction, shots as short lines,
// deaths as crosses, spawn points as diamonds, the player's dashed path (solid orange while the
// player drives a car: the car's path), the sight overlays, a title line, a legend and a scale bar
// in metres.
//
// Everything is taken in a fixed order from the run itself, so the same seed and script give the
// same picture.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Drawing.h"
#include "npc/SightOverlay.h"
#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {
class BossFightController;
class KitJournal;
class NpcAgent;
}

namespace vm::app {

/// Whether `name` is a map file name `play` accepts: letters, digits, '_' and '-', then ".png".
bool validMapName(std::string_view name);

class SessionMap {
  public:
    struct Options {
        /// Seconds of game time between two samples of the positions.
        double sampleEvery = 0.25;
        /// Width of the picture in pixels; the height follows from the environment's shape.
        int width = 1200;
    };

    /// Starts recording on `engine` (installs the kit's journal if it has none).
    explicit SessionMap(Engine& engine);
    SessionMap(Engine& engine, Options options);

    /// Call after every frame: samples when a sample is due.
    void afterFrame();
    /// Takes a last sample now (the end of the run).
    void finish();

    /// What the title line says besides the scene and environment.
    struct Title {
        double seconds = 0.0;
        std::optional<uint64_t> seed;
    };
    /// Draws the map and writes it as a PNG; false (with `error` set) when writing fails.
    bool writePng(const std::filesystem::path& file, const Title& title, std::string* error = nullptr) const;

    // ---- what was recorded (the run summary, tests) ----
    /// The scene and environment the picture shows ("" before any sample, or without environments).
    std::string shownScene() const;
    std::string shownEnvironment() const;
    /// World rectangle (x, z) shown, in metres, without the margin around it.
    void shownBounds(float& minX, float& minZ, float& maxX, float& maxZ) const;
    /// Pixel position of world point `p` in the picture.
    Vec2 pixelOf(Vec3 p) const;
    /// Size of the picture in pixels.
    int width() const;
    int height() const;
    /// Counts of what the picture shows.
    struct Counts {
        int npcs = 0, shots = 0, deaths = 0, spawns = 0, overlays = 0;
        /// NPCs marked as a boss challenge's boss, as allies summoned against it, and NPCs the grab
        /// laser carried.
        int bosses = 0, allies = 0, carried = 0;
    };
    Counts shownCounts() const;

  private:
    struct Point {
        float x, z;
        int faction;
        bool driving = false;  // the player's path: in a car
        bool carried = false;  // an NPC's path: held by the grab laser
    };
    struct Track {
        Ref<Object> who;  // the NPC agent or the player controller
        bool player = false;
        bool boss = false, ally = false;  // the boss challenge's boss, an ally summoned against it
        int part = 0;  // index of the load (the part of the run) the track belongs to
        std::vector<Point> points;
        bool alive = true;
        bool overlay = false;
        SightOverlay lastOverlay;
        std::vector<SightOverlay::Line> sightHistory;  // earlier sight lines, faint
        float range = 0.f;                             // attack range (metres), marked NPCs
        Vec3 facing{0, 0, 1};
    };
    struct Shape {
        enum Kind { Polygon, Circle } kind = Polygon;
        bool building = false;
        std::string name;  // buildings: shown on them where it fits
        std::vector<Vec2> points;  // polygon corners (x, z)
        Vec2 center;
        float radius = 0.f;
        float top = 0.f;  // for drawing order
    };
    struct Geometry {
        bool captured = false, navCaptured = false;
        bool hasGround = false;
        float minX = -10, minZ = -10, maxX = 10, maxZ = 10;
        std::vector<Shape> shapes;
        std::vector<std::vector<Vec2>> navPolygons;
    };
    /// One part of the run: a load of a scene, or the rest of it after an environment change.
    struct Load {
        int handle = 0;
        std::string scene;
        std::string environment;
        double seconds = 0.0;
        double from = 0.0;  // game time the part began
    };
    struct Layout {
        float minX, minZ, maxX, maxZ;  // world rectangle with the margin
        double scale;                  // pixels per metre
        double left, top;              // pixel of (minX, maxZ)
        int width, height;
    };

    void sample();
    /// The name and root of the single active environment of the scene controller; "" when there
    /// is none. `settled` is false while the controller has not chosen yet (all of them active).
    std::string activeEnvironment(SceneObject** root, bool* settled) const;
    void capture(Geometry& g, SceneObject* root) const;
    void captureNav(Geometry& g) const;
    /// The track of `who` in part `part` of the run (a new one in each part).
    Track& trackFor(Object& who, bool player, int part);
    /// The car the player drives now, or null (on foot, or no scene controller of this engine).
    const SceneObject* drivenCar() const;
    /// Marks `t` when its NPC is (inside) a boss of a boss challenge or one of its summoned allies.
    static void markBossFight(Track& t, const NpcAgent& npc, const std::vector<BossFightController*>& fights);
    /// Key of the loads shown: scene and environment with the most time; "" when nothing sampled.
    std::string shownKey() const;
    /// Whether part `part` of the run belongs to the scene and environment `key`.
    bool shows(int part, const std::string& key) const;
    /// The part of the run a journal entry of scene load `sceneHandle` at game time `time` belongs to.
    int partOf(int sceneHandle, double time) const;
    Layout layout() const;

    Engine& engine_;
    Options options_;
    KitJournal* journal_ = nullptr;
    double nextSample_ = 0.0;
    double lastSampleTime_ = 0.0;
    bool sampled_ = false;
    std::vector<Load> loads_;
    std::map<std::string, Geometry> geometry_;  // by "scene/environment"
    std::vector<Track> tracks_;
    std::map<std::pair<Life*, int>, size_t> trackIndex_;
};

}  // namespace vm::app
