/*
 * Stores an animator's named parameters in a list sorted by name. Setters pass through writable(),
 * which finds or creates the entry and refuses a wrong kind or an undeclared name; an accepted
 * write then goes into the history if the engine keeps one. Getters pass through readable(), which
 * neither creates nor logs anything. A trigger also carries a frame number, which onFrame()
 * compares with the current frame to decide when it is used up.
 */
#include "platform/anim/Animator.h"

#include <algorithm>
#include <fmt/format.h>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"

namespace vm {

VM_REGISTER(Animator)
void Animator::describe(TypeBuilder<Animator>& t) {
    t.field("speed", &Animator::speed).range(0, 10)
        .field("integerParameters", &Animator::declaredParameters, &DeclaredParameters::integerParameters)
        .field("floatParameters", &Animator::declaredParameters, &DeclaredParameters::floatParameters)
        .field("boolParameters", &Animator::declaredParameters, &DeclaredParameters::boolParameters)
        .field("triggerParameters", &Animator::declaredParameters, &DeclaredParameters::triggerParameters)
        .method("SetTrigger", &Animator::setTriggerByName)
        .method("ResetTrigger", &Animator::resetTriggerByName);
}

const char* paramKindName(Animator::ParamKind k) {
    switch (k) {
        case Animator::ParamKind::Int: return "integer";
        case Animator::ParamKind::Float: return "float";
        case Animator::ParamKind::Bool: return "bool";
        case Animator::ParamKind::Trigger: return "trigger";
    }
    return "?";
}

// One non-empty list makes all four kinds strict: with only a bool declared, setFloat() on a new
// name is refused too.
bool Animator::declaresAny() const {
    const DeclaredParameters& d = *declaredParameters;
    return !d.integerParameters.empty() || !d.floatParameters.empty() || !d.boolParameters.empty() ||
           !d.triggerParameters.empty();
}

const std::vector<std::string>& Animator::declared(ParamKind kind) const {
    const DeclaredParameters& d = *declaredParameters;
    switch (kind) {
        case ParamKind::Int: return d.integerParameters;
        case ParamKind::Float: return d.floatParameters;
        case ParamKind::Bool: return d.boolParameters;
        case ParamKind::Trigger: break;
    }
    return d.triggerParameters;
}

// The limit is per name, not per problem: after one report about a name, a different problem with
// the same name stays silent.
void Animator::report(std::string_view name, std::string_view problem) const {
    if (!reported_.firstTime(name)) return;
    logError(fmt::format("animator on '{}': {}", this->name(), problem));
}

// The result points into params_, so it is good only until the next parameter is inserted; the
// setters use it at once and do not keep it.
Animator::Param* Animator::writable(std::string_view name, ParamKind kind) {
    auto it = lowerBound(params_, name);
    if (it == params_.end() || it->first != name) {
        if (declaresAny()) {
            const auto& list = declared(kind);
            if (std::find(list.begin(), list.end(), name) == list.end()) {
                report(name, fmt::format("no {} parameter '{}'", paramKindName(kind), name));
                return nullptr;
            }
        }
        // The lower bound is also the insertion point, so inserting here keeps the name order that
        // the binary search relies on.
        it = params_.emplace(it, std::string(name), Param{kind});
    }
    if (it->second.kind != kind) {
        report(name, fmt::format("parameter '{}' is {}, not {}", name, paramKindName(it->second.kind), paramKindName(kind)));
        return nullptr;
    }
    return &it->second;
}

// A mismatch of kind is not reported here: getFloat() on a parameter written as integer 7 returns
// 0.
const Animator::Param* Animator::readable(std::string_view name, ParamKind kind) const {
    auto it = find(params_, name);
    if (it != params_.end() && it->second.kind == kind) return &it->second;
    return nullptr;  // never written (or another kind): reads as the default
}

// Called after every accepted write, changed or not: setting an integer to 3 twice leaves two
// entries.
void Animator::record(std::string_view name, ParamKind kind, Value v) {
    if (!engine().keepsHistories()) return;
    history_.push({engine().frameCount(), engine().gameTime(), engine().realTime(), std::string(name), kind, std::move(v)});
}

void Animator::setInteger(std::string_view name, int value) {
    if (Param* p = writable(name, ParamKind::Int)) {
        p->i = value;
        record(name, ParamKind::Int, value);
    }
}
int Animator::getInteger(std::string_view name) const {
    auto p = readable(name, ParamKind::Int);
    return p ? p->i : 0;
}

void Animator::setFloat(std::string_view name, float value) {
    if (Param* p = writable(name, ParamKind::Float)) {
        p->f = value;
        record(name, ParamKind::Float, value);
    }
}
float Animator::getFloat(std::string_view name) const {
    auto p = readable(name, ParamKind::Float);
    return p ? p->f : 0.f;
}

void Animator::setBool(std::string_view name, bool value) {
    if (Param* p = writable(name, ParamKind::Bool)) {
        p->b = value;
        record(name, ParamKind::Bool, value);
    }
}
bool Animator::getBool(std::string_view name) const {
    auto p = readable(name, ParamKind::Bool);
    return p && p->b;
}

void Animator::setTrigger(std::string_view name) {
    if (Param* p = writable(name, ParamKind::Trigger)) {
        // Set inside frame 10, the trigger gets triggerFrame 10 and onFrame() clears it in frame
        // 11; set after frame 10 has ended, it gets 11 and is cleared in frame 12.
        p->b = true;
        // Set inside a frame: taken from the next frame on; between frames: from the one after next.
        p->triggerFrame = engine().inFrame() ? engine().frameCount() : engine().frameCount() + 1;
        record(name, ParamKind::Trigger, true);
    }
}
void Animator::resetTrigger(std::string_view name) {
    // A reset is a write like the others: on an allowed name that was never set it creates the
    // parameter, and it is recorded even if the trigger was not set.
    if (Param* p = writable(name, ParamKind::Trigger)) {
        p->b = false;
        record(name, ParamKind::Trigger, false);
    }
}
bool Animator::isTriggerSet(std::string_view name) const {
    auto p = readable(name, ParamKind::Trigger);
    return p && p->b;
}

bool Animator::hasParameter(std::string_view name) const {
    if (find(params_, name) != params_.end()) return true;
    for (auto k : {ParamKind::Int, ParamKind::Float, ParamKind::Bool, ParamKind::Trigger}) {
        const auto& list = declared(k);
        if (std::find(list.begin(), list.end(), name) != list.end()) return true;
    }
    return false;
}

Value Animator::currentValue(std::string_view name) const {
    auto of = [](ParamKind kind, const Param& p) -> Value {
        switch (kind) {
            case ParamKind::Int: return p.i;
            case ParamKind::Float: return p.f;
            case ParamKind::Bool:
            case ParamKind::Trigger: return p.b;
        }
        return {};
    };
    if (auto it = find(params_, name); it != params_.end()) return of(it->second.kind, it->second);
    // The order of kinds matters for a name declared in two lists: until it is written, it reads
    // as the first kind found here.
    for (auto k : {ParamKind::Int, ParamKind::Float, ParamKind::Bool, ParamKind::Trigger}) {
        const auto& list = declared(k);
        // A fresh Param stands in for the one never written, so the defaults (0, 0 or false) come
        // from the same struct that real entries start from.
        if (std::find(list.begin(), list.end(), name) != list.end()) return of(k, Param{k});
    }
    return {};
}

std::vector<Value> Animator::historyOf(std::string_view name) const {
    std::vector<Value> out;
    for (const Change& c : history_.entries())
        if (c.name == name) out.push_back(c.value);
    return out;
}

void Animator::onFrame() {
    const uint64_t frame = engine().frameCount();
    // The strict comparison keeps a trigger through the whole frame it belongs to, whatever order
    // the behaviours update in.
    for (auto& [n, p] : params_)
        if (p.kind == ParamKind::Trigger && p.b && p.triggerFrame < frame) p.b = false;
}

}  // namespace vm
