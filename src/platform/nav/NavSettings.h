#pragma once
#include "platform/core/Behaviour.h"

namespace vm {

/// The navigation settings of a scene (the mesh bake and the crowd): put one on any object of the
/// scene. Without one the defaults below apply. Read once, when the scene loads and its navigation
/// mesh is baked.
class NavSettings : public Behaviour {
    VM_BEHAVIOUR(NavSettings, Behaviour)

public:
    /// How close (metres) the mesh keeps to walls and edges.
    float agentRadius = 0.5f;
    /// Clearance (metres) an agent needs under a ceiling.
    float agentHeight = 2.f;
    /// Highest step (metres) an agent walks up or down.
    float agentMaxClimb = 0.4f;
    /// Steepest walkable ground, in degrees.
    float agentMaxSlope = 45.f;
    /// Horizontal voxel size of the bake (metres); smaller is finer and slower (the bake time grows with
    /// the square of its inverse).
    float cellSize = 0.3f;
    /// Vertical voxel size of the bake (metres).
    float cellHeight = 0.1f;
    /// How far a walking agent looks for other agents and walls to steer round, in its own radii.
    /// The default suits battles (many agents close together); a larger range makes walkers swerve
    /// earlier at a higher cost per agent.
    float neighbourRangeRadii = 6.f;
};

}  // namespace vm
