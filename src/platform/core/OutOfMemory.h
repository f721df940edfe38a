#pragma once
// What a run does when memory runs out: it ends, with one line, instead of aborting or crashing.
//
// A reserve of memory is set aside when the command starts. The first allocation that fails gives
// the reserve back and throws std::bad_alloc, so that unwinding (which frees a half-read file, a scene,
// the engine) and the closing line have memory to work with; the command catches the exception and
// exits. Libraries that do not check for a failed allocation themselves route theirs through
// `outOfMemory()` too (the physics library: platform/physics/PhysicsMemory.h).
#include <cstddef>

namespace vm {

/// Sets the reserve aside and makes a failed `new` give it back and throw. Call once, at the start
/// of the command.
void installOutOfMemoryHandling(std::size_t reserveBytes = std::size_t(32) << 20);

/// Gives the reserve back (if it is still held) and throws std::bad_alloc.
[[noreturn]] void outOfMemory();

/// True once the reserve has been given back: memory ran out at least once in this process.
bool ranOutOfMemory();

}  // namespace vm
