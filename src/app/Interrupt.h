#pragma once
// Stopping a run from outside: the first SIGINT or SIGTERM asks the run to end after the frame under
// way (every output is written, the store committed, exit 128 + the signal); a second one ends the
// process at once. The preference store commits once a frame in one transaction, so ending between
// or during commits never leaves a half-written frame in it.

namespace vm::app {

/// Catches SIGINT and SIGTERM while it lives; the handlers before it come back afterwards.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// The signal that asked the run to stop, or 0.
    static int received();
    /// "SIGINT" or "SIGTERM".
    static const char* name(int signal);
};

}  // namespace vm::app
