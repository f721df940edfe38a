// Per-thread pools of fixed-size blocks for what the engine allocates by the thousand and frees
// soon: routine frames, and the life records of scene objects and behaviours. Blocks of one size sit
// together in 64 KiB chunks, so thousands of routines resume over warm cache lines and a small
// record costs its own size rather than a general heap block. Sanitizer builds use plain new and
// delete, which keeps use-after-free detection.
#include <cstdint>
#include <new>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#if defined(__SANITIZE_ADDRESS__)
#define VM_BLOCK_POOLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_BLOCK_POOLS 0
#endif
#endif
#ifndef VM_BLOCK_POOLS
#define VM_BLOCK_POOLS 1
#endif

namespace vm::detail {

#if VM_BLOCK_POOLS
namespace {

constexpr size_t kChunkBytes = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

/// Blocks of `kClasses` sizes, `kGrain` bytes apart: a free list per size refilled from chunks
/// carved in order.
template <size_t kGrain, size_t kClasses>
struct BlockPool {
    static_assert(kGrain >= sizeof(FreeBlock) && kGrain % alignof(FreeBlock) == 0);
    FreeBlock* free[kClasses] = {};
    char* chunk = nullptr;
    size_t chunkLeft = 0;
    std::vector<void*> chunks;

    ~BlockPool() {
        for (void* c : chunks) ::operator delete(c, std::align_val_t(kGrain));
    }
    void* take(size_t cls) {
        if (FreeBlock* b = free[cls]) {
            free[cls] = b->next;
            return b;
        }
        size_t bytes = (cls + 1) * kGrain;
        if (chunkLeft < bytes) {
            chunk = static_cast<char*>(::operator new(kChunkBytes, std::align_val_t(kGrain)));
            chunks.push_back(chunk);
            chunkLeft = kChunkBytes;
        }
        void* out = chunk;
        chunk += bytes;
        chunkLeft -= bytes;
        return out;
    }
    void give(void* p, size_t cls) {
        auto* b = static_cast<FreeBlock*>(p);
        b->next = free[cls];
        free[cls] = b;
    }
};

constexpr size_t kFrameGrain = 64;    // one cache line per size step
constexpr size_t kLargestFrame = 2048;  // bigger frames use the general heap

// Chunks live as long as their thread; a block freed on another thread joins that thread's list.
thread_local BlockPool<kFrameGrain, kLargestFrame / kFrameGrain> framePool;
// Life records may still be released after their thread's pools are gone (one held by a reference
// in static storage goes at exit), so their pool is never taken down: its blocks go with the process.
using LifePool = BlockPool<sizeof(Life) < sizeof(FreeBlock) ? sizeof(FreeBlock) : sizeof(Life), 1>;
thread_local LifePool* lifePool = new LifePool;

size_t frameClassOf(size_t bytes) { return (bytes + kFrameGrain - 1) / kFrameGrain - 1; }

}  // namespace

void* allocateRoutineFrame(size_t bytes) {
    if (bytes == 0 || bytes > kLargestFrame) return ::operator new(bytes);
    return framePool.take(frameClassOf(bytes));
}

void freeRoutineFrame(void* frame, size_t bytes) noexcept {
    if (!frame) return;
    if (bytes == 0 || bytes > kLargestFrame) {
        ::operator delete(frame);
        return;
    }
    framePool.give(frame, frameClassOf(bytes));
}

void* allocateLife() { return lifePool->take(0); }
void freeLife(void* life) noexcept {
    if (life) lifePool->give(life, 0);
}
#else
void* allocateRoutineFrame(size_t bytes) { return ::operator new(bytes); }
void freeRoutineFrame(void* frame, size_t) noexcept { ::operator delete(frame); }
void* allocateLife() { return ::operator new(sizeof(Life)); }
void freeLife(void* life) noexcept { ::operator delete(life); }
#endif

}  // namespace vm::detail
