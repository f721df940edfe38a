/*
 * A clock fed by frame time decides when to cast a ray down from a node that moves with the
 * player, and a ground hit places two existing portal objects beside the hit point and shows them.
 * Control passes between two drivers: onFrame makes the interval attempts, and after a hit on
 * something else the repeating call "ShowPortal" takes over. The flag stopPortalTimer says which
 * of them is in charge, and ShowPortal is where it is set and cleared. A successful attempt also
 * schedules hidePortal.
 */
#include "tools/CheckInFrontOfPlayer.h"

#include <cmath>
#include <string>

#include "game/Constants.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/TypeRegistry.h"
#include "platform/physics/Collider.h"

namespace vm {

VM_REGISTER(CheckInFrontOfPlayer)
void CheckInFrontOfPlayer::describe(TypeBuilder<CheckInFrontOfPlayer>& t) {
    // ShowPortal and hidePortal are registered under the same strings that callRepeating,
    // cancelCall and callLater use below, so a rename has to change both places.
    t.field("_timePortal", &CheckInFrontOfPlayer::_timePortal).range(0, 86400)
        .field("portalRayCastPoint", &CheckInFrontOfPlayer::portalRayCastPoint)
        .field("portalShow_interval", &CheckInFrontOfPlayer::portalShow_interval).interval()
        .field("portalHideTime", &CheckInFrontOfPlayer::portalHideTime).range(0, 86400)
        .field("cityPortal", &CheckInFrontOfPlayer::cityPortal)
        .field("landscapePortal", &CheckInFrontOfPlayer::landscapePortal)
        .field("forestPortal", &CheckInFrontOfPlayer::forestPortal)
        .field("stopPortalTimer", &CheckInFrontOfPlayer::stopPortalTimer)
        .field("_timeBoss", &CheckInFrontOfPlayer::_timeBoss).range(0, 86400)
        .field("bossShow_interval", &CheckInFrontOfPlayer::bossShow_interval).interval()
        .field("stopBossTimer", &CheckInFrontOfPlayer::stopBossTimer)
        .field("boss", &CheckInFrontOfPlayer::boss)
        .field("bossRayCastPoint", &CheckInFrontOfPlayer::bossRayCastPoint)
        .field("instantiated_boss", &CheckInFrontOfPlayer::instantiated_boss)
        .method("ShowPortal", &CheckInFrontOfPlayer::ShowPortal)
        .method("hidePortal", &CheckInFrontOfPlayer::hidePortal)
        .method("ShowBoss", &CheckInFrontOfPlayer::ShowBoss);
}

void CheckInFrontOfPlayer::onFirstFrame() {
    // Both clocks are also registered fields, so zeroing them here makes the first attempt come a
    // full interval after the first frame whatever value was set.
    _timePortal = 0.f;
    _timeBoss = 0.f;
}

void CheckInFrontOfPlayer::onFrame() {
    const float dt = float(engine().deltaTime());
    _timePortal += dt;
    _timeBoss += dt;
    // During retries the clock has already been advanced above. If retries last longer than one
    // interval, say 65 s with an interval of 60, the clock is past due when ground is found and
    // the next frame makes another attempt.
    if (stopPortalTimer || _timePortal < portalShow_interval) return;
    // A long frame runs the attempts it covers, up to a few: a frame at a huge time scale (or an
    // interval set tiny by code) drops the whole intervals beyond those instead of looping on. The
    // retry state is not looked at again in here.
    if (portalShow_interval <= 0.f) {  // no interval: one attempt a frame, never a loop without end
        ShowPortal();
        _timePortal = 0.f;
        return;
    }
    int attempts = 0;
    do {
        ShowPortal();
        // Subtracting the interval instead of zeroing the clock keeps the overshoot, so attempts
        // do not drift later: 60.02 s leaves 0.02 s.
        _timePortal -= portalShow_interval;
    } while (_timePortal >= portalShow_interval && ++attempts < kMostAttemptsPerFrame);
    // With an interval of 60 and a clock of 310, four attempts leave 70, and the remainder taken
    // here is 10.
    if (_timePortal >= portalShow_interval) _timePortal = std::fmod(_timePortal, portalShow_interval);
}

bool CheckInFrontOfPlayer::castDown(const SceneObject& origin, RayHit& out) const {
    const Physics* physics = engine().service<Physics>();
    if (!physics || !physics->raycast(origin.node().position(), origin.node().down(), out)) return false;
    const SceneObject& met = out.collider->object();
    logDebug(met.name() + " layer is  " + std::to_string(met.layer()));
    return true;
}

void CheckInFrontOfPlayer::ShowPortal() {
    const SceneObject* origin = portalRayCastPoint.get();
    // A ray that meets nothing leaves the retry flag and the repeating call as they were, so
    // retries that are already running go on.
    if (!origin || !castDown(*origin, hit)) return;
    if (hit.collider->object().tag() == "Ground") {
        const Vec3 side{kPortalOffset, 0.f, 0.f};
        // With environment 0 and ground met at x = 10, the city portal opens at x = 13 and the
        // forest portal at x = 7.
        switch (Constants::envSelected) {
            case 0:
                openPortal(cityPortal, hit.point + side);
                openPortal(forestPortal, hit.point - side);
                break;
            case 1:
                openPortal(landscapePortal, hit.point + side);
                openPortal(forestPortal, hit.point - side);
                break;
            default:
                openPortal(cityPortal, hit.point + side);
                openPortal(landscapePortal, hit.point - side);
                break;
        }
        stopPortalTimer = false;
        // Without this the repeating call would go on reopening portals every second after the
        // retry had succeeded.
        cancelCall("ShowPortal");
        callLater("hidePortal", portalHideTime);
    } else if (!stopPortalTimer) {
        // Later retries reach this branch again, and the flag, set before scheduling, keeps them
        // from starting a second repeating call.
        stopPortalTimer = true;
        callRepeating("ShowPortal", kRetryDelaySeconds, kRetryIntervalSeconds);
    }
}

void CheckInFrontOfPlayer::openPortal(const Ref<SceneObject>& portal, Vec3 at) {
    SceneObject* p = portal.get();
    if (!p) return;
    // The portal is moved before it is activated, so it never shows at its previous place.
    p->node().setPosition(at);
    p->setActive(true);
}

// Closing all three portals means no record is needed of which pair was opened.
void CheckInFrontOfPlayer::hidePortal() {
    for (const Ref<SceneObject>* portal : {&cityPortal, &forestPortal, &landscapePortal})
        if (SceneObject* p = portal->get()) p->setActive(false);
}

void CheckInFrontOfPlayer::ShowBoss() {
    const SceneObject* origin = bossRayCastPoint.get();
    if (!origin || !castDown(*origin, bossHit)) return;
    if (bossHit.collider->object().tag() == "Ground" && boss) {
        instantiated_boss = &engine().instantiate(*boss, bossHit.point, Quat::identity());
        stopBossTimer = true;
    }
}

}  // namespace vm
