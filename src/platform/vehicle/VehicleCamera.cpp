/*
 * Keeps a node trailing behind a target, working from the target's position and its facing on the
 * ground plane. Both entry points that need an immediate cut, setTarget and onEnabled, call follow
 * with a share of 1, while onFrame passes a partial share.
 */
#include "platform/vehicle/VehicleCamera.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(VehicleCamera)
void VehicleCamera::describe(TypeBuilder<VehicleCamera>& t) {
    t.field("target", &VehicleCamera::target)
        .field("distance", &VehicleCamera::distance).range(0, 1000)
        .field("height", &VehicleCamera::height).range(-1000, 1000)
        .field("lookHeight", &VehicleCamera::lookHeight).range(-1000, 1000)
        .field("followSpeed", &VehicleCamera::followSpeed).range(0, 1000);
}

void VehicleCamera::setTarget(Placement& n) {
    target = &n.object();
    follow(1.f);
}

void VehicleCamera::onEnabled() { follow(1.f); }

void VehicleCamera::onFrame() {
    // At 5 per second and a 0.02 s frame the share is 0.1 of the remaining gap. The clamp keeps a
    // long frame from overshooting.
    const float share = followSpeed > 0.f ? clamp01(followSpeed * engine().deltaTime()) : 1.f;
    follow(share);
}

void VehicleCamera::follow(float share) {
    const SceneObject* t = target.get();
    if (!t) return;
    const Placement& tn = t->node();
    Vec3 back = tn.forward();
    // Flattened so that a car pitching on a slope does not swing the camera up or down.
    back.y = 0.f;
    back = back.normalized();
    const Vec3 wanted = tn.position() - back * distance + Vec3::up() * height;
    node().setPosition(lerp(node().position(), wanted, share));
    // Aims from the place just set, so it comes after the move; the aim itself is not eased.
    node().lookAt(tn.position() + Vec3::up() * lookHeight);
}

}  // namespace vm
