#include <cstdint>
#include <new>
#include <vector>

#include "platform/core/Routine.h"

#if defined(__SANITIZE_ADDRESS__)
#define VM_ROUTINE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VM_ROUTINE_POOL 0
#endif
#endif
#ifndef VM_ROUTINE_POOL
#define VM_ROUTINE_POOL 1
#endif

namespace vm::detail {

#if VM_ROUTINE_POOL
namespace {

constexpr size_t kGrain = 64;                       // one cache line per size step
constexpr size_t kLargest = 2048;                   // bigger frames use the general heap
constexpr size_t kClasses = kLargest / kGrain;
constexpr size_t kChunkBytes = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

/// Blocks of one size class: a free list refilled from 64 KiB chunks carved in order.
struct FramePool {
    FreeBlock* free[kClasses] = {};
    char* chunk = nullptr;
    size_t chunkLeft = 0;
    std::vector<void*> chunks;

    ~FramePool() {
        for (void* c : chunks) ::operator delete(c);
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

// Chunks live as long as their thread; a frame freed on another thread joins that thread's list.
thread_local FramePool pool;

size_t classOf(size_t bytes) { return (bytes + kGrain - 1) / kGrain - 1; }

}  // namespace

void* allocateRoutineFrame(size_t bytes) {
    if (bytes == 0 || bytes > kLargest) return ::operator new(bytes);
    return pool.take(classOf(bytes));
}

void freeRoutineFrame(void* frame, size_t bytes) noexcept {
    if (!frame) return;
    if (bytes == 0 || bytes > kLargest) {
        ::operator delete(frame);
        return;
    }
    pool.give(frame, classOf(bytes));
}
#else
void* allocateRoutineFrame(size_t bytes) { return ::operator new(bytes); }
void freeRoutineFrame(void* frame, size_t) noexcept { ::operator delete(frame); }
#endif

}  // namespace vm::detail
