#pragma once
// An animation state machine seen from the logic: named integer, float and bool parameters and
// triggers. No poses are computed; the recent parameter writes are kept (a bounded history) so that
// what the logic asked of the model can be checked.
//
// A trigger stays set until the animator's first update in a later frame, where a transition takes it
// (every trigger is assumed to be listened to), or until it is reset. A trigger set between two frames
// counts as set in the next frame.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/anim/ReportedNames.h"
#include "platform/core/Behaviour.h"
#include "platform/core/RecentHistory.h"
#include "platform/core/Shared.h"
#include "platform/core/Value.h"

namespace vm {

/// The parameters an animator's controller declares, by kind. When all four lists are empty any name
/// is accepted and its first use fixes its kind; otherwise unknown names are reported and ignored.
/// Every copy of a template has the same, so copies share one set.
struct DeclaredParameters {
    std::vector<std::string> integerParameters;
    std::vector<std::string> floatParameters;
    std::vector<std::string> boolParameters;
    std::vector<std::string> triggerParameters;
};

class Animator : public Behaviour {
    VM_BEHAVIOUR(Animator, Behaviour)

public:
    enum class ParamKind { Int, Float, Bool, Trigger };

    /// Playback speed factor of the model (kept for the logic to read; no poses here).
    float speed = 1.f;
    /// The fields integerParameters, floatParameters, boolParameters and triggerParameters, shared
    /// with the other copies of the template until written (`declaredParameters.write()...`).
    Shared<DeclaredParameters> declaredParameters;

    void setInteger(std::string_view name, int value);
    int getInteger(std::string_view name) const;
    void setFloat(std::string_view name, float value);
    float getFloat(std::string_view name) const;
    void setBool(std::string_view name, bool value);
    bool getBool(std::string_view name) const;
    void setTrigger(std::string_view name);
    void resetTrigger(std::string_view name);
    bool isTriggerSet(std::string_view name) const;
    bool hasParameter(std::string_view name) const;
    /// The current value of a parameter: an int, float or bool, or for a trigger whether it is set
    /// (a declared parameter never written reads as its kind's default). None for an unknown name.
    Value currentValue(std::string_view name) const;

    /// One accepted write of a parameter (resets of triggers included; a trigger taken by a
    /// transition is not a write).
    struct Change {
        uint64_t frame = 0;
        double gameTime = 0;
        double realTime = 0;  // unscaled seconds, the clock session scripts count in
        std::string name;
        ParamKind kind = ParamKind::Int;
        Value value;  // int, float or bool (true for a set trigger, false for a reset)
    };
    /// The recent writes, oldest first (the last RecentHistory's kKept at least; older ones are dropped).
    /// Empty when the engine keeps no histories.
    const std::vector<Change>& history() const { return history_.entries(); }
    void clearHistory() { history_.clear(); }
    /// The values written to one parameter, in order (ints as ints, floats as floats...).
    std::vector<Value> historyOf(std::string_view name) const;

    void onFrame() override;

private:
    struct Param {
        ParamKind kind = ParamKind::Int;
        int i = 0;
        float f = 0.f;
        bool b = false;              // bool value, or trigger set
        uint64_t triggerFrame = 0;   // frame whose end-of-update no longer takes the trigger
    };
    /// The parameter for a write of `kind`, created when allowed; null (reported) otherwise.
    Param* writable(std::string_view name, ParamKind kind);
    const Param* readable(std::string_view name, ParamKind kind) const;
    bool declaresAny() const;
    const std::vector<std::string>& declared(ParamKind kind) const;
    void record(std::string_view name, ParamKind kind, Value v);
    void report(std::string_view name, std::string_view problem) const;
    // Bindable forms (animation events and buttons pass the name as a string).
    void setTriggerByName(std::string name) { setTrigger(name); }
    void resetTriggerByName(std::string name) { resetTrigger(name); }

    /// The parameters written so far, in order of name (an animator has a handful: a sorted list
    /// costs less than a tree node each).
    std::vector<std::pair<std::string, Param>> params_;
    template <class List>
    static auto lowerBound(List& params, std::string_view name) {
        return std::lower_bound(params.begin(), params.end(), name,
                                [](const auto& e, std::string_view n) { return e.first < n; });
    }
    template <class List>
    static auto find(List& params, std::string_view name) {
        auto it = lowerBound(params, name);
        return it != params.end() && it->first == name ? it : params.end();
    }
    RecentHistory<Change> history_;
    mutable ReportedNames reported_;
};

const char* paramKindName(Animator::ParamKind k);

}  // namespace vm
