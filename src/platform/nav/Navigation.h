#pragma once
// The navigation service: bakes the mesh of a scene's static geometry when the scene loads (or loads
// it from the cache), answers mesh queries, and moves the navigation agents in the frame's
// navigation step with local avoidance between them; the crowd's per-agent work runs on the
// engine's job system.
//
// Static geometry: enabled, solid colliders on active objects with no body above them. Colliders on
// objects tagged "Ground" are walkable where their slope allows; every other one is an obstacle.
// The bake settings come from the scene's NavSettings behaviour (defaults without one).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/nav/Crowd.h"
#include "platform/nav/NavMeshBuilder.h"

class dtNavMeshQuery;
class dtQueryFilter;
struct dtCrowdAgentParams;

namespace vm {

class NavAgent;

enum class NavPathStatus { Complete, Partial, Invalid };

/// A path over the mesh: its corners from start to end. A partial path ends at the reachable point
/// nearest the goal.
struct NavPath {
    NavPathStatus status = NavPathStatus::Invalid;
    std::vector<Vec3> corners;
    /// Length along the corners, in metres.
    float length() const;
};

/// How the bake is cut up; the scene's NavSettings give everything else.
struct NavBakeOptions {
    /// Tile edge in cells; 0 bakes the scene as one tile.
    int tileCells = 256;
    /// Worker threads for tiled bakes; 0 picks from the machine.
    int threads = 0;
    /// Put how the mesh was made (baked, or loaded from the cache) and the milliseconds it took into
    /// its log line. Runs that must give byte-identical logs, with or without the mesh in the cache,
    /// turn this off: the line then says only that the mesh is ready.
    bool logTimings = true;
};

struct NavStats {
    int bakes = 0;         // meshes baked from geometry
    int cacheLoads = 0;    // meshes loaded from the cache
    int cacheRejects = 0;  // damaged or stale cache entries thrown away
    int cacheWrites = 0;   // cache entries written
    double lastBuildMs = 0.0;
    std::string lastCacheEntry;  // the entry file of the last build (empty without a cache)
};

class Navigation : public Service {
public:
    explicit Navigation(Engine& engine, NavBakeOptions options = {});
    ~Navigation() override;
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    /// Where baked meshes are kept between runs; empty (the default) keeps none.
    void setCacheFolder(std::string folder) { cacheFolder_ = std::move(folder); }
    /// Where the cache's own notes go (an entry rejected, an entry that could not be written): never
    /// into the engine log, since a run's outputs must not depend on what the cache held. Dropped
    /// unless set.
    void setCacheNotes(std::function<void(const std::string&)> notes) { cacheNotes_ = std::move(notes); }
    const std::string& cacheFolder() const { return cacheFolder_; }
    void setBakeOptions(NavBakeOptions options) { options_ = options; }

    /// Bakes (or loads from the cache) the mesh of the current objects' static geometry and places
    /// the enabled agents on it anew. Scene loads do this on their own.
    void rebuild();
    bool hasMesh() const { return mesh_ != nullptr; }
    int polygonCount() const { return polygons_; }
    const NavStats& stats() const { return stats_; }
    /// The settings the current mesh was baked with.
    const nav::BakeConfig& bakeConfig() const { return config_; }

    // ---- queries (metres) ----
    /// The point on the mesh nearest `position` no farther than `maxDistance`; false when none.
    bool samplePosition(Vec3 position, float maxDistance, Vec3& onMesh) const;
    /// A path between two points on (or within a couple of metres of) the mesh.
    NavPathStatus calculatePath(Vec3 from, Vec3 to, NavPath& path) const;
    /// True when a complete path joins the two points.
    bool isReachable(Vec3 from, Vec3 to) const;

    /// Agents currently placed on the mesh.
    int agentsOnMesh() const;
    const dtNavMesh* mesh() const { return mesh_.get(); }
    const nav::Crowd* crowd() const { return crowd_.get(); }

    // ---- frame phases ----
    void onSceneBuilt(const Scene& scene) override;
    /// Moves the agents by `seconds` of game time; nothing moves when it is 0.
    void onNavigation(double seconds) override;

private:
    friend class NavAgent;

    void registerAgent(NavAgent& agent);
    void unregisterAgent(NavAgent& agent);
    /// Puts a registered agent into the crowd at the mesh point nearest `near`; false when none is close.
    bool place(NavAgent& agent, Vec3 near);
    void leaveCrowd(NavAgent& agent);
    /// Logs the one line that says an agent is not on the mesh.
    void reportOffMesh(const NavAgent& agent) const;
    /// The nearest polygon within a snapping box of `near`.
    bool nearestPoint(Vec3 near, const float* halfExtents, unsigned int& ref, Vec3& point) const;
    /// Heads the agent for its destination, or, while it stands, keeps the move for when it can go.
    bool requestMove(NavAgent& agent);
    /// Brings the crowd's view of the agent up to date: steering on while it walks, off while it
    /// stands (the path asked for again when it can move), and its speed and size.
    void syncParams(NavAgent& agent);
    dtCrowdAgentParams crowdParams(const NavAgent& agent) const;
    void rememberParams(NavAgent& agent);
    void resetCrowd(int capacity);
    void afterStep(NavAgent& agent, float seconds);

    Engine& engine_;
    NavBakeOptions options_;
    std::string cacheFolder_;
    std::function<void(const std::string&)> cacheNotes_;
    nav::BakeConfig config_;
    float neighbourRangeRadii_ = 6.f;  // from the scene's NavSettings
    nav::MeshPtr mesh_;
    dtNavMeshQuery* query_ = nullptr;
    std::unique_ptr<nav::Crowd> crowd_;
    std::unique_ptr<dtQueryFilter> filter_;
    int crowdCapacity_ = 0;
    int polygons_ = 0;
    uint64_t step_ = 0;
    NavStats stats_;
    // Enabled agents, on the mesh or not, in the order they were enabled. An agent that leaves
    // empties its entry at once; the holes are closed at the next navigation step, so leaving costs
    // the same with thousands of agents as with one.
    std::vector<Ref<NavAgent>> agents_;
    bool agentHoles_ = false;
    void compactAgents();
};

}  // namespace vm
