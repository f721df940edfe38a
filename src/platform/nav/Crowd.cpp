/*
 * Moves a crowd of agents over a Detour navigation mesh, one update per time step. Agents live in
 * fixed slots; a move request only records the target, and the path search and the walking happen
 * in update. A step repairs corridors, then searches paths and optimises one corridor on the
 * calling thread, then hands out pooled steering records and builds the neighbour grid. The
 * remaining phases steer, plan velocities, integrate, push overlapping agents apart and move them
 * along the mesh. Phases may be spread over workers, so a phase writes only to its own agent and
 * uses its worker's queries.
 */
#include "platform/nav/Crowd.h"

#include <DetourCommon.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/JobPool.h"

namespace vm::nav {

namespace {

constexpr int kMaxPathResult = 256;      // polygons in an agent's corridor at most
// Polygons a corridor must have free before a change of it: a move adds at most 15 (16 visited
// polygons), a shortcut or a topology pass at most 31 (32-polygon results), a fixed start at most 2.
constexpr int kMoveHeadroom = 15;
constexpr int kCorridorHeadroom = 32;
// The room of the corridor of an agent without a path: its one polygon and what a move adds.
constexpr int kStandingCorridorRoom = 1 + kMoveHeadroom;
constexpr int kPathCorridorRoom = 64;  // the least room of a corridor that grows for a path
constexpr int kSpareSteeringRecords = 32;  // free steering records kept however few agents steer
constexpr int kPathQueueNodes = 4096;    // search nodes of the path queue
constexpr int kCommonNodes = 512;        // search nodes of the other queries
constexpr int kMaxItersPerUpdate = 100;  // path queue iterations a step
constexpr int kPathMaxAgents = 8;        // agents given to the path queue a step
// Serves twice: how many polygons from the corridor's start are checked for validity each step,
// and the length below which a path that stops short of its target is planned again.
constexpr int kCheckLookAhead = 10;
constexpr float kTargetReplanDelay = 1.f;  // seconds
constexpr float kOptTimeThreshold = 0.5f;  // seconds between topology optimisations of an agent
constexpr int kOptMaxAgents = 1;
// Share of its half of an overlap that an agent gives way in a round. Two walking agents that
// overlap by 0.2 m move 0.07 m each, which leaves 0.06 m for the next round.
constexpr float kCollisionResolveFactor = 0.7f;


// In the velocity state targetPos holds a velocity and not a place, so there is no corridor to
// follow. A failed target still counts as a path: such an agent keeps its steering record and its
// corners.
bool hasNoPath(const CrowdAgent& ag) {
    return ag.targetState == DT_CROWDAGENT_TARGET_NONE || ag.targetState == DT_CROWDAGENT_TARGET_VELOCITY;
}

// Inserts `agent` into a queue kept in decreasing order of `time`, at most `maxAgents` long.
template <float CrowdAgent::*Time>
int addToQueue(CrowdAgent* agent, CrowdAgent** queue, int n, int maxAgents) {
    // With room for three and times 9, 7, 5, an agent at 8 gets slot 1: the 7 moves to slot 2, the
    // 5 drops out and the count stays 3. An agent that ties with the last entry goes behind it, or
    // is left out when the queue is full.
    int slot = 0;
    if (!n) {
        slot = n;
    } else if (agent->*Time <= queue[n - 1]->*Time) {
        if (n >= maxAgents) return n;
        slot = n;
    } else {
        int i = 0;
        for (; i < n; ++i)
            if (agent->*Time >= queue[i]->*Time) break;
        const int target = i + 1;
        // Shift the later entries one place on, dropping the last when the queue is full.
        for (int k = std::min(n - i, maxAgents - target) - 1; k >= 0; --k) queue[target + k] = queue[i + k];
        slot = i;
    }
    queue[slot] = agent;
    return std::min(n + 1, maxAgents);
}

// A reset boundary fails the validity test in the steering phase, so the walls are gathered anew
// there. Needed whenever the corridor is replaced or its start changes; an agent without a record
// has no walls to forget.
void clearWalls(CrowdAgent& ag) {
    if (ag.steering) ag.steering->boundary.reset();
}

// Keeps the list in increasing order of dist, at most maxNeis long. With room for three and
// distances 1, 4, 9, a new 2 goes into slot 1, the 4 moves to slot 2 and the 9 drops out. A
// candidate no nearer than the last of a full list is refused.
int addNeighbour(int index, float dist, dtCrowdNeighbour* neis, int n, int maxNeis) {
    dtCrowdNeighbour* nei = nullptr;
    if (!n) {
        nei = &neis[n];
    } else if (dist >= neis[n - 1].dist) {
        if (n >= maxNeis) return n;
        nei = &neis[n];
    } else {
        int i = 0;
        for (; i < n; ++i)
            if (dist <= neis[i].dist) break;
        const int target = i + 1;
        const int moved = std::min(n - i, maxNeis - target);
        if (moved > 0) std::memmove(&neis[target], &neis[i], sizeof(dtCrowdNeighbour) * size_t(moved));
        nei = &neis[i];
    }
    *nei = dtCrowdNeighbour{};
    nei->idx = index;
    nei->dist = dist;
    return std::min(n + 1, maxNeis);
}

// The grid ids of the nearest items in range of `pos` (other than `self`), nearest first.
int findNeighbours(const float* pos, float height, float range, int self, int* result, const NeighbourGrid& grid) {
    dtCrowdNeighbour found[DT_CROWDAGENT_MAX_NEIGHBOURS];
    int n = 0;
    const float rangeSqr = dtSqr(range);
    grid.forEachNear(pos[0], pos[2], range, [&](const NeighbourGrid::Item& other) {
        // Ids here are positions in the active list, and self must use the same numbering, or an
        // agent would find itself as its nearest neighbour.
        if (other.id == self) return;
        // Leaves out agents on another floor: two agents 2 m tall ignore each other once their
        // heights differ by 2 m or more.
        if (dtMathFabsf(pos[1] - other.y) >= (height + other.height) / 2.f) return;
        const float dx = pos[0] - other.x, dz = pos[2] - other.z;
        const float distSqr = dx * dx + dz * dz;
        if (distSqr > rangeSqr) return;
        // The squared distance is enough, as it is used only to order the list.
        n = addNeighbour(other.id, distSqr, found, n, DT_CROWDAGENT_MAX_NEIGHBOURS);
    });
    for (int i = 0; i < n; ++i) result[i] = found[i].idx;
    return n;
}

// The corner functions take agents that have a path (and so a steering record).
void smoothSteerDirection(const CrowdAgent& ag, float* dir) {
    if (!ag.ncorners) {
        dtVset(dir, 0, 0, 0);
        return;
    }
    const float* p0 = &ag.steering->cornerVerts[0];
    // With a single corner both pointers are the same, and the result below is simply the
    // direction to that corner.
    const float* p1 = &ag.steering->cornerVerts[std::min(1, ag.ncorners - 1) * 3];
    float dir0[3], dir1[3];
    dtVsub(dir0, p0, ag.npos);
    dtVsub(dir1, p1, ag.npos);
    dir0[1] = 0;
    dir1[1] = 0;
    const float len0 = dtVlen(dir0), len1 = dtVlen(dir1);
    if (len1 > 0.001f) dtVscale(dir1, dir1, 1.f / len1);
    // Leans away from the second corner so that the turn is taken wide. With the first corner at
    // (0, 4) and the second at (3, 4) from the agent, dir1 becomes (0.6, 0.8), and dir is (0 -
    // 1.2, 4 - 1.6) = (-1.2, 2.4), to the side opposite the turn.
    dir[0] = dir0[0] - dir1[0] * len0 * 0.5f;
    dir[1] = 0;
    dir[2] = dir0[2] - dir1[2] * len0 * 0.5f;
    dtVnormalize(dir);
}

// Heads straight for the next corner in the ground plane; zero when there are no corners, so the
// agent then wants to stand.
void straightSteerDirection(const CrowdAgent& ag, float* dir) {
    if (!ag.ncorners) {
        dtVset(dir, 0, 0, 0);
        return;
    }
    dtVsub(dir, &ag.steering->cornerVerts[0], ag.npos);
    dir[1] = 0;
    dtVnormalize(dir);
}

// Gives the distance to the path's end, capped at range, once the end is among the corners found.
// Until then it gives range itself, which the caller's division turns into full speed.
float distanceToGoal(const CrowdAgent& ag, float range) {
    if (!ag.ncorners) return range;
    const CrowdAgent::Steering& s = *ag.steering;
    if (s.cornerFlags[ag.ncorners - 1] & DT_STRAIGHTPATH_END)
        return std::min(dtVdist2D(ag.npos, &s.cornerVerts[(ag.ncorners - 1) * 3]), range);
    return range;
}

// Brings vel towards nvel and then moves by the new vel. With an acceleration of 8 and a step of
// 0.05 s, the velocity changes by at most 0.4 m/s, so a wanted change of 2 m/s is scaled by 0.2. A
// speed at or below 0.0001 becomes exactly zero and the agent stays put.
void integrate(CrowdAgent& ag, float dt) {
    // Velocity changes by at most the acceleration allows.
    const float maxDelta = ag.params.maxAcceleration * dt;
    float dv[3];
    dtVsub(dv, ag.nvel, ag.vel);
    const float ds = dtVlen(dv);
    if (ds > maxDelta) dtVscale(dv, dv, maxDelta / ds);
    dtVadd(ag.vel, ag.vel, dv);
    if (dtVlen(ag.vel) > 0.0001f) dtVmad(ag.npos, ag.npos, ag.vel, dt);
    else dtVset(ag.vel, 0, 0, 0);
}

}  // namespace

// The queries come from Detour's allocator and so must go back through its own free functions.
Crowd::~Crowd() {
    for (dtNavMeshQuery* q : queries_) dtFreeNavMeshQuery(q);
    for (dtObstacleAvoidanceQuery* q : avoidance_) dtFreeObstacleAvoidanceQuery(q);
}

// Returns false at the first allocation or set-up that fails. One navigation query and one
// avoidance query are made per thread, since both hold working state and two workers cannot share
// one.
bool Crowd::init(int maxAgents, float maxAgentRadius, const dtNavMesh* mesh, int threads) {
    maxAgents_ = maxAgents;
    maxAgentRadius_ = maxAgentRadius;
    // Half the size of the box searched for a polygon when an agent is placed or has lost its own:
    // for a radius of 0.5 m, 1 m to each side and 0.75 m up and down.
    dtVset(placementHalfExtents_, maxAgentRadius * 2.f, maxAgentRadius * 1.5f, maxAgentRadius * 2.f);
    for (int t = 0; t < std::max(threads, 1); ++t) {
        dtObstacleAvoidanceQuery* avoid = dtAllocObstacleAvoidanceQuery();
        if (!avoid) return false;
        // Stored before its init is checked, so the destructor frees it even when init fails; the
        // navigation query below is handled the same way.
        avoidance_.push_back(avoid);
        if (!avoid->init(6, 8)) return false;
        dtNavMeshQuery* q = dtAllocNavMeshQuery();
        if (!q) return false;
        queries_.push_back(q);
        if (dtStatusFailed(q->init(mesh, kCommonNodes))) return false;
    }
    // DetourCrowd's defaults for every avoidance set-up.
    for (dtObstacleAvoidanceParams& p : avoidanceParams_) {
        p = dtObstacleAvoidanceParams{};
        p.velBias = 0.4f;
        p.weightDesVel = 2.f;
        p.weightCurVel = 0.75f;
        p.weightSide = 0.75f;
        p.weightToi = 2.5f;
        p.horizTime = 2.5f;
        p.gridSize = 33;
        p.adaptiveDivs = 7;
        p.adaptiveRings = 2;
        p.adaptiveDepth = 5;
    }
    pathResult_.assign(kMaxPathResult, 0);
    if (!pathQueue_.init(kMaxPathResult, kPathQueueNodes, const_cast<dtNavMesh*>(mesh))) return false;
    // Allocated once and not resized in a step: the active list holds pointers into this array,
    // and an agent's index is its distance from the start.
    agents_ = std::make_unique<CrowdAgent[]>(size_t(maxAgents));
    active_.reserve(size_t(maxAgents));
    for (int i = 0; i < maxAgents; ++i) {
        CrowdAgent& ag = agents_[i];
        if (!ag.corridor.init(kStandingCorridorRoom)) return false;
        ag.corridorRoom = kStandingCorridorRoom;
    }
    return true;
}

// Replaces the corridor with one of `room` polygons and returns whether that room was obtained.
// Any pointer got earlier from the corridor's getPath is dead afterwards.
bool Crowd::resizeCorridor(CrowdAgent& ag, int room) {
    // A corridor cannot be resized in place: a fresh one takes over the path, its target and the
    // position.
    int n = ag.corridor.getPathCount();
    dtPolyRef path[kMaxPathResult];
    float pos[3], target[3];
    std::memcpy(path, ag.corridor.getPath(), sizeof(dtPolyRef) * size_t(n));
    dtVcopy(pos, ag.corridor.getPos());
    dtVcopy(target, ag.corridor.getTarget());
    ag.corridor.~dtPathCorridor();
    // Detour's corridor sets up its buffer just once in its life, so the object is destroyed and
    // built again in the same place.
    new (&ag.corridor) dtPathCorridor();
    const bool resized = ag.corridor.init(room);
    if (!resized) {
        // Out of memory: the old room again.
        ag.corridor.~dtPathCorridor();
        new (&ag.corridor) dtPathCorridor();
        if (!ag.corridor.init(ag.corridorRoom)) return false;
    } else {
        ag.corridorRoom = room;
    }
    // A smaller room keeps the polygons nearest the agent and cuts the far end.
    n = std::min(n, ag.corridorRoom);
    if (n > 0) {
        // Both calls are needed and in this order: reset sets the position but leaves a path of
        // one polygon with the target at that position, and setCorridor then puts in the real path
        // and target without touching the position.
        ag.corridor.reset(path[0], pos);
        ag.corridor.setCorridor(target, path, n);
    }
    return resized;
}

// Must run before any Detour call that can lengthen the corridor. A request for 52 polygons gives
// (52 + 32 + 31) / 32 * 32 = 96, so a slowly growing path does not reallocate at each call. It
// only grows the room; shrinking is left to addAgent and the end of the step.
void Crowd::makeCorridorRoom(CrowdAgent& ag, int polys) {
    polys = std::min(polys, kMaxPathResult);
    if (ag.corridorRoom >= polys || ag.corridor.getPathCount() <= 0) return;
    // Twice the headroom beyond what is asked (out of memory: the old corridor stays).
    resizeCorridor(ag, std::min(kMaxPathResult, std::max(kPathCorridorRoom, (polys + kCorridorHeadroom + 31) / 32 * 32)));
}

// Gives the agent a steering record when it avoids obstacles or has a path, and takes the record
// back when neither holds. It changes the shared pool and the held count, so it must run outside
// the parallel phases.
void Crowd::updateSteering(CrowdAgent& ag) {
    const bool steers = (ag.params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE) || !hasNoPath(ag);
    if (!steers) {
        releaseSteering(ag);
        return;
    }
    if (ag.steering) return;
    if (freeSteering_.empty()) {
        ag.steering = std::make_unique<CrowdAgent::Steering>();
    } else {
        ag.steering = std::move(freeSteering_.back());
        freeSteering_.pop_back();
    }
    // A record from the pool still holds the walls of the agent that had it last.
    ag.steering->boundary.reset();
    ++steeringHeld_;
}

// Records go in at the back and are taken from the back, so the front of the pool holds those free
// the longest; the trimming in update relies on this order. Does nothing for an agent without a
// record.
void Crowd::releaseSteering(CrowdAgent& ag) {
    if (!ag.steering) return;
    freeSteering_.push_back(std::move(ag.steering));
    --steeringHeld_;
}

// Null for a type out of range.
const dtObstacleAvoidanceParams* Crowd::getObstacleAvoidanceParams(int type) const {
    return type >= 0 && type < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS ? &avoidanceParams_[type] : nullptr;
}

void Crowd::setObstacleAvoidanceParams(int type, const dtObstacleAvoidanceParams* params) {
    if (type >= 0 && type < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS) avoidanceParams_[type] = *params;
}

// Takes effect at the next step. Values are copied as they come; only the index is checked.
void Crowd::updateAgentParameters(int index, const dtCrowdAgentParams* params) {
    if (index >= 0 && index < maxAgents_) agents_[index].params = *params;
}

// Takes the lowest free slot, so an index is used again after its agent is removed. Returns -1
// when every slot is taken.
int Crowd::addAgent(const float* pos, const dtCrowdAgentParams* params) {
    int index = -1;
    for (int i = 0; i < maxAgents_; ++i)
        if (!agents_[i].active) {
            index = i;
            break;
        }
    if (index < 0) return -1;
    CrowdAgent& ag = agents_[index];
    // Comes before the search below, which picks its filter by the new queryFilterType.
    updateAgentParameters(index, params);
    float nearest[3];
    dtPolyRef ref = 0;
    dtVcopy(nearest, pos);
    if (dtStatusFailed(queries_[0]->findNearestPoly(pos, placementHalfExtents_, &filters_[ag.params.queryFilterType], &ref,
                                                    nearest))) {
        dtVcopy(nearest, pos);
        // Without a polygon the agent still gets its slot, but in the invalid state, which the
        // movement phases pass over.
        ref = 0;
    }
    // Cuts the path to one polygon first, so the shrinking below loses nothing.
    ag.corridor.reset(ref, nearest);
    if (ag.corridorRoom > kStandingCorridorRoom) resizeCorridor(ag, kStandingCorridorRoom);  // a slot left by a walker
    clearWalls(ag);
    ag.partial = false;
    ag.topologyOptTime = 0;
    ag.targetReplanTime = 0;
    ag.nneis = 0;
    dtVset(ag.dvel, 0, 0, 0);
    dtVset(ag.nvel, 0, 0, 0);
    dtVset(ag.vel, 0, 0, 0);
    dtVcopy(ag.npos, nearest);
    ag.desiredSpeed = 0;
    ag.state = ref ? DT_CROWDAGENT_STATE_WALKING : DT_CROWDAGENT_STATE_INVALID;
    ag.targetState = DT_CROWDAGENT_TARGET_NONE;
    ag.active = true;
    return index;
}

// The slot keeps its corridor for the next agent, while the steering record returns to the pool at
// once. The active list catches up when the next update rebuilds it.
void Crowd::removeAgent(int index) {
    if (index < 0 || index >= maxAgents_) return;
    agents_[index].active = false;
    releaseSteering(agents_[index]);
}

// Only records the wish; updateMoveRequest does the searching. A zero ref marks the target as
// failed. With `replan` the new search is tied to the corridor already being walked. It writes
// nothing but this agent, so the parallel validity check may call it.
bool Crowd::requestMove(int index, dtPolyRef ref, const float* pos, bool replan) {
    if (index < 0 || index >= maxAgents_) return false;
    CrowdAgent& ag = agents_[index];
    dtVcopy(ag.targetPos, pos);
    ag.targetRef = ref;
    ag.targetPathqRef = DT_PATHQ_INVALID;
    ag.targetReplan = replan;
    ag.targetState = ref ? DT_CROWDAGENT_TARGET_REQUESTING : DT_CROWDAGENT_TARGET_FAILED;
    return true;
}

bool Crowd::requestMoveTarget(int index, dtPolyRef ref, const float* pos) {
    if (!ref) return false;
    return requestMove(index, ref, pos, false);
}

bool Crowd::resetMoveTarget(int index) {
    if (index < 0 || index >= maxAgents_) return false;
    CrowdAgent& ag = agents_[index];
    ag.targetRef = 0;
    dtVset(ag.targetPos, 0, 0, 0);
    // The steering phase leaves dvel alone for an agent without a target, so without this the last
    // wanted velocity would go on moving it.
    dtVset(ag.dvel, 0, 0, 0);
    ag.targetPathqRef = DT_PATHQ_INVALID;
    ag.targetReplan = false;
    ag.targetState = DT_CROWDAGENT_TARGET_NONE;
    return true;
}

// ---- the serial phases ---------------------------------------------------------------------------

void Crowd::checkPathValidity(CrowdAgent& ag, int index, float dt, dtNavMeshQuery* query) {
    if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
    const dtQueryFilter* filter = &filters_[ag.params.queryFilterType];
    // Counts the time since the path was last settled. It drives the replan delay below and also
    // decides who goes first to the path queue.
    ag.targetReplanTime += dt;
    bool replan = false;
    // The agent's own place first.
    float agentPos[3];
    dtPolyRef agentRef = ag.corridor.getFirstPoly();
    dtVcopy(agentPos, ag.npos);
    // Fails when the polygon is gone from the mesh or the filter no longer admits it.
    if (!query->isValidPolyRef(agentRef, filter)) {
        float nearest[3];
        dtVcopy(nearest, agentPos);
        agentRef = 0;
        query->findNearestPoly(ag.npos, placementHalfExtents_, filter, &agentRef, nearest);
        dtVcopy(agentPos, nearest);
        // No ground near by: the agent leaves the simulation's movement, since the later phases
        // handle only walking agents.
        if (!agentRef) {
            ag.corridor.reset(0, agentPos);
            ag.partial = false;
            clearWalls(ag);
            ag.state = DT_CROWDAGENT_STATE_INVALID;
            return;
        }
        // Puts the new polygon at the front without a proper link to the rest of the path, hence
        // the replan set below. An agent without a path gets its corridor cut back to one polygon
        // at the end of the step.
        ag.corridor.fixPathStart(agentRef, agentPos);
        clearWalls(ag);
        dtVcopy(ag.npos, agentPos);
        replan = true;
    }
    // The place was checked first because an agent that stands or is driven by velocity needs
    // valid ground too; the rest concerns paths alone.
    if (hasNoPath(ag)) return;
    // Then its target.
    if (ag.targetState != DT_CROWDAGENT_TARGET_FAILED) {
        if (!query->isValidPolyRef(ag.targetRef, filter)) {
            float nearest[3];
            dtVcopy(nearest, ag.targetPos);
            ag.targetRef = 0;
            query->findNearestPoly(ag.targetPos, placementHalfExtents_, filter, &ag.targetRef, nearest);
            dtVcopy(ag.targetPos, nearest);
            replan = true;
        }
        // The target has no polygon near it any more: the agent drops the path and keeps its
        // place. The state set here also stops the request at the end, although replan is true.
        if (!ag.targetRef) {
            ag.corridor.reset(agentRef, agentPos);
            ag.partial = false;
            ag.targetState = DT_CROWDAGENT_TARGET_NONE;
        }
    }
    // Looks at the first ten polygons only, so a break farther along is noticed when the agent
    // comes closer to it.
    if (!ag.corridor.isValid(kCheckLookAhead, query, filter)) replan = true;
    // Near the end of a path that stops short of the target: plan again.
    if (ag.targetState == DT_CROWDAGENT_TARGET_VALID && ag.targetReplanTime > kTargetReplanDelay &&
        ag.corridor.getPathCount() < kCheckLookAhead && ag.corridor.getLastPoly() != ag.targetRef)
        replan = true;
    if (replan && ag.targetState != DT_CROWDAGENT_TARGET_NONE) requestMove(index, ag.targetRef, ag.targetPos, true);
}

// Runs on the calling thread, as it shares one query, the path queue and the result buffer among
// the agents. An agent goes from requesting either straight to valid or through waiting for the
// queue and waiting for the path.
void Crowd::updateMoveRequest() {
    dtNavMeshQuery* query = queries_[0];
    CrowdAgent* queue[kPathMaxAgents];
    int nqueue = 0;
    // New requests: a quick search towards the goal, the rest through the path queue.
    for (int i = 0; i < maxAgents_; ++i) {
        CrowdAgent& ag = agents_[i];
        if (!ag.active || ag.state == DT_CROWDAGENT_STATE_INVALID || hasNoPath(ag)) continue;
        const dtQueryFilter* filter = &filters_[ag.params.queryFilterType];
        if (ag.targetState == DT_CROWDAGENT_TARGET_REQUESTING) {
            const dtPolyRef* path = ag.corridor.getPath();
            const int npath = ag.corridor.getPathCount();
            constexpr int kMaxRes = 32, kMaxIter = 20;
            float reqPos[3];
            dtPolyRef reqPath[kMaxRes];
            int reqPathCount = 0;
            // A search of at most 20 iterations gives the agent something to walk on in the same
            // step, even if the whole path must come from the queue.
            query->initSlicedFindPath(path[0], ag.targetRef, ag.npos, ag.targetPos, filter);
            query->updateSlicedFindPath(kMaxIter, nullptr);
            // A replan ends at the farthest polygon of the present corridor that the search
            // reached, which keeps the agent on its way; a new request takes the best path found
            // towards the target.
            dtStatus status = ag.targetReplan
                                  ? query->finalizeSlicedFindPathPartial(path, npath, reqPath, &reqPathCount, kMaxRes)
                                  : query->finalizeSlicedFindPath(reqPath, &reqPathCount, kMaxRes);
            if (!dtStatusFailed(status) && reqPathCount > 0) {
                // The quick path stops short, so the corridor's target becomes the point of its
                // last polygon closest to the real target.
                if (reqPath[reqPathCount - 1] != ag.targetRef) {
                    status = query->closestPointOnPoly(reqPath[reqPathCount - 1], ag.targetPos, reqPos, nullptr);
                    if (dtStatusFailed(status)) reqPathCount = 0;
                } else {
                    dtVcopy(reqPos, ag.targetPos);
                }
            } else {
                reqPathCount = 0;
            }
            // Nothing usable was found: the agent waits on its own polygon, and the queued search
            // starts from there.
            if (!reqPathCount) {
                dtVcopy(reqPos, ag.npos);
                reqPath[0] = path[0];
                reqPathCount = 1;
            }
            // Growing the corridor frees the buffer that `path` points into, so `path` must not be
            // read after this.
            makeCorridorRoom(ag, reqPathCount + kCorridorHeadroom);
            ag.corridor.setCorridor(reqPos, reqPath, reqPathCount);
            clearWalls(ag);
            ag.partial = false;
            if (reqPath[reqPathCount - 1] == ag.targetRef) {
                ag.targetState = DT_CROWDAGENT_TARGET_VALID;
                ag.targetReplanTime = 0.f;
            } else {
                ag.targetState = DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE;
            }
        }
        // Not an else: an agent whose quick search fell short joins the queue in the same step.
        // Those with the longest targetReplanTime go first, and one left out keeps its time and so
        // moves up.
        if (ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE)
            nqueue = addToQueue<&CrowdAgent::targetReplanTime>(&ag, queue, nqueue, kPathMaxAgents);
    }
    for (int i = 0; i < nqueue; ++i) {
        CrowdAgent& ag = *queue[i];
        // Searches on from the end of the quick path, so the agent can walk that part meanwhile.
        ag.targetPathqRef = pathQueue_.request(ag.corridor.getLastPoly(), ag.targetRef, ag.corridor.getTarget(),
                                               ag.targetPos, &filters_[ag.params.queryFilterType]);
        // When the path queue has no place, the state stays as it is and the agent tries again in
        // the next step.
        if (ag.targetPathqRef != DT_PATHQ_INVALID) ag.targetState = DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
    }
    // The iterations are a budget for the whole queue, so long searches spread over several steps.
    pathQueue_.update(kMaxItersPerUpdate);
    // Finished searches: merged with the corridor walked meanwhile.
    for (int i = 0; i < maxAgents_; ++i) {
        CrowdAgent& ag = agents_[i];
        if (!ag.active || hasNoPath(ag) || ag.targetState != DT_CROWDAGENT_TARGET_WAITING_FOR_PATH) continue;
        dtStatus status = pathQueue_.getRequestStatus(ag.targetPathqRef);
        // A failed search starts over with a quick one. A search still running matches neither
        // branch and is left alone.
        if (dtStatusFailed(status)) {
            ag.targetPathqRef = DT_PATHQ_INVALID;
            ag.targetState = ag.targetRef ? DT_CROWDAGENT_TARGET_REQUESTING : DT_CROWDAGENT_TARGET_FAILED;
            ag.targetReplanTime = 0.f;
        } else if (dtStatusSucceed(status)) {
            const dtPolyRef* path = ag.corridor.getPath();
            const int npath = ag.corridor.getPathCount();
            float targetPos[3];
            dtVcopy(targetPos, ag.targetPos);
            dtPolyRef* res = pathResult_.data();
            bool valid = true;
            int nres = 0;
            status = pathQueue_.getPathResult(ag.targetPathqRef, res, &nres, kMaxPathResult);
            // An empty result or one that no longer joins the corridor ends in the failed state
            // below.
            if (dtStatusFailed(status) || !nres) valid = false;
            ag.partial = dtStatusDetail(status, DT_PARTIAL_RESULT);
            // The search started where the corridor ended when it was asked for.
            if (valid && path[npath - 1] != res[0]) valid = false;
            if (valid) {
                // The joint polygon is in both lists and is kept once. Corridor A B C and result C
                // D E: the result moves to slot 2, A B is copied in front, and the count becomes 3
                // + 2 = 5 for A B C D E.
                if (npath > 1) {
                    // Cuts the far end to fit the buffer: a corridor of 57 leaves room for 200 of
                    // a result of 256. The last polygon may then not be the target's, which the
                    // check further down deals with.
                    if ((npath - 1) + nres > kMaxPathResult) nres = kMaxPathResult - (npath - 1);
                    std::memmove(res + npath - 1, res, sizeof(dtPolyRef) * size_t(nres));
                    std::memcpy(res, path, sizeof(dtPolyRef) * size_t(npath - 1));
                    nres += npath - 1;
                    // Remove back-and-forths.
                    for (int j = 0; j < nres; ++j)
                        if (j - 1 >= 0 && j + 1 < nres && res[j - 1] == res[j + 1]) {
                            // In A B C B D the C at j = 2 has B on both sides: B D moves to slot 1
                            // and A B D remains. Stepping j back two lets the loop look at the new
                            // neighbours as well, where another such pair may have formed.
                            std::memmove(res + (j - 1), res + (j + 1), sizeof(dtPolyRef) * size_t(nres - (j + 1)));
                            nres -= 2;
                            j -= 2;
                        }
                }
                if (res[nres - 1] != ag.targetRef) {
                    float nearest[3];
                    // The path ends before the target, so the corridor aims at the closest point
                    // of its last polygon.
                    status = query->closestPointOnPoly(res[nres - 1], targetPos, nearest, nullptr);
                    if (dtStatusSucceed(status)) dtVcopy(targetPos, nearest);
                    else valid = false;
                }
            }
            if (valid) {
                makeCorridorRoom(ag, nres + kCorridorHeadroom);
                ag.corridor.setCorridor(targetPos, res, nres);
                clearWalls(ag);
                ag.targetState = DT_CROWDAGENT_TARGET_VALID;
            } else {
                ag.targetState = DT_CROWDAGENT_TARGET_FAILED;
            }
            // Restarts the replan delay, whether the search worked or not.
            ag.targetReplanTime = 0.f;
        }
    }
}

void Crowd::updateTopologyOptimization(float dt) {
    if (active_.empty()) return;
    CrowdAgent* queue[kOptMaxAgents];
    int nqueue = 0;
    for (CrowdAgent* ag : active_) {
        if (ag->state != DT_CROWDAGENT_STATE_WALKING || hasNoPath(*ag)) continue;
        if (!(ag->params.updateFlags & DT_CROWD_OPTIMIZE_TOPO)) continue;
        // Time adds up only while the agent walks a path with this option on.
        ag->topologyOptTime += dt;
        if (ag->topologyOptTime >= kOptTimeThreshold)
            nqueue = addToQueue<&CrowdAgent::topologyOptTime>(ag, queue, nqueue, kOptMaxAgents);
    }
    for (int i = 0; i < nqueue; ++i) {
        makeCorridorRoom(*queue[i], queue[i]->corridor.getPathCount() + kCorridorHeadroom);
        queue[i]->corridor.optimizePathTopology(queries_[0], &filters_[queue[i]->params.queryFilterType]);
        // Only the agent served starts again from zero. The others keep their time, so the one
        // waiting longest is next: with 50 agents due, a turn comes about every 50 steps.
        queue[i]->topologyOptTime = 0;
    }
}

// ---- the step ------------------------------------------------------------------------------------

template <class F>
void Crowd::forEachActive(JobPool* jobs, F fn) {
    // Calls fn with the agent, its position in the active list and the worker's number, which
    // picks the queries. It stays on the calling thread for small crowds or when there are fewer
    // queries than threads. Agents run in no fixed order, so fn must not read what it writes to
    // other agents' records.
    const int n = int(active_.size());
    auto run = [&](int begin, int end, int worker) {
        for (int i = begin; i < end; ++i) fn(*active_[size_t(i)], i, worker);
    };
    if (jobs && jobs->threads() > 1 && n >= parallelFrom_ && int(queries_.size()) >= jobs->threads())
        jobs->parallelFor(n, grain_, run);
    else run(0, n, 0);
}

void Crowd::update(float dt, JobPool* jobs) {
    // The list stays unchanged for the rest of the step, so a position in it names the same agent
    // in every phase.
    active_.clear();
    for (int i = 0; i < maxAgents_; ++i)
        if (agents_[i].active) active_.push_back(&agents_[i]);
    CrowdAgent* const base = agents_.get();
    // Turns an agent into its slot index. Slot indices and positions in the active list differ as
    // soon as a slot is empty, so the two must not be mixed.
    auto indexOf = [base](const CrowdAgent* ag) { return int(ag - base); };

    forEachActive(jobs, [&](CrowdAgent& ag, int, int t) { checkPathValidity(ag, indexOf(&ag), dt, queries_[size_t(t)]); });
    // After the validity check, so that replans asked for there are served in the same step.
    updateMoveRequest();
    updateTopologyOptimization(dt);

    // Steering records for the agents that start steering, back from those that stop; the neighbour
    // grid, in cells as wide as the longest neighbour range.
    gridItems_.resize(active_.size());
    float widestRange = 0.f, largestRadius = 0.f;
    for (size_t i = 0; i < active_.size(); ++i) {
        CrowdAgent& ag = *active_[i];
        // After the path requests, which can change whether an agent has a path, and before the
        // phases below, which use the record without testing for it.
        updateSteering(ag);
        gridItems_[i] = {ag.npos[0], ag.npos[1], ag.npos[2], ag.params.height, int(i)};
        widestRange = std::max(widestRange, ag.params.collisionQueryRange);
        largestRadius = std::max(largestRadius, ag.params.radius);
    }
    grid_.build(gridItems_, widestRange);
    // Free records beyond as many as are held (or a few dozen) go back to the heap, the longest
    // free first: a moment when most agents set off does not keep its records for the rest of a
    // battle in which most stand.
    const size_t keep = size_t(std::max(steeringHeld_, kSpareSteeringRecords));
    if (freeSteering_.size() > keep) freeSteering_.erase(freeSteering_.begin(), freeSteering_.end() - std::ptrdiff_t(keep));

    // Walls near by and the agents to steer round; the next corners, and a shortcut when the one after
    // is in sight; steering: the wanted velocity. (One phase: none of it reads what another agent
    // writes here.)
    forEachActive(jobs, [&](CrowdAgent& ag, int activeIndex, int t) {
        if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
        dtNavMeshQuery* query = queries_[size_t(t)];
        const dtQueryFilter* filter = &filters_[ag.params.queryFilterType];
        if (ag.params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE) {
            dtLocalBoundary& walls = ag.steering->boundary;
            // Walls are gathered again after a move of a quarter of the range: with a range of 4
            // m, after more than 1 m.
            const float updateThr = ag.params.collisionQueryRange * 0.25f;
            if (dtVdist2DSqr(ag.npos, walls.getCenter()) > dtSqr(updateThr) || !walls.isValid(query, filter))
                walls.update(ag.corridor.getFirstPoly(), ag.npos, ag.params.collisionQueryRange, query, filter);
        }
        // An agent that neither avoids nor keeps apart from others needs only those it overlaps
        // (to be pushed apart): the nearest within a shorter range are the same agents.
        const bool steers = ag.params.updateFlags & (DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION);
        // With radii of 0.5 m and a query range of 8 m, an agent that does not steer searches just
        // 1 m around itself.
        const float range = steers ? ag.params.collisionQueryRange
                                   : std::min(ag.params.collisionQueryRange, ag.params.radius + largestRadius);
        ag.nneis = findNeighbours(ag.npos, ag.params.height, range, activeIndex, ag.neis, grid_);
        // The grid answers with positions in the active list; from here on neis holds slot
        // indices, as the later phases index the agent array directly.
        for (int j = 0; j < ag.nneis; ++j) ag.neis[j] = indexOf(active_[size_t(ag.neis[j])]);

        if (!hasNoPath(ag)) {
            CrowdAgent::Steering& s = *ag.steering;
            ag.ncorners = ag.corridor.findCorners(s.cornerVerts, s.cornerFlags, s.cornerPolys, DT_CROWDAGENT_MAX_CORNERS,
                                                  query, filter);
            if ((ag.params.updateFlags & DT_CROWD_OPTIMIZE_VIS) && ag.ncorners > 0) {
                // Aims at the second corner, or at the only one. The corners already found stay in
                // use for this step even if the corridor is shortened.
                const float* target = &s.cornerVerts[std::min(1, ag.ncorners - 1) * 3];
                makeCorridorRoom(ag, ag.corridor.getPathCount() + kCorridorHeadroom);
                ag.corridor.optimizePathVisibility(target, ag.params.pathOptimizationRange, query, filter);
            }
        }

        if (ag.targetState == DT_CROWDAGENT_TARGET_NONE) return;
        float dvel[3] = {0, 0, 0};
        if (ag.targetState == DT_CROWDAGENT_TARGET_VELOCITY) {
            dtVcopy(dvel, ag.targetPos);
            ag.desiredSpeed = dtVlen(ag.targetPos);
        } else {
            if (ag.params.updateFlags & DT_CROWD_ANTICIPATE_TURNS) smoothSteerDirection(ag, dvel);
            else straightSteerDirection(ag, dvel);
            // Slows down towards the end of the path.
            const float slowDownRadius = ag.params.radius * 2.f;
            // With a radius of 0.5 m the slowing starts 1 m before the end, and 0.25 m before it
            // the agent wants a quarter of its top speed.
            const float speedScale = distanceToGoal(ag, slowDownRadius) / slowDownRadius;
            ag.desiredSpeed = ag.params.maxSpeed;
            dtVscale(dvel, dvel, ag.desiredSpeed * speedScale);
        }
        if (ag.params.updateFlags & DT_CROWD_SEPARATION) {
            const float separationDist = ag.params.collisionQueryRange;
            const float invSeparationDist = 1.f / separationDist;
            float w = 0, disp[3] = {0, 0, 0};
            for (int j = 0; j < ag.nneis; ++j) {
                const CrowdAgent& nei = base[ag.neis[j]];
                float diff[3];
                dtVsub(diff, ag.npos, nei.npos);
                diff[1] = 0;
                const float distSqr = dtVlenSqr(diff);
                // Skips a neighbour at the same spot, which gives no direction to move away in and
                // would divide by almost zero.
                if (distSqr < 0.00001f || distSqr > dtSqr(separationDist)) continue;
                const float dist = dtMathSqrtf(distSqr);
                // The push fades with the square of the distance: full weight close by, 0.75 of it
                // at half the range and none at the edge.
                const float weight = ag.params.separationWeight * (1.f - dtSqr(dist * invSeparationDist));
                dtVmad(disp, disp, diff, weight / dist);
                w += 1.f;
            }
            if (w > 0.0001f) {
                dtVmad(dvel, dvel, disp, 1.f / w);
                const float speedSqr = dtVlenSqr(dvel), desiredSqr = dtSqr(ag.desiredSpeed);
                if (speedSqr > desiredSqr) dtVscale(dvel, dvel, desiredSqr / speedSqr);
            }
        }
        dtVcopy(ag.dvel, dvel);
    });

    // Velocity planning: the wanted velocity made safe from neighbours and walls.
    forEachActive(jobs, [&](CrowdAgent& ag, int, int t) {
        // A phase of its own because it reads the neighbours' dvel, which must be finished for the
        // whole crowd. It writes only nvel, so positions and velocities read here are still those
        // from the start of the step.
        if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
        if (!(ag.params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE)) {
            dtVcopy(ag.nvel, ag.dvel);
            return;
        }
        dtObstacleAvoidanceQuery* avoid = avoidance_[size_t(t)];
        // One avoidance query serves many agents in turn and would otherwise keep the last one's
        // circles and walls.
        avoid->reset();
        for (int j = 0; j < ag.nneis; ++j) {
            const CrowdAgent& nei = base[ag.neis[j]];
            avoid->addCircle(nei.npos, nei.params.radius, nei.vel, nei.dvel);
        }
        const dtLocalBoundary& walls = ag.steering->boundary;
        for (int j = 0; j < walls.getSegmentCount(); ++j) {
            const float* s = walls.getSegment(j);
            // Leaves out walls that the agent sees from behind.
            if (dtTriArea2D(ag.npos, s, s + 3) < 0.f) continue;
            avoid->addSegment(s, s + 3);
        }
        avoid->sampleVelocityAdaptive(ag.npos, ag.params.radius, ag.desiredSpeed, ag.vel, ag.dvel, ag.nvel,
                                      &avoidanceParams_[ag.params.obstacleAvoidanceType], nullptr);
    });

    forEachActive(jobs, [&](CrowdAgent& ag, int, int) {
        // Waits until velocity planning is finished, since it changes the vel and npos that
        // planning reads from neighbours.
        if (ag.state == DT_CROWDAGENT_STATE_WALKING) integrate(ag, dt);
    });

    // Agents that overlap push each other apart, in four rounds.
    for (int iter = 0; iter < 4; ++iter) {
        // Works out the pushes from positions that stay still; they are applied in a separate
        // pass, so the result does not depend on which agent is handled first.
        forEachActive(jobs, [&](CrowdAgent& ag, int, int) {
            if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
            const int idx0 = indexOf(&ag);
            dtVset(ag.disp, 0, 0, 0);
            float w = 0;
            for (int j = 0; j < ag.nneis; ++j) {
                const CrowdAgent& nei = base[ag.neis[j]];
                const int idx1 = ag.neis[j];
                float diff[3];
                dtVsub(diff, ag.npos, nei.npos);
                diff[1] = 0;
                float dist = dtVlenSqr(diff);
                // Still the squared distance here; the root is taken only for agents that overlap.
                if (dist > dtSqr(ag.params.radius + nei.params.radius)) continue;
                dist = dtMathSqrtf(dist);
                float pen = (ag.params.radius + nei.params.radius) - dist;
                if (dist < 0.0001f) {
                    // On top of each other: diverging directions.
                    if (idx0 > idx1) dtVset(diff, -ag.dvel[2], 0, ag.dvel[0]);
                    else dtVset(diff, ag.dvel[2], 0, -ag.dvel[0]);
                    pen = 0.01f;
                } else {
                    // Includes 1 / dist because diff is not normalised: the push is then half the
                    // overlap times the factor, whatever the distance.
                    pen = (1.f / dist) * (pen * 0.5f) * kCollisionResolveFactor;
                }
                dtVmad(ag.disp, ag.disp, diff, pen);
                w += 1.f;
            }
            // The average of the pushes, so an agent in a tight crowd is not thrown far by their
            // sum.
            if (w > 0.0001f) dtVscale(ag.disp, ag.disp, 1.f / w);
        });
        // The fourth round's push is left in disp for the next phase, which adds it just before
        // the move along the mesh.
        if (iter < 3)
            forEachActive(jobs, [&](CrowdAgent& ag, int, int) {
                if (ag.state == DT_CROWDAGENT_STATE_WALKING) dtVadd(ag.npos, ag.npos, ag.disp);
            });
    }

    // The last push, and along the mesh to the new position.
    forEachActive(jobs, [&](CrowdAgent& ag, int, int t) {
        if (ag.state != DT_CROWDAGENT_STATE_WALKING) return;
        dtVadd(ag.npos, ag.npos, ag.disp);
        makeCorridorRoom(ag, ag.corridor.getPathCount() + kMoveHeadroom);
        // Walks the corridor from its old position towards the wanted one and stays on the mesh,
        // so a push through a wall ends at the wall. The position reached is copied back, which
        // keeps npos and the corridor in agreement.
        ag.corridor.movePosition(ag.npos, queries_[size_t(t)], &filters_[ag.params.queryFilterType]);
        dtVcopy(ag.npos, ag.corridor.getPos());
        if (hasNoPath(ag)) {
            // Without a path the corridor is only the ground under the agent; left alone, it would
            // gather the polygons passed on the way.
            ag.corridor.reset(ag.corridor.getFirstPoly(), ag.npos);
            ag.partial = false;
            // Its one polygon needs no more than a standing agent's room.
            if (ag.corridorRoom > kStandingCorridorRoom) resizeCorridor(ag, kStandingCorridorRoom);
        }
    });
}

}  // namespace vm::nav
