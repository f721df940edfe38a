/*
 * Converts an alignment to and from its word in data, and registers the text's fields and its
 * SetText method.
 */
#include "platform/ui/Text.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

Value ValueTraits<TextAlign>::to(TextAlign a) {
    // Whatever is neither Left nor Right is written as "center".
    return Value(std::string(a == TextAlign::Left ? "left" : a == TextAlign::Right ? "right" : "center"));
}

bool ValueTraits<TextAlign>::from(const Value& v, TextAlign& out, std::string& why) {
    std::string s;
    if (!ValueTraits<std::string>::from(v, s, why)) return false;
    // The match is exact, capitals included; an unknown word leaves `out` as it was and names the
    // accepted ones in `why`.
    if (s == "left") out = TextAlign::Left;
    else if (s == "center") out = TextAlign::Center;
    else if (s == "right") out = TextAlign::Right;
    else {
        why = "alignment '" + s + "' is none of \"left\", \"center\", \"right\"";
        return false;
    }
    return true;
}

VM_REGISTER(Text)
void Text::describe(TypeBuilder<Text>& t) {
    t.field("text", &Text::text)
        .field("color", &Text::color)
        .field("fontSize", &Text::fontSize)
        .positive(400.0)
        .field("alignment", &Text::alignment)
        .method("SetText", &Text::setText);
}

}  // namespace vm
