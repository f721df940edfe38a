#pragma once
// Where the SDK simulators' records go besides memory: a line of a run's output file.
#include <string_view>

namespace vm {

class Engine;

/// Appends `jsonLine` to the run's output `file` when the engine has an output service; otherwise
/// does nothing (tests read the simulators' records from memory). Safe from any thread.
void writeSdkLine(Engine& engine, std::string_view file, std::string_view jsonLine);

}  // namespace vm
