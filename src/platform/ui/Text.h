#pragma once
// A text widget: the words it shows, their colour, their size and where they sit across the
// widget's rectangle. The words a player reads are content: a button's caption is a Text on the
// button's own object, drawn over its face; any other words are a Text widget with a rectangle.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

/// Where the words sit across their rectangle (down it they are always centred).
enum class TextAlign { Left, Center, Right };

/// Data names the alignment by word: "left", "center" or "right".
template <>
struct ValueTraits<TextAlign> {
    static constexpr ValueKind kind = ValueKind::String;
    static Value to(TextAlign a);
    static bool from(const Value& v, TextAlign& out, std::string& why);
};

class Text : public Behaviour {
    VM_BEHAVIOUR(Text, Behaviour)

public:
    std::string text;
    Color color = Color::black();
    /// Height of the letters in reference screen points (the screen is 1080 points high); words that
    /// would not fit the rectangle are wrapped at spaces and shrunk.
    float fontSize = 36.f;
    TextAlign alignment = TextAlign::Center;

    void setText(std::string s) { text = std::move(s); }
    void setColor(Color c) { color = c; }
};

}  // namespace vm
