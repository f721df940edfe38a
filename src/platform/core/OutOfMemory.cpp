#include "platform/core/OutOfMemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vm {

namespace {

std::atomic<void*> reserve{nullptr};
std::atomic<bool> ranOut{false};

void giveReserveBack() {
    if (void* r = reserve.exchange(nullptr)) std::free(r);
    ranOut = true;
}

void newFailed() { outOfMemory(); }

}  // namespace

void installOutOfMemoryHandling(std::size_t reserveBytes) {
    // Close to the limit already, a smaller reserve is better than none.
    for (std::size_t bytes = reserveBytes; !reserve.load() && bytes >= (std::size_t(1) << 20); bytes /= 2)
        reserve = std::malloc(bytes);
    std::set_new_handler(newFailed);
}

void outOfMemory() {
    giveReserveBack();
    throw std::bad_alloc();
}

bool ranOutOfMemory() { return ranOut; }

}  // namespace vm
