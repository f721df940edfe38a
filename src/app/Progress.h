#pragma once
#include <string>

namespace vm::app {

/// The live line of a long run: its game time, its real time (of `total`, when the run has an end),
/// how many times faster than the wall clock it plays and, from that pace, the wall time left.
/// `wall` is the wall-clock time the run has taken so far.
std::string progressLine(double game, double real, double total, double wall);

/// Seconds as m:ss, or h:mm:ss from an hour on.
std::string clockText(double seconds);

}  // namespace vm::app
