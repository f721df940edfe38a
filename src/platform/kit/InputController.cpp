/*
 * Turns the named axes and buttons of the input service into one frame's worth of plain values.
 * The first poll in a frame does the reading, whether a reader or the controller's own update
 * makes it, and later ones return at once, so readers agree on the values. Without an input
 * service, or while the controller is disabled, a poll puts every value to rest instead.
 */
#include "platform/kit/InputController.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/input/Input.h"
#include "platform/kit/KitHooks.h"

namespace vm {

VM_REGISTER(InputController)
void InputController::describe(TypeBuilder<InputController>& t) {
    t.field("moveHorizontalAxis", &InputController::moveHorizontalAxis)
        .field("moveVerticalAxis", &InputController::moveVerticalAxis)
        .field("lookHorizontalAxis", &InputController::lookHorizontalAxis)
        .field("lookVerticalAxis", &InputController::lookVerticalAxis)
        .field("swipeHorizontalAxis", &InputController::swipeHorizontalAxis)
        .field("swipeVerticalAxis", &InputController::swipeVerticalAxis)
        .field("jumpButton", &InputController::jumpButton)
        .field("sprintButton", &InputController::sprintButton)
        .field("crouchButton", &InputController::crouchButton)
        .field("proneButton", &InputController::proneButton)
        .field("fireButton", &InputController::fireButton)
        .field("reloadButton", &InputController::reloadButton)
        .field("useButton", &InputController::useButton)
        .field("leanLeftButton", &InputController::leanLeftButton)
        .field("leanRightButton", &InputController::leanRightButton)
        .field("nextWeaponButton", &InputController::nextWeaponButton)
        .field("previousWeaponButton", &InputController::previousWeaponButton)
        .field("dropWeaponButton", &InputController::dropWeaponButton);
}

void InputController::poll() {
    const uint64_t frame = engine().frameCount();
    if (frame == polledFrame_) return;
    // Marked before the checks below, so a poll that only clears also uses up the frame: after
    // re-enabling in that same frame the values stay at rest until the next one.
    polledFrame_ = frame;
    const Input* in = engine().service<Input>();
    if (!in || !isActiveAndEnabled()) {
        clear();
        return;
    }
    // Move is held to -1..1; the look sums below have no such limit.
    moveX = std::clamp(in->axis(moveHorizontalAxis), -1.f, 1.f);
    moveY = std::clamp(in->axis(moveVerticalAxis), -1.f, 1.f);

    // Copies, so a hook that swaps the axis names does so for this frame only and the configured
    // names stay as they are.
    std::string lookH = lookHorizontalAxis, lookV = lookVerticalAxis;
    KitHooks::of(engine()).lookAxes(*this, lookH, lookV);
    lookInput = Vec2{in->axis(swipeHorizontalAxis), in->axis(swipeVerticalAxis)};
    // A swipe of 0.2 with the stick at 0.5 gives lookX 0.7, while lookInput.x stays 0.2.
    lookX = lookInput.x + in->axis(lookH);
    lookY = lookInput.y + in->axis(lookV);

    jumpHold = in->button(jumpButton);
    jumpPress = in->buttonDown(jumpButton);
    sprintHold = in->button(sprintButton);
    crouchPress = in->buttonDown(crouchButton);
    pronePress = in->buttonDown(proneButton);
    fireHold = in->button(fireButton);
    firePress = in->buttonDown(fireButton);
    reloadPress = in->buttonDown(reloadButton);
    usePress = in->buttonDown(useButton);
    leanLeftHold = in->button(leanLeftButton);
    leanRightHold = in->button(leanRightButton);
    selectNextPress = in->buttonDown(nextWeaponButton);
    selectPreviousPress = in->buttonDown(previousWeaponButton);
    dropPress = in->buttonDown(dropWeaponButton);
}

// Leaves the frame mark alone, so once a frame has been polled, another poll in it does not bring
// the values back.
void InputController::clear() {
    moveX = moveY = lookX = lookY = 0.f;
    lookInput = Vec2{};
    jumpHold = jumpPress = sprintHold = crouchPress = pronePress = false;
    fireHold = firePress = reloadPress = usePress = false;
    leanLeftHold = leanRightHold = selectNextPress = selectPreviousPress = dropPress = false;
}

}  // namespace vm
