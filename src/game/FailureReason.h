#pragma once
// The words of the failure panel that say why the game was lost, read from the state the panel
// opens on: the player without hit points was killed; an empty boss timer bar, shown, ran out;
// otherwise the player fell into a failure volume. It only reads, on the panel's object, into its
// own Text (or `text`).
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace vm {

class Image;
class PlayerController;
class Text;

class FailureReason : public Behaviour {
    VM_BEHAVIOUR(FailureReason, Behaviour)

public:
    Ref<PlayerController> player;
    /// The boss challenge's timer bar.
    Ref<Image> bossTimer;
    std::string killedText = "You were killed";
    std::string timerText = "Time is up";
    std::string fellText = "You fell";
    /// Where the words go; default: the Text on the same object.
    Ref<Text> text;

    void onEnabled() override;
    void onFrame() override;

    /// The words for the state now.
    const std::string& reason() const;
};

}  // namespace vm
