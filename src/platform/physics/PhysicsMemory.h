#pragma once
// The physics library's allocations under the command's out-of-memory rule (core/OutOfMemory.h):
// the library writes through whatever its allocator returns, so a failed allocation must throw
// std::bad_alloc instead of returning null.
namespace vm {

/// Routes the physics library's allocations through the check. Call once, before any world is made.
void routePhysicsAllocations();

}  // namespace vm
