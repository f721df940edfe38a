/*
 * Registers a behaviour with nothing to describe, whose creation hook passes its own object to the
 * engine.
 */
#include "platform/core/KeepAcrossLoads.h"

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(KeepAcrossLoads)
void KeepAcrossLoads::describe(TypeBuilder<KeepAcrossLoads>&) {}

void KeepAcrossLoads::onCreated() { engine().keepAcrossLoads(object()); }

}  // namespace vm
