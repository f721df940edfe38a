/*
 * Filters the carrier's contacts down to the ground and passes each one on as a StopMovement
 * event, to which the grab laser listens.
 */
#include "tools/DummyObjectToMovement.h"

#include "game/EventManager.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(DummyObjectToMovement)
void DummyObjectToMovement::describe(TypeBuilder<DummyObjectToMovement>& t) {
    t.state("numberOfCollision", &DummyObjectToMovement::numberOfCollision);
}

void DummyObjectToMovement::onContactStart(const Contact& contact) {
    if (!contact.other || !contact.other->object().compareTag("Ground")) return;
    ++numberOfCollision;
    // A contact without points falls back to the carrier's own position, so front() is not called
    // on an empty list.
    const Vec3 at = contact.points.empty() ? node().position() : contact.points.front().point;
    EventManager::StopMovement.raise(at, true);
}

}  // namespace vm
