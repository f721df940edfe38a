/*
 * Connects an agent to the Navigation service and to its record in the crowd. Calls that steer the
 * agent first check that it has a service, then hand over the agent itself or its crowd index.
 * setDestination() snaps the target to the mesh and has the service request the path; hasPath(),
 * pathPending() and remainingDistance() then answer from moving_, movePending_ and the record's
 * target state. With moving_ clear, those three report no path, whatever the crowd still holds.
 */
#include "platform/nav/NavAgent.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/nav/Navigation.h"

namespace vm {

VM_REGISTER(NavAgent)
void NavAgent::describe(TypeBuilder<NavAgent>& t) {
    // "isStopped" binds stopped_ itself, so a write through the field does not run setStopped() or
    // its syncParams(); appliedStopped_ is there so that such a change can be noticed.
    t.field("speed", &NavAgent::speed).range(0, 1000)
        .field("acceleration", &NavAgent::acceleration).range(0, 10000)
        .field("angularSpeed", &NavAgent::angularSpeed).range(0, 100000)
        .field("radius", &NavAgent::radius).positive(100)
        .field("height", &NavAgent::height).positive(100)
        .field("stoppingDistance", &NavAgent::stoppingDistance).range(0, 1000)
        .field("isStopped", &NavAgent::stopped_)
        .method("setDestination", &NavAgent::setDestination)
        .method("setStopped", &NavAgent::setStopped)
        .method("resetPath", &NavAgent::resetPath)
        .method("warp", &NavAgent::warp);
}

namespace {
// The search reaches 2 m each way from the given point, for destinations and warps alike.
constexpr float kDestinationHalfExtents[3] = {2.f, 2.f, 2.f};

bool pending(const nav::CrowdAgent& ag) {
    return ag.targetState == DT_CROWDAGENT_TARGET_REQUESTING || ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           ag.targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}
}  // namespace

void NavAgent::onEnabled() {
    moving_ = false;
    Navigation* nav = engine().service<Navigation>();
    if (!nav) {
        logInfo("navigation agent '" + name() + "' is not on the navigation mesh (no navigation service)");
        return;
    }
    nav->registerAgent(*this);
}

// nav_ is null when enabling found no service, and then there is nothing to leave.
void NavAgent::onDisabled() {
    if (nav_) nav_->unregisterAgent(*this);
    moving_ = false;
}

bool NavAgent::setDestination(Vec3 target) {
    if (!nav_ || crowdIndex_ < 0) return false;
    unsigned int ref = 0;
    Vec3 point;
    if (!nav_->nearestPoint(target, kDestinationHalfExtents, ref, point)) return false;
    // requestMove() is handed only the agent, so the goal and its polygon must be stored before
    // the call. When it refuses, only moving_ is taken back: destination() already answers with
    // the new point.
    destination_ = point;
    destinationRef_ = ref;
    hasDestination_ = true;
    moving_ = true;
    if (nav_->requestMove(*this)) return true;
    moving_ = false;
    return false;
}

Vec3 NavAgent::destination() const { return hasDestination_ ? destination_ : node().position(); }

void NavAgent::resetPath() {
    if (nav_ && crowdIndex_ >= 0) nav_->crowd_->resetMoveTarget(crowdIndex_);
    moving_ = false;
    movePending_ = false;
    // The largest value stands for "no step", so the cached distance no longer counts as current.
    remainingStep_ = ~uint64_t(0);
}

void NavAgent::setStopped(bool stopped) {
    stopped_ = stopped;
    if (nav_ && crowdIndex_ >= 0) nav_->syncParams(*this);
}

bool NavAgent::hasPath() const {
    if (!moving_ || !nav_ || crowdIndex_ < 0) return false;
    if (movePending_) return true;  // it stands, keeping its path
    const nav::CrowdAgent* ag = nav_->crowd_->getAgent(crowdIndex_);
    // REQUESTING is not in this list but is in pending(), so in that state pathPending() is true
    // while hasPath() is false.
    return ag->targetState == DT_CROWDAGENT_TARGET_VALID || ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
           ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH;
}

bool NavAgent::pathPending() const {
    if (!moving_ || !nav_ || crowdIndex_ < 0 || movePending_) return false;
    return pending(*nav_->crowd_->getAgent(crowdIndex_));
}

float NavAgent::remainingDistance() const {
    if (!moving_ || !nav_ || crowdIndex_ < 0) return 0.f;
    if (remainingStep_ == nav_->step_) return remaining_;
    const nav::CrowdAgent* ag = nav_->crowd_->getAgent(crowdIndex_);
    if (movePending_) {
        // Standing: what was left when it stopped, or the straight line when it never set off.
        if (pendingRemaining_ >= 0.f) return pendingRemaining_;
        const float t[3] = {destination_.x, destination_.y, destination_.z};
        return dtVdist(ag->npos, t);
    }
    float d = 0.f;
    const dtPathCorridor& corridor = ag->corridor;
    // Until the request is taken up, the corridor need not lead to the new destination, so the
    // straight line is used.
    if (ag->targetState == DT_CROWDAGENT_TARGET_REQUESTING || corridor.getPathCount() == 0) {
        float t[3] = {destination_.x, destination_.y, destination_.z};
        d = dtVdist(ag->npos, t);
    } else {
        constexpr int kMaxCorners = 256;
        float corners[kMaxCorners * 3];
        int n = 0;
        nav_->query_->findStraightPath(ag->npos, corridor.getTarget(), corridor.getPath(), corridor.getPathCount(),
                                       corners, nullptr, nullptr, &n, kMaxCorners);
        const float* from = ag->npos;
        // Sums the legs between corners: from (0,0,0) by (3,0,0) to (3,0,4) gives 3 + 4 = 7 m. A
        // path of more than 256 corners is measured only as far as the buffer goes.
        for (int i = 0; i < n; ++i) {
            d += dtVdist(from, &corners[i * 3]);
            from = &corners[i * 3];
        }
        // A path still being extended towards the destination: count the rest as a straight line.
        if (corridor.getLastPoly() != destinationRef_ && pending(*ag)) {
            float t[3] = {destination_.x, destination_.y, destination_.z};
            d += dtVdist(corridor.getTarget(), t);
        }
    }
    remaining_ = d;
    remainingStep_ = nav_->step_;
    return d;
}

bool NavAgent::warp(Vec3 position) {
    if (!nav_) return false;
    unsigned int ref = 0;
    Vec3 point;
    // The lookup comes before leaveCrowd(), so a failed one leaves the agent in its place. No
    // crowd index is needed, so an enabled agent that is off the mesh can be warped onto it.
    if (!nav_->nearestPoint(position, kDestinationHalfExtents, ref, point)) return false;
    nav_->leaveCrowd(*this);
    return nav_->place(*this, point);
}

Vec3 NavAgent::velocity() const {
    if (!nav_ || crowdIndex_ < 0) return {};
    const float* v = nav_->crowd_->getAgent(crowdIndex_)->vel;
    return {v[0], v[1], v[2]};
}

}  // namespace vm
