/*
 * Registers the NPC interface, which has no fields of its own.
 */
#include "platform/kit/npc/NpcAgent.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(NpcAgent)
void NpcAgent::describe(TypeBuilder<NpcAgent>&) {}

}  // namespace vm
