/*
 * Registers the line's points and width as fields, width with the range 0 to 100.
 */
#include "platform/kit/BeamLine.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(BeamLine)
void BeamLine::describe(TypeBuilder<BeamLine>& t) {
    t.field("points", &BeamLine::points).field("width", &BeamLine::width).range(0, 100);
}

}  // namespace vm
