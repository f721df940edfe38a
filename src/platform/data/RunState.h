#pragma once
// Run-wide state that lives on no scene object: the game's shared flags, the master volume, the
// app-open ad component's flags. Each owner registers its values by name ("Constants.envSelected")
// with a reader, at engine setup; session scripts read them (`state` conditions) and nothing sets
// them through here.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Engine.h"

namespace vm::data {

class RunState : public Service {
public:
    using Read = std::function<nlohmann::json()>;

    /// The engine's table, made on first use.
    static RunState& of(Engine& engine);
    /// The engine's table, or null when nothing registered any.
    static const RunState* find(const Engine& engine) { return engine.service<RunState>(); }

    /// Registers a value by name; a name registered again reads through the new reader.
    void add(std::string name, Read read);
    /// The value now, or nothing when no value has that name.
    std::optional<nlohmann::json> read(std::string_view name) const;
    bool has(std::string_view name) const { return readers_.find(name) != readers_.end(); }
    /// Every name, sorted.
    std::vector<std::string> names() const;

private:
    std::map<std::string, Read, std::less<>> readers_;
};

}  // namespace vm::data
