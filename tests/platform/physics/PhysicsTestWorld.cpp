/*
 * Registers the recorder behaviour with an empty description, exposing no fields.
 */
#include "PhysicsTestWorld.h"

namespace vm {

VM_REGISTER(PhysicsRecorder)
void PhysicsRecorder::describe(TypeBuilder<PhysicsRecorder>&) {}

}  // namespace vm
