#pragma once
// The player's input controller: reads the on-screen input (named joystick axes and virtual buttons)
// once per frame into plain values that the walker, the look controller, the weapons and the player
// controller read. Readers call poll() first, so the order of per-frame updates does not matter.
#include <cstdint>
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class InputController : public Behaviour {
    VM_BEHAVIOUR(InputController, Behaviour)

public:
    // ---- names in the on-screen input ----
    std::string moveHorizontalAxis = "Horizontal";
    std::string moveVerticalAxis = "Vertical";
    /// The look stick's axes (the game may swap them for another stick each frame).
    std::string lookHorizontalAxis = "Horizontal1";
    std::string lookVerticalAxis = "Vertical1";
    /// Swipe look: the drag of the look area this frame, as two axes.
    std::string swipeHorizontalAxis = "SwipeX";
    std::string swipeVerticalAxis = "SwipeY";
    std::string jumpButton = "Jump";
    std::string sprintButton = "Sprint";
    std::string crouchButton = "Crouch";
    std::string proneButton = "Prone";
    std::string fireButton = "Fire";
    std::string reloadButton = "Reload";
    std::string useButton = "Use";
    std::string leanLeftButton = "LeanLeft";
    std::string leanRightButton = "LeanRight";
    std::string nextWeaponButton = "NextWeapon";
    std::string previousWeaponButton = "PrevWeapon";
    std::string dropWeaponButton = "DropWeapon";

    // ---- this frame's values ----
    /// Move input, each -1..1: x strafes right, y walks forward.
    float moveX = 0.f, moveY = 0.f;
    /// The look input vector (swipe look) before the stick is added.
    Vec2 lookInput{};
    /// Look outputs: lookInput plus the look stick's raw axes.
    float lookX = 0.f, lookY = 0.f;
    bool jumpHold = false, jumpPress = false;
    bool sprintHold = false;
    bool crouchPress = false, pronePress = false;
    bool fireHold = false, firePress = false;
    bool reloadPress = false, usePress = false;
    bool leanLeftHold = false, leanRightHold = false;
    bool selectNextPress = false, selectPreviousPress = false;
    bool dropPress = false;

    /// Reads the input for this frame, once; later calls in the same frame change nothing.
    void poll();
    /// Every value back to rest (the player is dead or the rig is handed over).
    void clear();

    void onFrame() override { poll(); }
    void onDisabled() override { clear(); }

private:
    uint64_t polledFrame_ = 0;
};

}  // namespace vm
