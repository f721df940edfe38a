#pragma once
// Platform services that every run of the game needs (input, the SDK simulators, ...) install
// themselves here from a static registration in their own .cpp, so the `vellomark` command, the
// script checker and tests set an engine up the same way without naming each service:
//
//   // MediationSimulator.cpp
//   static vm::EngineSetupRegistration reg("sdk", 100, [](vm::Engine& e) { ... e.addService(...); });
//
// Setups run in order of (order, name); the order number leaves room between layers.
#include <functional>
#include <string>

namespace vm {

class Engine;

using EngineSetupFn = std::function<void(Engine&)>;

struct EngineSetupRegistration {
    EngineSetupRegistration(std::string name, int order, EngineSetupFn setup);
};

/// Runs every registered setup on `engine`, in order. A name registered twice runs once (the last).
void runEngineSetups(Engine& engine);

}  // namespace vm
