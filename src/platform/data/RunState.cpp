/*
 * Maps names to reader functions and calls the reader on each read, so a value is current rather
 * than stored. The table is an engine service that of() adds when absent, so a setup step can
 * register values without creating it first.
 */
#include "platform/data/RunState.h"

#include <memory>

#include "platform/audio/AudioListener.h"
#include "platform/data/EngineSetup.h"

namespace vm::data {

RunState& RunState::of(Engine& engine) {
    if (RunState* s = engine.service<RunState>()) return *s;
    return *engine.addService(std::make_unique<RunState>());
}

void RunState::add(std::string name, Read read) { readers_[std::move(name)] = std::move(read); }

std::optional<nlohmann::json> RunState::read(std::string_view name) const {
    auto it = readers_.find(name);
    if (it == readers_.end()) return std::nullopt;
    // A reader may return JSON null, which still differs from nullopt for an unknown name.
    return it->second();
}

std::vector<std::string> RunState::names() const {
    std::vector<std::string> out;
    for (const auto& [name, read] : readers_) out.push_back(name);
    return out;
}

namespace {
// The master volume: the listener's, global like the device's output level.
const EngineSetupRegistration kAudio("run state: audio", 40, [](Engine& e) {
    RunState::of(e).add("AudioListener.volume", [] { return nlohmann::json(double(AudioListener::volume())); });
});
}  // namespace

}  // namespace vm::data
