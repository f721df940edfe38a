#pragma once
// The navigation crowd: the agents on the mesh and their step, built from Detour's public parts
// (path corridor, local boundary, obstacle avoidance, path queue) and a neighbour grid of our own,
// so that the per-agent phases of a step can run on several threads. It keeps what DetourCrowd's
// agent records hold (in records of its own, below) and its order of work, so its agents take the
// decisions a DetourCrowd's would, by the same rules:
//
//   serial:   move requests and the path queue, path topology, the neighbour grid;
//   parallel: path validity; walls, neighbours, corners, shortcuts and steering; velocity planning;
//             integration; four rounds of collision push-apart; moving along the mesh. Crowds of
//             fewer than about a thousand agents run it all on the calling thread.
//
// Where it does less than DetourCrowd, the agent ends up the same: an agent that does not avoid
// obstacles keeps no wall list (only avoidance reads it), and one that neither avoids nor keeps
// apart looks for neighbours only as far as it could overlap one. Where it differs: every agent in
// range is a neighbour candidate (DetourCrowd's grid stops after 32, which in a dense crowd can
// leave out the nearest); and an agent that stops avoiding gives its walls back, so that when it
// avoids again without a new move request it looks them up afresh where DetourCrowd might still use
// the old ones (a move request clears them in both).
//
// What that supports: in the tests' stories (up to 300 agents walking, standing and setting off
// in a yard) every agent moves bit for bit as DetourCrowd's. It is not a claim that a large crowd
// ends where DetourCrowd's does: once one agent's step differs, the difference spreads through its
// neighbours. nav_bench measures it: of 1,000 agents walking the city for 600 frames (ours driven
// by the navigation service, DetourCrowd given the same agent and avoidance settings), 21 end
// exactly where DetourCrowd puts them; the distance between the two is 0.8 m at the median, 13 m
// at p99 and 22 m at most. Same rules, not the same trajectories.
//
// Memory: most agents of a battle stand, and a standing agent needs neither walls nor corners nor
// a long corridor. So an agent's record holds only what every agent uses; the walls and the next
// corners live in a record of the crowd's pool, taken when the agent starts avoiding obstacles or
// following a path and given back when it does neither (records are reused, so a long battle
// keeps no more of them than agents steer at once, and gives back most of what a moment when
// many steered at once needed). A corridor starts with room for a standing agent's moves, grows
// before any change of it would need more, and shrinks again when its agent has no path.
//
// Between phases every thread waits for the others. A parallel phase writes only its own agent's
// record and reads others' records only as the previous phase left them, and every thread has its
// own mesh query and avoidance query, so the outcome is the same for any number of threads.
// Off-mesh connections are not used by our meshes and are not handled.
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <DetourObstacleAvoidance.h>
#include <DetourPathQueue.h>

#include <memory>
#include <vector>

#include "platform/nav/NeighbourGrid.h"

namespace vm {

class JobPool;

namespace nav {

/// One agent of the crowd: DetourCrowd's agent record (the same fields, which mean the same),
/// except that the walls and the next corners are in `steering` and the neighbours are indices.
struct CrowdAgent {
    /// What only an agent that avoids obstacles or follows a path uses.
    struct Steering {
        dtLocalBoundary boundary;  ///< the walls near by
        float cornerVerts[DT_CROWDAGENT_MAX_CORNERS * 3] = {};
        unsigned char cornerFlags[DT_CROWDAGENT_MAX_CORNERS] = {};
        dtPolyRef cornerPolys[DT_CROWDAGENT_MAX_CORNERS] = {};
    };

    bool active = false;
    unsigned char state = DT_CROWDAGENT_STATE_INVALID;
    bool partial = false;
    bool targetReplan = false;
    unsigned char targetState = DT_CROWDAGENT_TARGET_NONE;
    int ncorners = 0;  ///< of the last step that found corners (the corners are in `steering`)
    dtPathCorridor corridor;
    int corridorRoom = 0;  ///< polygons the corridor has room for
    float topologyOptTime = 0;
    int neis[DT_CROWDAGENT_MAX_NEIGHBOURS] = {};  ///< the nearest agents first, by index (no distances)
    int nneis = 0;
    float desiredSpeed = 0;
    float npos[3] = {}, disp[3] = {}, dvel[3] = {}, nvel[3] = {}, vel[3] = {};
    dtCrowdAgentParams params{};
    dtPolyRef targetRef = 0;
    float targetPos[3] = {};
    dtPathQueueRef targetPathqRef = DT_PATHQ_INVALID;
    float targetReplanTime = 0;
    /// From the crowd's pool while the agent avoids obstacles or has a path (as of its last step);
    /// null otherwise.
    std::unique_ptr<Steering> steering;
};

class Crowd {
public:
    Crowd() = default;
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    /// Room for `maxAgents` agents of radius up to `maxAgentRadius` (metres) on `mesh`, which must
    /// outlive the crowd; `threads` mesh queries for the parallel phases. False when out of memory.
    bool init(int maxAgents, float maxAgentRadius, const dtNavMesh* mesh, int threads = 1);

    /// The agent placed at the mesh point nearest `pos`; -1 when the crowd is full.
    int addAgent(const float* pos, const dtCrowdAgentParams* params);
    void removeAgent(int index);
    void updateAgentParameters(int index, const dtCrowdAgentParams* params);
    bool requestMoveTarget(int index, dtPolyRef ref, const float* pos);
    bool resetMoveTarget(int index);

    const CrowdAgent* getAgent(int index) const { return index >= 0 && index < maxAgents_ ? &agents_[index] : nullptr; }
    CrowdAgent* getEditableAgent(int index) { return index >= 0 && index < maxAgents_ ? &agents_[index] : nullptr; }
    int getAgentCount() const { return maxAgents_; }
    /// Steering records the crowd holds: those its agents hold and those kept for the next agents
    /// that steer (at most as many as are held, or a few dozen).
    int steeringRecords() const { return steeringHeld_ + int(freeSteering_.size()); }

    const dtObstacleAvoidanceParams* getObstacleAvoidanceParams(int type) const;
    void setObstacleAvoidanceParams(int type, const dtObstacleAvoidanceParams* params);
    dtQueryFilter* getEditableFilter(int i) { return i >= 0 && i < DT_CROWD_MAX_QUERY_FILTER_TYPE ? &filters_[i] : nullptr; }
    const dtQueryFilter* getFilter(int i) const { return i >= 0 && i < DT_CROWD_MAX_QUERY_FILTER_TYPE ? &filters_[i] : nullptr; }
    /// The query of the serial phases (and of callers between steps).
    dtNavMeshQuery* getNavMeshQuery() const { return queries_.empty() ? nullptr : queries_[0]; }

    /// Moves every agent by `dt` seconds; the parallel phases run on `jobs` when given.
    void update(float dt, JobPool* jobs = nullptr);
    /// The parallel phases use other threads from `fromAgents` active agents on, in jobs of `grain`
    /// agents. Each phase ends in a wait for every thread, which costs more than a small crowd's
    /// whole step; the defaults suit the machines we run on.
    void setParallelism(int fromAgents, int grain) {
        parallelFrom_ = fromAgents;
        grain_ = grain > 0 ? grain : 1;
    }

private:
    struct ThreadScratch;

    bool requestMove(int index, dtPolyRef ref, const float* pos, bool replan);
    void checkPathValidity(CrowdAgent& ag, int index, float dt, dtNavMeshQuery* query);
    void updateMoveRequest();
    void updateTopologyOptimization(float dt);
    /// Gives the agent's corridor room for at least `polys` polygons (up to the most a corridor
    /// holds), keeping its path, so that no change of the path is cut short earlier than in a
    /// corridor of the greatest size.
    void makeCorridorRoom(CrowdAgent& ag, int polys);
    /// A fresh corridor of room for `room` polygons holding as much of the agent's path as fits.
    /// False (the old corridor kept) when out of memory.
    static bool resizeCorridor(CrowdAgent& ag, int room);
    /// Gives the agent a steering record from the pool when it avoids obstacles or has a path, and
    /// takes it back when it does neither.
    void updateSteering(CrowdAgent& ag);
    void releaseSteering(CrowdAgent& ag);
    /// Runs fn(agent, active position, thread) for each active agent, in parallel when it can.
    template <class F>
    void forEachActive(JobPool* jobs, F fn);

    int maxAgents_ = 0;
    int parallelFrom_ = 1024, grain_ = 256;
    float maxAgentRadius_ = 0.f;
    float placementHalfExtents_[3] = {0, 0, 0};
    std::unique_ptr<CrowdAgent[]> agents_;
    std::vector<std::unique_ptr<CrowdAgent::Steering>> freeSteering_;  // records no agent holds
    int steeringHeld_ = 0;  // records agents hold
    std::vector<CrowdAgent*> active_;  // this step's active agents, in index order
    std::vector<dtNavMeshQuery*> queries_;  // one per thread; [0] also serves the serial phases
    std::vector<dtObstacleAvoidanceQuery*> avoidance_;  // one per thread
    NeighbourGrid grid_;
    std::vector<NeighbourGrid::Item> gridItems_;
    dtPathQueue pathQueue_;
    std::vector<dtPolyRef> pathResult_;
    dtObstacleAvoidanceParams avoidanceParams_[DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS];
    dtQueryFilter filters_[DT_CROWD_MAX_QUERY_FILTER_TYPE];
};

}  // namespace nav
}  // namespace vm
