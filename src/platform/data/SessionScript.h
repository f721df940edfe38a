#pragma once
// Session scripts: the player's input over time (scenarios/*.json, described in docs/scripts.md).
//
//   {"scene": "MainMenu", "seconds": 20, "steps": [
//       {"at": 1, "press": "Canvas/PlayButton"},
//       {"wait": 0.5}, {"hold": "Fire", "for": 0.2},
//       {"expect": {"scene": "GamePlay", "logged": "menu: play"}}]}
//
// Times are seconds of unscaled time since the run started. A step with "at" runs at that time;
// a step without it runs when the step before it did; "wait" moves the time on. Steps run between
// frames, before the first frame that starts at or after their time.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"

namespace vm {
class PrefStore;
}

namespace vm::data {

/// The longest run a script (its "seconds", its steps' times and durations) or --seconds may ask
/// for, in seconds of simulated time: 24 hours.
constexpr double kMaxRunSeconds = 86400.0;

struct Expectation {
    enum class Kind { Active, Inactive, Exists, Missing, Logged, NotLogged, Scene, TimeScale, Pref, Field, Count, Distance, Animator, Played, SdkCalled, Factions, State };
    Kind kind = Kind::Active;
    std::string text;         // path, fragment, scene name, pref key; Count: path or tag
    nlohmann::json equals;    // Pref/Field/Count: the wanted value (null: any, for "present" or a bound)
    std::optional<bool> present;  // Pref
    double within = 0.0;      // tolerance for numbers
    std::optional<double> atLeast, atMost;  // Field/Count: bounds of a number
    std::string component, field;  // Field
    bool byTag = false;       // Count: `text` is a tag
    std::string other;        // Distance: the object measured to (empty: `point`); Animator: the parameter; Played: the clip
    std::optional<Vec3> point;  // Distance: the world point measured to
    std::optional<double> since;  // Animator/Played: script seconds from which the history counts
    std::string beforeSdk, beforeCall;  // SdkCalled: only calls made before the first of this one count
    nlohmann::json given;     // the condition as the script wrote it: {"name": value}
};

/// A step that failed, as summary.json records it.
struct ScriptFailure {
    int step = 0;           // the step's number, 1-based
    double at = 0.0;        // script seconds
    std::string kind;       // the step's action ("expect", "press", ...)
    nlohmann::json expected;  // an expectation: its condition as written; else null
    nlohmann::json actual;    // an expectation: what was found where it is one value; else null
    std::string message;      // the failure's line, as stderr and log.txt have it
};
void to_json(nlohmann::json& j, const ScriptFailure& f);
void to_json(nlohmann::ordered_json& j, const ScriptFailure& f);

struct ScriptStep {
    enum class Kind {
        Wait, Log, Press, Tap, Hold, Release, Axes, Stick, Aim, Background, Foreground, Consent, Sdk, Expect,
        LoadScene, TimeScale, SetPref, Call, CloseAd, Screenshot
    };
    Kind kind = Kind::Wait;
    int number = 0;     // 1-based, for messages
    double at = 0.0;    // seconds since the run started
    std::string text;   // log text, object path, button name, scene name, answer, ad kind, picture name
    std::string path;   // Consent: the button; Aim: the object aimed at
    double duration = 0.0;  // "for"; Background: seconds away (0: until a foreground step)
    std::vector<std::pair<std::string, float>> axes;
    Vec2 stick{};
    std::optional<Vec3> aimPoint;
    bool fire = false;
    float timeScale = 1.f;
    nlohmann::json sdk;  // role -> settings
    std::vector<Expectation> expect;
    /// SetPref: the key is `text`, `value` the int, float or string to store as `valueType`.
    /// Call: the object is `text`; `value` the argument (null: none).
    nlohmann::json value;
    std::string valueType;          // SetPref: "int", "float" or "string"
    std::string component, method;  // Call

    /// "step 3 (press)", for messages.
    std::string label() const;
};

/// The stored state a session starts from (the script's "start"): the run's preference store is
/// set to it before the first scene loads, so the session plays the same on any store.
struct StartState {
    enum class Kind {
        FirstLaunch,  // "first-launch": an empty store, as on a phone the game was never started on
        Seeded,       // {"prefs": [...]}: exactly these keys, as a player's earlier sessions left them
        LastRun,      // "last-run": the store as the last run on it left it (a second launch)
    };
    Kind kind = Kind::FirstLaunch;
    /// Whether the script says it (a script that does not starts from a first launch).
    bool declared = false;
    /// Seeded: one setPref step per key, in file order (the same form and checks as the step).
    std::vector<ScriptStep> prefs;
    /// "first-launch", "prefs" or "last-run", as the script writes it.
    const char* name() const;
};

struct SessionScript {
    std::string file;
    StartState start;                // the stored state the session starts from
    std::string scene;               // start scene, empty: the build order's first
    std::optional<double> seconds;   // run length
    std::vector<ScriptStep> steps;   // in time order
    /// The time of the last step and of anything it leaves pending (a release, a return).
    double endTime() const;
    /// Some expectation reads the recent requests of animators, clip players or audio sources
    /// (`played`, or `animator` with `since`): the run must keep their histories.
    bool readsHistories() const;
};

/// Sets a run's store to the state its session starts from and makes it durable: emptied for a
/// first launch, emptied and given the keys for a seeded start, left as it is for "last-run".
void applyStart(const StartState& start, PrefStore& prefs);

class ContentPaths;

/// What a script may name, checked while reading it.
struct ScriptContext {
    std::function<bool(std::string_view)> hasScene;
    /// Checks an "sdk" step's settings for one role: false with a reason when the role is unknown or
    /// the settings do not fit.
    std::function<bool(std::string_view role, const nlohmann::json& settings, std::string& why)> checkSdk;
    /// Whether a component type of this name is registered (for "field" expectations); defaults to
    /// the type registry.
    std::function<bool(std::string_view)> hasType;
    /// Whether run-wide state of this name is registered (for "state" conditions): false with the
    /// names there are. Unchecked when empty.
    std::function<bool(std::string_view name, std::string& why)> checkState;
    /// The content's objects, templates and assets: object paths, the components on them and asset
    /// names in the newer steps and conditions are checked against it (unchecked when null).
    std::shared_ptr<const ContentPaths> content;
    /// The end of the message for an object path the content cannot hold: the near paths it can
    /// ("; did you mean 'A/B'?"), or nothing.
    std::function<std::string(std::string_view path)> nearObjects;
};

/// Reads and checks a script; throws DataError naming the file and the step.
SessionScript readScript(std::string_view text, const std::string& file, const ScriptContext& context);
SessionScript loadScript(const std::filesystem::path& path, const ScriptContext& context);

/// The object at `path` ("Root/Child/Leaf"; the root found among the loaded objects by name), or
/// null. Only objects active in hierarchy unless `includeInactive`.
SceneObject* findObjectByPath(const Engine& engine, std::string_view path, bool includeInactive = false);
/// How many objects (active or not) lie at `path`; siblings that share a name all count.
int countObjectsByPath(const Engine& engine, std::string_view path);

/// Where the scripted player aims (the first-person kit reads it; until then it is only recorded).
class ScriptAim : public Service {
public:
    std::optional<Vec3> point;   // a world point...
    Ref<SceneObject> object;     // ...or an object's position
    uint64_t frame = 0;          // the frame count when the aim was set
    /// The aimed-at world point, if any.
    std::optional<Vec3> worldPoint() const;
};

/// Plays a script on an engine. Call runDue() between frames; failures (a missing target, an
/// unmet expectation) are collected, each as one line, and logged as engine error lines.
class ScriptRunner {
public:
    ScriptRunner(Engine& engine, SessionScript script);
    /// Runs every step and follow-up due at the engine's current unscaled time.
    void runDue();
    /// Steps (and follow-ups) not yet run.
    size_t pending() const;
    size_t stepsRun() const { return run_; }
    const std::vector<std::string>& failures() const { return failures_; }
    /// The same failures as records (summary.json's "failures").
    const std::vector<ScriptFailure>& failureRecords() const { return records_; }
    const SessionScript& script() const { return script_; }
    /// Takes a screenshot step's picture (the window's frame as it stands, named as the step says).
    /// Without one (a headless run) the step does nothing and writes nothing.
    void setScreenshotTaker(std::function<void(const ScriptStep&)> taker) { screenshotTaker_ = std::move(taker); }

private:
    struct FollowUp {
        double at;
        uint64_t order;
        std::function<void()> action;
    };
    void runStep(const ScriptStep& step);
    void fail(const ScriptStep& step, const std::string& why, const Expectation* failed = nullptr,
              nlohmann::json actual = nullptr);
    bool check(const Expectation& e, std::string& why, nlohmann::json& actual) const;
    void later(double at, std::function<void()> action);

    Engine& engine_;
    SessionScript script_;
    size_t next_ = 0, run_ = 0;
    uint64_t order_ = 0;
    std::vector<FollowUp> followUps_;
    std::vector<std::string> failures_;
    std::vector<ScriptFailure> records_;
    std::function<void(const ScriptStep&)> screenshotTaker_;
};

}  // namespace vm::data
