/*
 * Backs Bullet's allocations with malloc and free, checking each result for failure.
 */
#include "platform/physics/PhysicsMemory.h"

#include <LinearMath/btAlignedAllocator.h>

#include <cstdlib>

#include "platform/core/OutOfMemory.h"

namespace vm {

namespace {

void* allocate(std::size_t size) {
    void* p = std::malloc(size);
    // malloc may return null for zero bytes, so that isn't treated as a failure.
    if (!p && size != 0) outOfMemory();
    return p;
}

void release(void* p) { std::free(p); }

}  // namespace

void routePhysicsAllocations() { btAlignedAllocSetCustom(allocate, release); }

}  // namespace vm
