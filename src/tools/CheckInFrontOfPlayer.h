#pragma once
// The portals, from a behaviour that travels with the player. Every `portalShow_interval` seconds of
// game time it looks straight down from `portalRayCastPoint` (a node in front of the player) and,
// where the ray meets the ground, opens the two portals to the environments other than the current
// one, 3 m to either side along the world x axis, for `portalHideTime` seconds. A ray that meets
// something else (a building, a character) starts the retry state: the attempt is repeated after
// 5 s and then every second until ground is found, and the interval clock waits meanwhile (it
// keeps counting, so the next interval attempt counts from the previous one). A ray that meets
// nothing waits for the next interval. Everything follows game time: while play is paused no
// portal opens and none closes.
//
// Walking into a portal is the player's trigger handling (PlayerTriggers); the change itself is
// the scene controller's (GameController::PlayVideoToChangePortal, changeEnvByPortal).
//
// The behaviour also carries a boss sighting (ShowBoss) that nothing schedules: its clock grows but
// is never compared with its interval; the boss challenge shows its boss by other means.
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/physics/Physics.h"

namespace vm {

class SceneObject;

class CheckInFrontOfPlayer : public Behaviour {
    VM_BEHAVIOUR(CheckInFrontOfPlayer, Behaviour)

public:
    /// Seconds the retry state waits before its first retry, and then between retries.
    static constexpr double kRetryDelaySeconds = 5.0, kRetryIntervalSeconds = 1.0;
    /// Metres from the ground hit to each portal, along the world x axis.
    static constexpr float kPortalOffset = 3.f;
    /// The attempts one frame may make to catch up on the interval clock; the rest of a long frame's
    /// backlog is dropped (whole intervals only).
    static constexpr int kMostAttemptsPerFrame = 4;

    /// Origin of the portal ray, which runs along this node's own downward axis.
    Ref<SceneObject> portalRayCastPoint;
    /// Seconds of game time between portal attempts.
    float portalShow_interval = 60.f;
    /// Seconds the portals stay open.
    float portalHideTime = 10.f;
    /// The portal to the city.
    Ref<SceneObject> cityPortal;
    /// The portal to the landscape.
    Ref<SceneObject> landscapePortal;
    /// The portal to the forest.
    Ref<SceneObject> forestPortal;
    float bossShow_interval = 20.f;
    /// The boss template the sighting places.
    Ref<SceneObject> boss;
    /// Origin of the boss ray (along its own downward axis).
    Ref<SceneObject> bossRayCastPoint;

    /// Portal clock (seconds of game time since the last attempt by the interval).
    float timePortal() const { return _timePortal; }
    /// Retrying every second after a ray met something other than ground.
    bool retrying() const { return stopPortalTimer; }
    /// Result of the last portal ray.
    const RayHit& lastPortalHit() const { return hit; }

    void onFirstFrame() override;
    void onFrame() override;

private:
    /// One portal attempt; also the repeating call "ShowPortal" of the retry state.
    void ShowPortal();
    /// The delayed call "hidePortal": all three portals closed.
    void hidePortal();
    /// The boss sighting: the boss template placed where the boss ray meets the ground.
    void ShowBoss();
    /// The ray from `origin` along its own down axis; false (and the log line not written) when it
    /// meets nothing.
    bool castDown(const SceneObject& origin, RayHit& out) const;
    void openPortal(const Ref<SceneObject>& portal, Vec3 at);

    // Declared; not used by any operation (the rays are built where they are cast).
    struct {
        Vec3 origin, direction;
    } ray{};
    RayHit hit{};
    RayHit bossHit{};
    float _timePortal = 0.f;
    bool stopPortalTimer = false;
    float _timeBoss = 0.f;
    bool stopBossTimer = false;
    Ref<SceneObject> instantiated_boss;
};

}  // namespace vm
