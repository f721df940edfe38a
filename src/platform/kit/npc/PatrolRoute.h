#pragma once
// A patrol route: an ordered list of waypoints (scene objects whose placement nodes the NPC walks
// to). Left empty, it takes its own children, in order, when it is created.
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;

class PatrolRoute : public Behaviour {
    VM_BEHAVIOUR(PatrolRoute, Behaviour)

public:
    /// The waypoints in route order (0-based).
    std::vector<Ref<SceneObject>> wayPoints;

    int count() const { return int(wayPoints.size()); }
    /// Waypoint `index` (0-based), or null when the index lies outside the route or the entry is empty.
    SceneObject* waypoint(int index) const;
    /// Index of `waypoint` in the route, or -1.
    int indexOf(const SceneObject* waypoint) const;

    void onCreated() override;
};

}  // namespace vm
