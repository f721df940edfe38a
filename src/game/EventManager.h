#pragma once
// The event hub: seven static multicast events that behaviours subscribe to while they are enabled
// (add on enable, remove the same handler on disable), and two relay operations for buttons.
#include "platform/core/Behaviour.h"
#include "platform/core/Event.h"
#include "platform/core/Math.h"

namespace vm {

class SceneObject;

class EventManager : public Behaviour {
    VM_BEHAVIOUR(EventManager, Behaviour)

public:
    /// The first ordinary shot (or the boss creating an ally): NPC agents start their spawn routine.
    static inline Event<> ActiveAi;
    /// A character template was chosen in the character window.
    static inline Event<SceneObject*> createClone;
    /// A weapon number was chosen (weapon buttons, pickups).
    static inline Event<int> WeaponChange;
    /// Hourglass: true freezes every NPC agent, false releases them.
    static inline Event<bool> FreezeAllies;
    /// The new stamina, every frame of flight.
    static inline Event<float> fly;
    /// A grabbed character or the grab dummy collided.
    static inline Event<Vec3, bool> StopMovement;
    /// Restarts the gameplay UI's in-game ad timer (the argument is ignored).
    static inline Event<bool> ShowAdsInGamePlay;

    /// Bound to the character window's buttons, each passing its character template.
    void CreateCloneByWeapon(SceneObject* obj);
    /// Bound to weapon buttons, each passing its weapon number.
    void WeaponChangeOnSelection(int wNum);

    /// Every gameplay scene load starts with dormant NPC agents until the first ordinary shot.
    void onFirstFrame() override;

    /// Drops every handler of every event (a fresh run in the same process).
    static void clearAllHandlers();
};

}  // namespace vm
