#pragma once
// The session-script steps and conditions that reach into the game's state: setting a preference,
// calling a component's registered method, and (in ScriptReach.cpp) reading them and checking what
// they name against the content before anything runs. Used by SessionScript.cpp only.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/data/SessionScript.h"

namespace vm::data::reach {

/// Where a step stands, for the one-line messages of bad scripts.
struct StepPlace {
    const std::string& file;
    const std::string& where;  // "step 3 (call)"
    const ScriptContext& context;
};

/// {"setPref": {"key": "coins", "int": 500}} (or "float", or "string").
void readSetPref(const nlohmann::json& v, ScriptStep& step, const StepPlace& at);
/// {"call": {"object": "A/B", "component": "Type", "method": "Name", "argument": ...}}.
void readCall(const nlohmann::json& v, ScriptStep& step, const StepPlace& at);
/// Checks that something may stand at `path` in a run of the content (nothing when the context
/// has no content); `label` names the key in the message.
void checkObjectPath(const std::string& path, const std::string& label, const StepPlace& at);

/// Runs a step now; false with the reason when it cannot.
bool runSetPref(Engine& engine, const ScriptStep& step, std::string& why);
bool runCall(Engine& engine, const ScriptStep& step, std::string& why);

/// The object at `path`, active ones first, else an inactive one; null when none.
SceneObject* findAnyObject(const Engine& engine, const std::string& path);

}  // namespace vm::data::reach
