#pragma once
// A display of live state on the screen: each frame it reads values (registered fields or state of
// a source behaviour, or a stored preference) and shows them in its own widgets: as words in a Text
// (a format with "{}" for each value, or the word a value picks from a list), as the fill of an
// Image (a value over a maximum), or as the sprite a value picks. It only reads: no game state
// changes, nothing is logged, so a run shows the same numbers headless and in a window.
//
// The coin balance is `prefKey` "totalCoins" with format "{}"; the ammunition in hand is the
// inventory's "clipInHand" and "reserveInHand" with format "{} / {}"; the gun on show in the shop
// is the shop's "gunCounter" picking from `words` (the guns' names) and `sprites` (their pictures).
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace vm {

class Image;
class Text;

class ValueDisplay : public Behaviour {
    VM_BEHAVIOUR(ValueDisplay, Behaviour)

public:
    /// The behaviour whose fields are read, or none (a preference only).
    Ref<Behaviour> source;
    /// Names of the source's registered fields or state, in the order the format shows them.
    std::vector<std::string> fields;
    /// A stored int read as the first value (before the fields); empty: none.
    std::string prefKey;
    /// The words: each "{}" is replaced by the next value (numbers rounded to whole ones).
    std::string format = "{}";
    /// When given, the first value picks its word from this list (0 the first); out of range: none.
    std::vector<std::string> words;
    /// When given, the first value picks the sprite of `image` from this list.
    std::vector<const Sprite*> sprites;
    /// When above 0, the fill of `image` is the first value over this.
    float fillMax = 0.f;
    /// When 0 or more, a marker: its widgets show only while the first value equals this (the
    /// chosen environment's badge); -1: always.
    int shownAt = -1;
    /// When not empty, a marker shown only while the first value reads as this word (a number's
    /// digits, a string, a referenced object's name: the chosen character's card).
    std::string shownFor;
    /// The widgets shown in; default: those on the display's own object.
    Ref<Text> text;
    Ref<Image> image;

    void onFirstFrame() override;
    void onFrame() override;

    /// The values read now, in order (a missing source or field reads none).
    std::vector<Value> read() const;
    /// What the display's words are for `values`.
    std::string wordsFor(const std::vector<Value>& values) const;
};

}  // namespace vm
