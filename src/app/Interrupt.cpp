#include "app/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace vm::app {

namespace {

// Lock-free, so safe in a handler; the exchange makes one handler the first even when two signals
// are handled at once on different threads.
std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction gOldInt{}, gOldTerm{};

void onSignal(int signal) {
    int none = 0;
    if (!gReceived.compare_exchange_strong(none, signal)) _exit(128 + signal);  // the second: at once, nothing more written
}

}  // namespace

StopSignals::StopSignals() {
    gReceived.store(0);
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &gOldInt);
    sigaction(SIGTERM, &sa, &gOldTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
}

int StopSignals::received() { return gReceived.load(); }

const char* StopSignals::name(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal"; }

}  // namespace vm::app
