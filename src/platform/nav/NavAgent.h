#pragma once
#include <cstdint>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class Navigation;

/// A navigation agent: walks its object over the navigation mesh to a destination, avoiding other
/// agents, and writes its position (height following the mesh) and heading to the node in the
/// frame's navigation step.
///
/// Enabling places it on the mesh near its node's position; when there is no mesh point close by it
/// stays off the mesh (isOnNavMesh() false, one log line) until it is enabled again or warped.
/// Disabling takes it out of the navigation crowd. Moving the node by other means warps the agent
/// there, keeping its destination.
///
/// An agent that stands (stopped, at zero speed, or with nowhere to go) leaves the crowd's steering:
/// it stays an obstacle for the others but plans nothing of its own. Its destination is kept, and
/// the path to it is asked for again, from where it stands, once it can move.
class NavAgent : public Behaviour {
    VM_BEHAVIOUR(NavAgent, Behaviour)

public:
    float speed = 3.5f;            // top speed, metres per second
    float acceleration = 8.f;      // metres per second squared
    float angularSpeed = 120.f;    // turning speed, degrees per second
    float radius = 0.5f;           // metres, for avoidance
    float height = 2.f;            // metres
    float stoppingDistance = 0.f;  // stops this close to the destination, metres

    /// Heads for the mesh point nearest `target`; false when the agent is not on the mesh or no mesh
    /// point is near the target.
    bool setDestination(Vec3 target);
    /// Where the agent is heading (on the mesh), or its own position when it never had a destination.
    Vec3 destination() const;
    /// Drops the path; the agent slows to a halt.
    void resetPath();

    /// A stopped agent keeps its path but does not move until set going again.
    bool isStopped() const { return stopped_; }
    void setStopped(bool stopped);

    /// Following a path (possibly still being refined). False once the destination is reached.
    bool hasPath() const;
    /// A path to the destination is still being computed.
    bool pathPending() const;
    /// Metres along the path to its end; 0 without a path.
    float remainingDistance() const;
    bool isOnNavMesh() const { return crowdIndex_ >= 0; }
    /// Moves the agent to the mesh point nearest `position`, keeping its destination; false (and nothing
    /// moves) when no mesh point is near.
    bool warp(Vec3 position);
    /// Current velocity in metres per second.
    Vec3 velocity() const;

    void onEnabled() override;
    void onDisabled() override;

private:
    friend class Navigation;

    Navigation* nav_ = nullptr;  // set while enabled; the service outlives every behaviour
    int crowdIndex_ = -1;
    int listIndex_ = -1;         // its entry in the service's list of enabled agents
    bool moving_ = false;        // has a destination it has not reached
    bool stopped_ = false;
    bool steering_ = false;      // the crowd steers it (it may move and has somewhere to go)
    bool movePending_ = false;   // has a destination, but stands: the path is asked for when it can move
    float pendingRemaining_ = -1.f;  // metres left when it stopped (-1: not known)
    bool hasDestination_ = false;
    Vec3 destination_{};
    unsigned int destinationRef_ = 0;
    unsigned int partialEnd_ = 0;  // last polygon of a path that ended short of the destination
    // What the crowd was last told, to notice field changes.
    float appliedSpeed_ = -1.f, appliedAcceleration_ = -1.f, appliedRadius_ = -1.f, appliedHeight_ = -1.f;
    bool appliedStopped_ = false, appliedSteering_ = false;
    // What this agent last wrote to the node, to notice moves by others.
    Vec3 written_{};
    uint64_t writtenVersion_ = 0;
    mutable uint64_t remainingStep_ = ~uint64_t(0);
    mutable float remaining_ = 0.f;
};

}  // namespace vm
