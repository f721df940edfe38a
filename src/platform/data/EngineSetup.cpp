/*
 * Keeps a process-wide table of setup functions, sorted by order and then name, and runs them on
 * an engine.
 */
#include "platform/data/EngineSetup.h"

#include <map>
#include <utility>

namespace vm {

namespace {
using SetupTable = std::map<std::pair<int, std::string>, EngineSetupFn>;
SetupTable& table() {
    // Built on first use, so registrations in other files' static initialisers find it whatever
    // order they run in.
    static SetupTable t;
    return t;
}
}  // namespace

EngineSetupRegistration::EngineSetupRegistration(std::string name, int order, EngineSetupFn setup) {
    auto& t = table();
    // The order is part of the key, so an entry of the same name under another order has to be
    // searched for and erased, or both would run.
    for (auto it = t.begin(); it != t.end();) {
        if (it->first.second == name) it = t.erase(it);
        else ++it;
    }
    t[{order, std::move(name)}] = std::move(setup);
}

void runEngineSetups(Engine& engine) {
    for (auto& [key, setup] : table())
        if (setup) setup(engine);
}

}  // namespace vm
