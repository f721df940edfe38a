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

/// {"setPref": {"key": "coins", "int": 500}} (or "float", or "string"); `label` names the value in
/// messages.
void readSetPref(const nlohmann::json& v, ScriptStep& step, const StepPlace& at, const std::string& label = "setPref");
/// A script's "start": "first-launch", "last-run" or {"prefs": [{"key": "coins", "int": 500}, ...]}.
StartState readStart(const nlohmann::json& v, const StepPlace& at);
/// {"call": {"object": "A/B", "component": "Type", "method": "Name", "argument": ...}}.
void readCall(const nlohmann::json& v, ScriptStep& step, const StepPlace& at);
/// Checks that something may stand at `path` in a run of the content (nothing when the context
/// has no content); `label` names the key in the message.
void checkObjectPath(const std::string& path, const std::string& label, const StepPlace& at);

/// The pseudo-component of field conditions that reads an object's placement node.
inline constexpr const char* kPlacement = "placement";
/// {"field": {"object": "A", "component": "placement", "field": "position", "equals": [x, y, z], "within": 0.1}}:
/// checks the field name and the object; `e` holds the rest already.
void readPlacementField(const nlohmann::json& v, Expectation& e, const StepPlace& at);
/// {"distance": {"from": "A", "to": "B" or [x, y, z], "atMost": 2.5, "atLeast": 1}}.
Expectation readDistance(const nlohmann::json& v, const StepPlace& at);

/// {"animator": {"object": "A", "parameter": "AnimState", "equals": 2}} (atLeast, atMost, within for
/// numbers; "since": T asks whether the value was written at T or later instead).
Expectation readAnimator(const nlohmann::json& v, const StepPlace& at);
/// {"played": {"object": "A", "clip": "Step", "since": 10, "atLeast": 1, "atMost": 3}}.
Expectation readPlayed(const nlohmann::json& v, const StepPlace& at);

/// {"sdkCalled": {"sdk": "mediation", "call": "setConsent", "args": [true], "before": {"call": "init"}}}.
Expectation readSdkCalled(const nlohmann::json& v, const StepPlace& at);

/// {"factions": {"equals": 1}} (or atLeast, atMost): how many factions have an NPC standing.
Expectation readFactions(const nlohmann::json& v, const StepPlace& at);

/// The pseudo-field of field conditions that reads a component's enabled flag.
inline constexpr const char* kEnabled = "enabled";
/// {"state": {"name": "Constants.envSelected", "equals": 2}} (within, atLeast, atMost for numbers):
/// run-wide state that no scene object holds.
Expectation readState(const nlohmann::json& v, const StepPlace& at);

/// Whether two values agree: numbers within `within`, arrays element by element, the rest exactly.
bool sameJson(const nlohmann::json& actual, const nlohmann::json& wanted, double within);
/// Whether a value read now is what the condition expects (equals with within, atLeast, atMost);
/// `what` names the value in the message of `why`.
bool valueHolds(const nlohmann::json& actual, const Expectation& e, const std::string& what, std::string& why);

/// Checks a condition now; false with what was found.
bool checkPlacement(const Engine& engine, const Expectation& e, std::string& why);
bool checkDistance(const Engine& engine, const Expectation& e, std::string& why);
bool checkAnimator(const Engine& engine, const Expectation& e, std::string& why);
bool checkPlayed(const Engine& engine, const Expectation& e, std::string& why);
bool checkSdkCalled(const Engine& engine, const Expectation& e, std::string& why);
bool checkFactions(const Engine& engine, const Expectation& e, std::string& why);

/// Runs a step now; false with the reason when it cannot.
/// Stores a setPref step's value (or a start's seed) under its key.
void storePref(PrefStore& prefs, const ScriptStep& step);
bool runSetPref(Engine& engine, const ScriptStep& step, std::string& why);
bool runCall(Engine& engine, const ScriptStep& step, std::string& why);

/// The object at `path`, active ones first, else an inactive one; null when none.
SceneObject* findAnyObject(const Engine& engine, const std::string& path);

}  // namespace vm::data::reach
