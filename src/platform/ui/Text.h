#pragma once
// A text widget: the string it shows and its colour.
#include <string>

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace vm {

class Text : public Behaviour {
    VM_BEHAVIOUR(Text, Behaviour)

public:
    std::string text;
    Color color = Color::black();

    void setText(std::string s) { text = std::move(s); }
    void setColor(Color c) { color = c; }
};

}  // namespace vm
