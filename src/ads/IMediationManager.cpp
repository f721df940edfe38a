/*
 * Registers the abstract adapter type, which describes no members of its own.
 */
#include "ads/IMediationManager.h"

#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(IMediationManager)
void IMediationManager::describe(TypeBuilder<IMediationManager>&) {}

}  // namespace vm
