/*
 * Turns a scene's static colliders into a navigation mesh and walks agents over it with a crowd
 * simulation. rebuild() drops the old mesh, query and crowd, gets a new mesh from the cache or a
 * bake, then places the registered agents. Each onNavigation() step hands changed settings and
 * outside moves to the crowd, updates it, then writes positions back to the nodes. A crowdIndex_
 * of -1 marks an agent outside the crowd. The crowd and the query both point at mesh_, so they are
 * released before it and set up after it.
 */
#include "platform/nav/Navigation.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <chrono>

#include "platform/core/JobPool.h"
#include "platform/nav/NavAgent.h"
#include "platform/nav/NavCache.h"
#include "platform/nav/NavSettings.h"
#include "platform/physics/Body.h"
#include "platform/physics/Collider.h"

namespace vm {

namespace {

// How far (metres, each way) a point may be from the mesh to snap onto it: agent placement,
// destinations and path ends.
constexpr float kSnapHalfExtents[3] = {2.f, 2.f, 2.f};
// An agent is there when this close to the end of its path (metres), whatever its stopping distance.
constexpr float kArriveDistance = 0.05f;
// place() doubles the capacity whenever the crowd is full: 64, 128, 256 and so on.
constexpr int kFirstCrowdCapacity = 64;
// Size of the search node pool. A path search that uses it up ends with the best partial path
// found so far. Detour accepts at most 65535.
constexpr int kQueryNodes = 16384;
// findPath() cuts a longer corridor off here; its last polygon is then not the goal, so
// calculatePath() reports it as partial.
constexpr int kMaxPathPolys = 4096;
constexpr int kMaxCorners = 1024;
// Local avoidance: the sampling pattern the crowd uses for every agent (adaptive, 7 divisions,
// 2 rings, 3 refinements: smooth enough for people in streets at a moderate cost).
constexpr int kAvoidanceType = 0;
constexpr unsigned char kAvoidanceDivs = 7, kAvoidanceRings = 2, kAvoidanceDepth = 3;

void toArray(Vec3 v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
Vec3 fromArray(const float* p) { return {p[0], p[1], p[2]}; }

// The loaded scene's NavSettings; one on an object kept from an earlier scene only when the new scene
// has none. Null when there is none at all.
const NavSettings* findSceneSettings(const Engine& engine) {
    const NavSettings* s = nullptr;
    for (const NavSettings* candidate : engine.findAll<NavSettings>(true)) {
        if (!s) s = candidate;
        if (candidate->object().sceneHandle() == engine.activeScene().handle()) return candidate;
    }
    return s;
}

// Null leaves the BakeConfig defaults, which equal those of NavSettings. Tile size and thread
// count are not scene settings; rebuild() fills them in from its options afterwards.
nav::BakeConfig bakeSettings(const NavSettings* s) {
    nav::BakeConfig c;
    if (s) {
        c.agentRadius = s->agentRadius;
        c.agentHeight = s->agentHeight;
        c.agentMaxClimb = s->agentMaxClimb;
        c.agentMaxSlope = s->agentMaxSlope;
        c.cellSize = s->cellSize;
        c.cellHeight = s->cellHeight;
    }
    return c;
}

// Disabled colliders, triggers and colliders attached to a body are left out. Of the rest, those
// tagged "Ground" may become walkable and the others only block, so a scene without that tag gets
// no mesh.
nav::NavGeometry staticGeometry(const Engine& engine) {
    nav::NavGeometry g;
    for (Collider* c : engine.findAll<Collider>()) {
        if (!c->enabled() || c->isTrigger || c->attachedBody()) continue;
        const bool ground = c->object().compareTag("Ground");
        const Placement& n = c->node();
        // The collider's centre and size stay in local space; this pose carries them into the
        // world, scale first. The casts below rely on shape() naming the concrete class.
        const nav::NavPose t{n.position(), n.rotation(), n.lossyScale()};
        switch (c->shape()) {
            case ColliderShape::Box:
                g.addBox(t, c->center, static_cast<BoxCollider*>(c)->size, ground);
                break;
            case ColliderShape::Sphere:
                g.addSphere(t, c->center, static_cast<SphereCollider*>(c)->radius, ground);
                break;
            case ColliderShape::Capsule: {
                auto* cap = static_cast<CapsuleCollider*>(c);
                g.addCapsule(t, c->center, cap->radius, cap->height, ground);
                break;
            }
        }
    }
    return g;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The polygon point nearest a position in a box, by true distance.
class NearestPointQuery : public dtPolyQuery {
public:
    NearestPointQuery(const dtNavMeshQuery& query, const float* center) : query_(query) { dtVcopy(center_, center); }
    // Detour hands over the polygons in batches, so the best match is kept in members across
    // calls. On a tie the polygon seen first stays.
    void process(const dtMeshTile*, dtPoly**, dtPolyRef* refs, int count) override {
        for (int i = 0; i < count; ++i) {
            float p[3];
            if (dtStatusFailed(query_.closestPointOnPoly(refs[i], center_, p, nullptr))) continue;
            float d = dtVdistSqr(p, center_);
            if (d < best_) {
                best_ = d;
                ref_ = refs[i];
                dtVcopy(point_, p);
            }
        }
    }
    dtPolyRef ref() const { return ref_; }
    float bestSqr() const { return best_; }
    Vec3 point() const { return fromArray(point_); }

private:
    // Held by reference: the query has to outlive this object.
    const dtNavMeshQuery& query_;
    float center_[3];
    float point_[3] = {0, 0, 0};
    float best_ = FLT_MAX;
    // Stays 0 when no polygon was found, which is how samplePosition() tells.
    dtPolyRef ref_ = 0;
};

}  // namespace

// Sums the straight pieces between neighbouring corners: (0,0,0), (3,0,0), (3,0,4) gives 3 + 4 =
// 7. Starting at 1 makes an empty path or a single corner come out as 0.
float NavPath::length() const {
    float sum = 0.f;
    for (size_t i = 1; i < corners.size(); ++i) sum += distance(corners[i - 1], corners[i]);
    return sum;
}

Navigation::Navigation(Engine& engine, NavBakeOptions options)
    : engine_(engine), options_(options), filter_(std::make_unique<dtQueryFilter>()) {
    // resetCrowd() gives the crowd's own filter the same flags. The two have to agree, or agents
    // would be placed on polygons that their paths may not use.
    filter_->setIncludeFlags(nav::kWalkFlag);
    filter_->setExcludeFlags(0);
}

// Agents may outlive this object, so their back pointer and crowd index are cleared here.
Navigation::~Navigation() {
    for (auto& r : agents_)
        if (NavAgent* a = r.get()) {
            a->crowdIndex_ = -1;
            a->nav_ = nullptr;
        }
    // mesh_ is a member and is destroyed after this body, so the crowd and the query that point at
    // it go first.
    crowd_.reset();
    dtFreeNavMeshQuery(query_);
}

// ---- the bake ------------------------------------------------------------------------------------

void Navigation::onSceneBuilt(const Scene&) { rebuild(); }

void Navigation::rebuild() {
    const auto start = std::chrono::steady_clock::now();
    // Agents of the old mesh leave it; those still enabled are placed on the new one below.
    for (auto& r : agents_)
        if (NavAgent* a = r.get()) {
            // No removeAgent() is needed, as the whole crowd is dropped below.
            a->crowdIndex_ = -1;
            a->moving_ = false;  // its destination belongs to the old mesh
            a->movePending_ = false;
        }
    crowd_.reset();
    crowdCapacity_ = 0;
    // Null is fine here, as on the first build.
    dtFreeNavMeshQuery(query_);
    query_ = nullptr;
    mesh_.reset();
    polygons_ = 0;
    stats_.lastCacheEntry.clear();

    const NavSettings* settings = findSceneSettings(engine_);
    config_ = bakeSettings(settings);
    // A negative range counts as zero; without settings the class default of 6 radii applies.
    neighbourRangeRadii_ = settings ? std::max(settings->neighbourRangeRadii, 0.f) : NavSettings{}.neighbourRangeRadii;
    // Has to be set before cacheKey() below, because the key covers the tile size.
    config_.tileCells = options_.tileCells;
    config_.threads = options_.threads;
    const nav::NavGeometry geometry = staticGeometry(engine_);
    const std::string& sceneName = engine_.activeScene().name();

    if (geometry.hasGround()) {
        const uint64_t key = nav::cacheKey(geometry, config_);
        // Without a cache folder the entry name stays empty, and that switches off both reading
        // and writing of the cache.
        const std::string entry = cacheFolder_.empty() ? "" : nav::cacheEntryPath(cacheFolder_, sceneName, key);
        stats_.lastCacheEntry = entry;
        bool fromCache = false;
        if (!entry.empty()) {
            std::string reason;
            // Loaded has filled mesh_ already. Rejected and Missing both go on to a fresh bake;
            // only Rejected is counted and noted.
            switch (nav::readCacheEntry(entry, key, mesh_, reason)) {
                case nav::CacheResult::Loaded:
                    fromCache = true;
                    ++stats_.cacheLoads;
                    break;
                case nav::CacheResult::Rejected:
                    ++stats_.cacheRejects;
                    if (cacheNotes_)
                        cacheNotes_(fmt::format("navigation mesh cache entry '{}' rejected ({}); baking anew", entry, reason));
                    break;
                case nav::CacheResult::Missing:
                    break;
            }
        }
        if (!fromCache) {
            nav::BakeResult baked;
            std::string error;
            // A bake can succeed without tiles when none of the ground is walkable. mesh_ then
            // stays null and no error is logged.
            if (nav::bake(geometry, config_, baked)) {
                if (!baked.tiles.empty()) mesh_ = nav::makeMesh(baked.params, baked.tiles, error);
            } else {
                error = baked.error;
            }
            if (!error.empty()) engine_.log().error(fmt::format("navigation mesh bake failed: {}", error));
            // Counts attempts, so a failed bake is included.
            ++stats_.bakes;
        }
        polygons_ = mesh_ ? nav::polygonCount(*mesh_) : 0;
        // Covers collecting the geometry and reading the cache as well as baking, but not the
        // cache write further down.
        stats_.lastBuildMs = millisecondsSince(start);
        const char* how = fromCache ? "loaded from cache" : "baked";
        engine_.log().info(options_.logTimings
                               ? fmt::format("navigation mesh {} in {:.1f} ms ({} polygons)", how, stats_.lastBuildMs, polygons_)
                               : fmt::format("navigation mesh ready ({} polygons)", polygons_));
        // Only a freshly baked mesh is written. A failed write costs nothing but the note; the
        // mesh in memory is used all the same.
        if (mesh_ && !fromCache && !entry.empty()) {
            std::string error;
            if (nav::writeCacheEntry(entry, key, *mesh_, error)) ++stats_.cacheWrites;
            else if (cacheNotes_) cacheNotes_(fmt::format("navigation mesh cache not written: {}", error));
        }
    } else {
        stats_.lastBuildMs = millisecondsSince(start);
        engine_.log().info(fmt::format("navigation mesh: no walkable ground in scene '{}'", sceneName));
    }

    if (mesh_) {
        query_ = dtAllocNavMeshQuery();
        // If the query cannot be set up the mesh goes too, so that after a rebuild a mesh always
        // comes with a query.
        if (!query_ || dtStatusFailed(query_->init(mesh_.get(), kQueryNodes))) {
            engine_.log().error("navigation mesh queries could not be set up");
            dtFreeNavMeshQuery(query_);
            query_ = nullptr;
            mesh_.reset();
            polygons_ = 0;
        } else {
            // There is nobody to carry over yet: every agent's index was set to -1 above. The loop
            // below places them.
            resetCrowd(kFirstCrowdCapacity);
        }
    }
    // Also runs without a mesh; place() then fails for lack of a crowd and each agent is reported.
    for (auto& r : agents_)
        if (NavAgent* a = r.get(); a && a->crowdIndex_ < 0 && !place(*a, a->node().position())) reportOffMesh(*a);
}

// ---- queries -------------------------------------------------------------------------------------

bool Navigation::nearestPoint(Vec3 near, const float* halfExtents, unsigned int& ref, Vec3& point) const {
    ref = 0;
    if (!query_) return false;
    float c[3], p[3];
    toArray(near, c);
    dtPolyRef r = 0;
    // findNearestPoly() also succeeds when the box holds no polygon and leaves the reference at 0,
    // hence the second test. On failure `point` is not touched.
    if (dtStatusFailed(query_->findNearestPoly(c, halfExtents, filter_.get(), &r, p)) || !r) return false;
    ref = r;
    point = fromArray(p);
    return true;
}

// Finds the nearest mesh point by straight-line distance. findNearestPoly() would instead favour a
// polygon directly above or below the position within climbing height. `onMesh` is written only on
// success.
bool Navigation::samplePosition(Vec3 position, float maxDistance, Vec3& onMesh) const {
    // Written as a negation so that a NaN distance is refused too.
    if (!query_ || !(maxDistance >= 0.f)) return false;
    float c[3];
    toArray(position, c);
    const float ext[3] = {maxDistance, maxDistance, maxDistance};
    NearestPointQuery q(*query_, c);
    query_->queryPolygons(c, ext, filter_.get(), &q);
    // The search box reaches farther at its corners than maxDistance. With a distance of 1, a
    // point offset by (0.9, 0.9, 0) lies in the box but has a squared distance of 1.62, so it is
    // turned down.
    if (!q.ref() || q.bestSqr() > maxDistance * maxDistance) return false;
    onMesh = q.point();
    return true;
}

// Works in three stages: snap both ends to the mesh, find the corridor of polygons between them,
// then pull it straight into corners. The status stays Invalid until the last stage has succeeded.
NavPathStatus Navigation::calculatePath(Vec3 from, Vec3 to, NavPath& path) const {
    path.corners.clear();
    path.status = NavPathStatus::Invalid;
    unsigned int startRef = 0, endRef = 0;
    Vec3 start, end;
    if (!nearestPoint(from, kSnapHalfExtents, startRef, start) || !nearestPoint(to, kSnapHalfExtents, endRef, end))
        return path.status;
    float s[3], e[3];
    toArray(start, s);
    toArray(end, e);
    std::vector<dtPolyRef> polys(kMaxPathPolys);
    int count = 0;
    if (dtStatusFailed(query_->findPath(startRef, endRef, s, e, filter_.get(), polys.data(), &count, kMaxPathPolys)) ||
        count == 0)
        return path.status;
    // When the goal cannot be reached, findPath() still succeeds with a corridor to the polygon
    // closest to it. Only the last polygon gives that away.
    const bool partial = polys[size_t(count) - 1] != endRef;
    if (partial) {
        float nearest[3];
        // The end moves onto the last polygon reached, so that the corners stop there rather than
        // aim at a goal outside the corridor.
        if (dtStatusSucceed(query_->closestPointOnPoly(polys[size_t(count) - 1], e, nearest, nullptr)))
            dtVcopy(e, nearest);
    }
    std::vector<float> corners(size_t(kMaxCorners) * 3);
    int ncorners = 0;
    if (dtStatusFailed(query_->findStraightPath(s, e, polys.data(), count, corners.data(), nullptr, nullptr, &ncorners,
                                                kMaxCorners)))
        return path.status;
    for (int i = 0; i < ncorners; ++i) path.corners.push_back(fromArray(&corners[size_t(i) * 3]));
    path.status = partial ? NavPathStatus::Partial : NavPathStatus::Complete;
    return path.status;
}

// A partial path counts as not reachable. Both points are snapped first, so a target slightly off
// the mesh can still be reachable. This costs as much as calculating the path.
bool Navigation::isReachable(Vec3 from, Vec3 to) const {
    NavPath p;
    return calculatePath(from, to, p) == NavPathStatus::Complete;
}

int Navigation::agentsOnMesh() const {
    int n = 0;
    for (const auto& r : agents_)
        if (const NavAgent* a = r.get(); a && a->crowdIndex_ >= 0) ++n;
    return n;
}

// ---- agents --------------------------------------------------------------------------------------

namespace {

constexpr unsigned char kSteeringFlags =
    DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_OBSTACLE_AVOIDANCE;

/// It may move: not stopped, and a speed above zero.
bool canMove(const NavAgent& a) { return !a.isStopped() && a.speed > 0.f; }

}  // namespace

// Reads steering_, so callers have to bring that up to date first, as place() and syncParams() do.
// Radius and height have small minimums, so a zero in the settings does not reach the crowd.
dtCrowdAgentParams Navigation::crowdParams(const NavAgent& a) const {
    dtCrowdAgentParams p{};
    p.radius = std::max(a.radius, 0.05f);
    p.height = std::max(a.height, 0.1f);
    p.maxAcceleration = std::max(a.acceleration, 0.f);
    p.maxSpeed = a.isStopped() ? 0.f : std::max(a.speed, 0.f);
    // With a radius of 0.5 and the default of 6 radii an agent looks 3 m around itself; the line
    // below gives 15 m for path shortcuts.
    p.collisionQueryRange = p.radius * neighbourRangeRadii_;
    p.pathOptimizationRange = p.radius * 30.f;
    // No separation push: it keeps agents in a group from ever settling on their destinations;
    // velocity-obstacle avoidance already keeps them apart while they walk.
    p.separationWeight = 0.f;
    // A standing agent plans nothing: no corners, no shortcuts, no avoidance sampling. The others
    // still steer round it and it is still pushed out of their way.
    p.updateFlags = a.steering_ ? kSteeringFlags : 0;
    p.obstacleAvoidanceType = kAvoidanceType;
    p.queryFilterType = 0;
    p.userData = nullptr;
    return p;
}

// Replaces the crowd and carries its agents over. Needs a mesh and a query. Destinations survive
// because place() asks again for the move of any agent that is still moving.
void Navigation::resetCrowd(int capacity) {
    struct Saved {
        NavAgent* agent;
        Vec3 position;
    };
    std::vector<Saved> saved;
    for (auto& r : agents_) {
        NavAgent* a = r.get();
        if (!a || a->crowdIndex_ < 0) continue;
        // Positions have to be read before the old crowd is replaced below.
        saved.push_back({a, fromArray(crowd_->getAgent(a->crowdIndex_)->npos)});
        a->crowdIndex_ = -1;
    }
    crowd_ = std::make_unique<nav::Crowd>();
    crowdCapacity_ = capacity;
    if (!crowd_->init(capacity, std::max(config_.agentRadius, 0.1f), mesh_.get(), engine_.jobs().threads())) {
        engine_.log().error("navigation crowd could not be set up");
        crowd_.reset();
        // Their indices are already -1, so these agents remain registered but outside any crowd.
        for (Saved& s : saved) reportOffMesh(*s.agent);
        return;
    }
    // Starting from the crowd's own values keeps the weights that are not set here.
    dtObstacleAvoidanceParams avoid = *crowd_->getObstacleAvoidanceParams(kAvoidanceType);
    avoid.velBias = 0.5f;
    avoid.adaptiveDivs = kAvoidanceDivs;
    avoid.adaptiveRings = kAvoidanceRings;
    avoid.adaptiveDepth = kAvoidanceDepth;
    crowd_->setObstacleAvoidanceParams(kAvoidanceType, &avoid);
    crowd_->getEditableFilter(0)->setIncludeFlags(nav::kWalkFlag);
    crowd_->getEditableFilter(0)->setExcludeFlags(0);
    // When the crowd grows, the doubled capacity has room for everyone saved here and for the
    // agent that did not fit.
    for (Saved& s : saved)
        if (!place(*s.agent, s.position)) reportOffMesh(*s.agent);
}

// An agent that cannot be placed stays registered, and the next rebuild() tries it again.
void Navigation::registerAgent(NavAgent& agent) {
    agent.nav_ = this;
    agent.listIndex_ = int(agents_.size());
    agents_.emplace_back(&agent);
    if (!place(agent, agent.node().position())) reportOffMesh(agent);
}

// Leaves an empty slot instead of erasing, so the list indices of the other agents stay right
// until compactAgents() closes the gap at the next step.
void Navigation::unregisterAgent(NavAgent& agent) {
    leaveCrowd(agent);
    const int i = agent.listIndex_;
    if (i >= 0 && size_t(i) < agents_.size() && agents_[size_t(i)].rawAddress() == &agent) {
        agents_[size_t(i)] = Ref<NavAgent>();
        agentHoles_ = true;
    }
    agent.listIndex_ = -1;
    agent.nav_ = nullptr;
}

// Closes gaps in order and renumbers: with A, a gap and C, C moves from slot 2 to slot 1 and its
// listIndex_ follows.
void Navigation::compactAgents() {
    if (!agentHoles_) return;
    size_t w = 0;
    for (size_t r = 0; r < agents_.size(); ++r)
        if (NavAgent* a = agents_[r].get()) {
            a->listIndex_ = int(w);
            if (w != r) agents_[w] = agents_[r];
            ++w;
        }
    agents_.resize(w);
    agentHoles_ = false;
}

// Leaves moving_ and the destination alone, so a later place() can resume the walk.
void Navigation::leaveCrowd(NavAgent& agent) {
    if (agent.crowdIndex_ >= 0 && crowd_) crowd_->removeAgent(agent.crowdIndex_);
    agent.crowdIndex_ = -1;
}

void Navigation::reportOffMesh(const NavAgent& agent) const {
    const Vec3 p = agent.node().position();
    engine_.log().info(fmt::format("navigation agent '{}' is not on the navigation mesh near ({:.2f}, {:.2f}, {:.2f})",
                                   agent.name(), p.x, p.y, p.z));
}

// Expects an agent that is outside the crowd. Fails without a crowd or when no mesh lies within
// the snap box; the node is then left where it is.
bool Navigation::place(NavAgent& agent, Vec3 near) {
    unsigned int ref = 0;
    Vec3 point;
    if (!crowd_ || !nearestPoint(near, kSnapHalfExtents, ref, point)) return false;
    agent.steering_ = false;  // until its move is asked for below
    agent.movePending_ = false;
    const dtCrowdAgentParams params = crowdParams(agent);
    float p[3];
    toArray(point, p);
    int index = crowd_->addAgent(p, &params);
    if (index < 0) {
        resetCrowd(crowdCapacity_ * 2);  // full: a bigger crowd, everyone re-placed where they stand
        if (!crowd_) return false;
        // The mesh has not changed, so the snapped point is still good. This agent had no index
        // yet and was not among those the reset re-placed.
        index = crowd_->addAgent(p, &params);
        if (index < 0) return false;
    }
    agent.crowdIndex_ = index;
    rememberParams(agent);
    agent.remainingStep_ = ~uint64_t(0);
    Placement& node = agent.node();
    node.setPosition(point);
    agent.written_ = point;
    // Read after setPosition(), so that onNavigation() does not take this write for a move by
    // someone else.
    agent.writtenVersion_ = node.worldVersion();
    if (agent.moving_) requestMove(agent);
    return true;
}

// Expects moving_ and the destination to be set. Returns false when the agent is outside the crowd
// or the crowd refuses the target; a standing agent gets true, since its request merely waits.
bool Navigation::requestMove(NavAgent& agent) {
    if (!crowd_ || agent.crowdIndex_ < 0) return false;
    agent.partialEnd_ = 0;
    agent.remainingStep_ = ~uint64_t(0);
    agent.pendingRemaining_ = -1.f;
    bool asked = true;
    if (!canMove(agent)) {
        // It stands: the path is asked for once it can move (syncParams), from where it is then.
        if (!agent.movePending_) crowd_->resetMoveTarget(agent.crowdIndex_);
        agent.movePending_ = true;
    } else {
        agent.movePending_ = false;
        float t[3];
        toArray(agent.destination_, t);
        asked = crowd_->requestMoveTarget(agent.crowdIndex_, agent.destinationRef_, t);
    }
    // movePending_ now agrees with canMove(), so this call only refreshes the parameters and does
    // not ask for the path a second time.
    syncParams(agent);
    return asked;
}

void Navigation::syncParams(NavAgent& a) {
    if (a.moving_) {
        if (a.movePending_ && canMove(a)) {
            // Set going again: a fresh path from where it stands.
            a.movePending_ = false;
            a.pendingRemaining_ = -1.f;
            a.remainingStep_ = ~uint64_t(0);
            float t[3];
            toArray(a.destination_, t);
            crowd_->requestMoveTarget(a.crowdIndex_, a.destinationRef_, t);
        } else if (!a.movePending_ && !canMove(a)) {
            // Stopped, or its speed went to zero, on the way: it leaves steering, keeping its destination.
            a.pendingRemaining_ = a.remainingDistance();
            // The remaining distance is taken above while the crowd still holds the target; after
            // this reset there is none to measure against.
            crowd_->resetMoveTarget(a.crowdIndex_);
            a.movePending_ = true;
        }
    }
    // Has to come before the comparison and crowdParams(), which both use it.
    a.steering_ = a.moving_ && !a.movePending_;
    // Most steps change nothing, so the crowd is updated only when a value differs from the one
    // last handed over.
    if (a.appliedSpeed_ == a.speed && a.appliedAcceleration_ == a.acceleration && a.appliedRadius_ == a.radius &&
        a.appliedHeight_ == a.height && a.appliedStopped_ == a.stopped_ && a.appliedSteering_ == a.steering_)
        return;
    const dtCrowdAgentParams params = crowdParams(a);
    crowd_->updateAgentParameters(a.crowdIndex_, &params);
    // Only at the moment of stopping. A speed of zero without stopped_ does not come through here.
    if (a.stopped_ && !a.appliedStopped_) {
        // Stops on the spot rather than coasting to a halt.
        nav::CrowdAgent* ag = crowd_->getEditableAgent(a.crowdIndex_);
        dtVset(ag->vel, 0, 0, 0);
        dtVset(ag->nvel, 0, 0, 0);
        dtVset(ag->dvel, 0, 0, 0);
    }
    rememberParams(a);
}

// Has to follow each handover of parameters to the crowd, or syncParams() would compare against
// old values.
void Navigation::rememberParams(NavAgent& a) {
    a.appliedSpeed_ = a.speed;
    a.appliedAcceleration_ = a.acceleration;
    a.appliedRadius_ = a.radius;
    a.appliedHeight_ = a.height;
    a.appliedStopped_ = a.stopped_;
    a.appliedSteering_ = a.steering_;
}

void Navigation::onNavigation(double seconds) {
    compactAgents();
    // The negated test refuses zero, negative and NaN times, so step_ counts only steps that
    // really run.
    if (!(seconds > 0.0) || !crowd_ || agents_.empty()) return;
    ++step_;
    const float dt = float(seconds);
    for (auto& r : agents_) {
        NavAgent* a = r.get();
        if (!a || a->crowdIndex_ < 0) continue;
        Placement& node = a->node();
        // The version is a cheap first test. It also changes when the node merely turns, so the
        // position is compared next: 1e-8 is a squared length, which makes the threshold 0.1 mm.
        if (node.worldVersion() != a->writtenVersion_) {
            const Vec3 p = node.position();
            if ((p - a->written_).sqrLength() > 1e-8f) {
                // Someone else moved the node: the agent goes where the node is, keeping its destination.
                leaveCrowd(*a);
                if (!place(*a, p)) reportOffMesh(*a);
                // place() has handed over the parameters already, and after a failure there is no
                // crowd index to sync.
                continue;
            }
            a->writtenVersion_ = node.worldVersion();  // only turned
        }
        syncParams(*a);
    }
    // All agents are synced before this and read back after it, because the crowd moves them
    // together and each steers round the others.
    crowd_->update(dt, &engine_.jobs());
    for (auto& r : agents_)
        if (NavAgent* a = r.get(); a && a->crowdIndex_ >= 0) afterStep(*a, dt);
}

void Navigation::afterStep(NavAgent& agent, float seconds) {
    const nav::CrowdAgent* ag = crowd_->getAgent(agent.crowdIndex_);
    // The crowd no longer has a valid place on the mesh for this agent. It leaves, and its node
    // stays at the last position written.
    if (ag->state == DT_CROWDAGENT_STATE_INVALID) {
        leaveCrowd(agent);
        reportOffMesh(agent);
        return;
    }
    const Vec3 pos = fromArray(ag->npos);
    Placement& node = agent.node();
    if (pos != agent.written_) node.setPosition(pos);
    const float vx = ag->vel[0], vz = ag->vel[2];
    // The limit is a squared speed, so below 0.1 m/s the facing is kept; at such speeds the
    // direction is mostly jitter. An angularSpeed of 0 leaves the rotation to others.
    if (agent.angularSpeed > 0.f && vx * vx + vz * vz > 1e-2f) {
        const Quat facing = Quat::lookRotation(Vec3{vx, 0.f, vz});
        const Quat now = node.rotation();
        // Turns by a limited angle per step: 120 degrees per second over 0.02 s allows 2.4
        // degrees.
        if (angleDeg(now, facing) > 1e-3f) node.setRotation(rotateTowards(now, facing, agent.angularSpeed * seconds));
    }
    // Recorded after both position and rotation are written, so the next step sees no outside
    // change.
    agent.written_ = pos;
    agent.writtenVersion_ = node.worldVersion();

    if (!agent.moving_) return;
    if (ag->targetState == DT_CROWDAGENT_TARGET_FAILED) {
        agent.moving_ = false;
        return;
    }
    // (An agent with a path after the crowd's step holds a steering record with its corners.)
    if (ag->targetState != DT_CROWDAGENT_TARGET_VALID || ag->ncorners == 0 || !ag->steering ||
        !(ag->steering->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END))
        return;
    // The end of the path is among the next corners: how far along them is it?
    const float* corners = ag->steering->cornerVerts;
    // Measured in the ground plane from the agent through the corners: 1 m to the first and 2 m on
    // to the second leaves 3 m.
    float left = dtVdist2D(ag->npos, &corners[0]);
    for (int i = 1; i < ag->ncorners; ++i) left += dtVdist2D(&corners[(i - 1) * 3], &corners[i * 3]);
    const float* end = &corners[(ag->ncorners - 1) * 3];
    const bool complete = ag->corridor.getLastPoly() == agent.destinationRef_;
    // The stopping distance counts only for the real destination. The end of a partial path is
    // walked up to closely before the rest is asked for.
    const float stop = complete ? std::max(agent.stoppingDistance, kArriveDistance) : kArriveDistance;
    // The height test stops an agent from arriving on the wrong floor: with a height of 2, an end
    // 3 m above it does not count, however small `left` is.
    if (left > stop || std::fabs(end[1] - ag->npos[1]) > std::max(agent.height, 0.1f)) return;
    // partialEnd_ is the polygon where the previous piece ended. If the first piece ends at P, the
    // rest is asked for and P remembered; ending at P again means no progress, so the agent stops,
    // while ending at another polygon asks once more.
    if (complete || ag->corridor.getLastPoly() == agent.partialEnd_) {
        // There, or as near as the mesh allows (asking again led to the same place). It stands still
        // rather than coasting on.
        crowd_->resetMoveTarget(agent.crowdIndex_);
        nav::CrowdAgent* still = crowd_->getEditableAgent(agent.crowdIndex_);
        dtVset(still->vel, 0, 0, 0);
        dtVset(still->nvel, 0, 0, 0);
        agent.moving_ = false;
        agent.remainingStep_ = ~uint64_t(0);
        return;
    }
    // The path stopped short (long paths come in pieces): ask for the rest from here.
    const unsigned int lastPoly = ag->corridor.getLastPoly();
    // requestMove() clears partialEnd_, so the polygon is read before the call and stored after
    // it.
    requestMove(agent);
    agent.partialEnd_ = lastPoly;
}

}  // namespace vm
