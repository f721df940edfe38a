/*
 * Fills a route from its node's children when none was set, and answers lookups both ways, from
 * index to waypoint and from waypoint to index, with null and -1 for a miss.
 */
#include "platform/kit/npc/PatrolRoute.h"

#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(PatrolRoute)
void PatrolRoute::describe(TypeBuilder<PatrolRoute>& t) { t.field("wayPoints", &PatrolRoute::wayPoints); }

void PatrolRoute::onCreated() {
    if (!wayPoints.empty()) return;
    for (Placement* child : node().children()) wayPoints.emplace_back(&child->object());
}

SceneObject* PatrolRoute::waypoint(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return wayPoints[size_t(index)].get();
}

int PatrolRoute::indexOf(const SceneObject* waypoint) const {
    if (!waypoint) return -1;
    // A waypoint listed twice answers with its first index.
    for (int i = 0; i < count(); ++i)
        if (wayPoints[size_t(i)].get() == waypoint) return i;
    return -1;
}

}  // namespace vm
