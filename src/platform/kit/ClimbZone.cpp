/*
 * Tells a player walker when its capsule enters or leaves the trigger volume; the climbing itself
 * is the walker's work. The collider is looked up again on each call, so a change to it shows at
 * once in open() and top().
 */
#include "platform/kit/ClimbZone.h"

#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/kit/PlayerWalker.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(ClimbZone)
void ClimbZone::describe(TypeBuilder<ClimbZone>& t) {
    t.field("climbSpeed", &ClimbZone::climbSpeed).positive(100).field("stepOver", &ClimbZone::stepOver).range(0, 100);
}

Collider* ClimbZone::volume() const {
    for (Collider* c : object().getAll<Collider>())
        if (c->isTrigger) return c;
    // A disabled trigger is still returned above, which is why open() checks the collider's state
    // itself.
    return nullptr;
}

bool ClimbZone::open() const {
    const Collider* c = volume();
    return c && c->isActiveAndEnabled() && isActiveAndEnabled();
}

float ClimbZone::top() const {
    const Collider* c = volume();
    if (!c) return node().position().y;
    Vec3 lo, hi;
    c->worldBounds(lo, hi);
    return hi.y;
}

namespace {
PlayerWalker* walkerOf(Collider& other) {
    PlayerWalker* w = other.object().getInParent<PlayerWalker>();
    // Other colliders on the player must not count, or one of them leaving would end the climb
    // early.
    return w && &other == w->capsule.get() ? w : nullptr;
}
}  // namespace

void ClimbZone::onVolumeEnter(Collider& other) {
    if (PlayerWalker* w = walkerOf(other)) w->enterClimb(*this);
}

void ClimbZone::onVolumeExit(Collider& other) {
    if (PlayerWalker* w = walkerOf(other)) w->leaveClimb(*this);
}

}  // namespace vm
