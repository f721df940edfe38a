/*
 * Exposes the text and color fields to the registry, with SetText as a method.
 */
#include "platform/ui/Text.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(Text)
void Text::describe(TypeBuilder<Text>& t) {
    t.field("text", &Text::text).field("color", &Text::color).method("SetText", &Text::setText);
}

}  // namespace vm
