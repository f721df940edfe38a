/*
 * Reads the steps and expectations of a script from JSON, then carries them out or tests them on a
 * running engine. The read functions throw DataError with the file, place and key at fault, and
 * check names against the content only where the context supplies it. They fill ScriptStep and
 * Expectation, whose general fields such as text, other and equals mean something different for
 * each kind. The run and check functions take those structures later, rely on the shapes the
 * readers have enforced, and report failure by returning false with a reason in why. Saved
 * preferences for the start of a run go through the same reader and writer as a script's own
 * preference steps.
 */
#include "platform/data/ScriptReach.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "platform/anim/Animator.h"
#include "platform/anim/ClipPlayer.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/TypeRegistry.h"
#include "platform/data/Content.h"
#include "platform/data/ContentPaths.h"
#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"
#include "platform/kit/DamageReceiver.h"
#include "platform/kit/npc/NpcAgent.h"
#include "platform/prefs/PrefStore.h"
#include "platform/sdk/SdkJournal.h"
#include "platform/ui/Button.h"

namespace vm::data::reach {

using nlohmann::json;

namespace {

[[noreturn]] void fail(const StepPlace& at, const std::string& key, const std::string& message) {
    throw DataError(at.file, at.where, key, message);
}

// Also refuses anything that is not an object, so callers run it first and may then look up keys
// freely. The first unknown key ends the read, with the allowed ones listed.
void onlyKeys(const json& v, const std::string& label, std::initializer_list<std::string_view> allowed, const StepPlace& at) {
    if (!v.is_object()) fail(at, label, "expected an object, got " + jsonTypeName(v));
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool ok = false;
        for (auto a : allowed) ok = ok || it.key() == a;
        if (!ok) {
            std::string list;
            for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            fail(at, label + "." + it.key(), fmt::format("unknown key (expected one of: {})", list));
        }
    }
}

std::string nonEmpty(const json& v, const char* key, const std::string& label, const StepPlace& at) {
    auto it = v.find(key);
    // A missing key and a wrong value share one message; the type found is added only when the key
    // is there.
    if (it == v.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        fail(at, label + "." + key, "expected a non-empty string" + (it == v.end() ? std::string() : ", got " + jsonTypeName(*it)));
    return it->get<std::string>();
}

// Unsigned values are tested on their own, since one above the int64 range would wrap when read as
// signed: 18446744073709551615 would become -1 and pass. A number written as 3.0 is a float in
// JSON and is refused.
bool isInt(const json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= uint64_t(INT_MAX);
    if (v.is_number_integer()) return v.get<int64_t>() >= INT_MIN && v.get<int64_t>() <= INT_MAX;
    return false;
}
// Whole numbers count too. The FLT_MAX limit keeps a later get<float>() in range: 1e39 is finite
// as a double but does not fit a float.
bool isFloat(const json& v) {
    return v.is_number() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) <= double(FLT_MAX);
}
bool isNumbers(const json& v, size_t n) {
    if (!v.is_array() || v.size() != n) return false;
    for (const json& x : v)
        if (!isFloat(x)) return false;
    return true;
}

// Walks from the type up through its bases, so inherited methods are listed after the type's own.
std::string methodList(const TypeInfo& type) {
    std::string list;
    for (const TypeInfo* t = &type; t; t = t->base)
        for (const MethodInfo& m : t->methods) list += (list.empty() ? "" : ", ") + m.name;
    return list.empty() ? "none" : list;
}

/// Checks that `arg` (null: none given) suits a method taking `kind`; objects and assets it names
/// must exist in the content.
void checkArgument(const json& arg, const MethodInfo& m, const TypeInfo& type, const std::string& label, const StepPlace& at) {
    const std::string what = fmt::format("{}.{}", type.name, m.name);
    // Does not return, because fail throws. The cases below use it as a guard and go on as if the
    // argument had the right shape.
    auto expected = [&](const char* shape) {
        fail(at, label, fmt::format("{} takes {}; expected {}, got {}", what, kindName(m.arg), shape,
                                    arg.is_null() ? std::string("no argument") : arg.dump()));
    };
    switch (m.arg) {
        case ValueKind::None:
            if (!arg.is_null()) fail(at, label, what + " takes no argument");
            return;
        case ValueKind::Bool: if (!arg.is_boolean()) expected("true or false"); return;
        case ValueKind::Int: if (!isInt(arg)) expected("a whole number"); return;
        case ValueKind::Float: if (!isFloat(arg)) expected("a number"); return;
        case ValueKind::String: if (!arg.is_string()) expected("a string"); return;
        case ValueKind::Vec2: if (!isNumbers(arg, 2)) expected("[x, y]"); return;
        case ValueKind::Vec3: if (!isNumbers(arg, 3)) expected("[x, y, z]"); return;
        case ValueKind::Color:
            if (!isNumbers(arg, 3) && !isNumbers(arg, 4)) expected("[r, g, b] or [r, g, b, a]");
            return;
        case ValueKind::Object:
        case ValueKind::Component: {
            // Null passes before the template and path tests, so it is accepted even for a method
            // that takes templates only.
            if (arg.is_null()) return;  // none, as a binding may pass
            const TypeInfo* want = m.argComponentType();
            if (arg.is_object()) {
                // {"template": "Ranger"}: a stored template, as scene data names one.
                auto t = arg.find("template");
                // Exactly one key is allowed, so a misspelt or extra key beside "template" is
                // refused and not silently dropped.
                if (arg.size() != 1 || t == arg.end() || !t->is_string() || t->get_ref<const std::string&>().empty())
                    expected("an object path, {\"template\": name} or null");
                const std::string& name = t->get_ref<const std::string&>();
                // Without content only the shape has been checked, and the name is taken as given.
                if (const ContentPaths* c = at.context.content.get()) {
                    const ObjectDesc* root = c->templateRoot(name);
                    if (!root) fail(at, label, fmt::format("no template '{}' in the content", name));
                    // A null want means the method states no particular component type, so any
                    // template will do.
                    if (m.arg == ValueKind::Component && want &&
                        std::none_of(root->components.begin(), root->components.end(),
                                     [&](const ComponentDesc& d) { return d.type && d.type->isA(*want); }))
                        fail(at, label, fmt::format("{} takes a {}; template '{}' has none", what, want->name, name));
                }
                return;
            }
            // Reached only by arguments that are neither null nor an object, so a plain scene path
            // to such a method is turned down here.
            if (m.templateOnly)
                fail(at, label, fmt::format("{} copies what it is given; name a template: {{\"template\": name}}", what));
            if (!arg.is_string() || arg.get_ref<const std::string&>().empty()) expected("an object path, {\"template\": name} or null");
            const std::string path = arg.get<std::string>();
            checkObjectPath(path, label, at);
            // The object exists by now if there is content; this asks in addition whether it may
            // carry the wanted component.
            if (m.arg == ValueKind::Component && want && at.context.content && !at.context.content->mayHave(path, *want))
                fail(at, label, fmt::format("{} takes a {}; object '{}' has none", what, want->name, path));
            return;
        }
        case ValueKind::Clip:
        case ValueKind::Sprite: {
            const bool clip = m.arg == ValueKind::Clip;
            if (arg.is_null()) return;
            if (!arg.is_string()) expected(clip ? "the name of an audio clip" : "the name of a sprite");
            const std::string& n = arg.get_ref<const std::string&>();
            if (auto* c = at.context.content.get(); c && !(clip ? c->hasClip(n) : c->hasSprite(n)))
                fail(at, label, fmt::format("no {} named '{}' in the assets", clip ? "audio clip" : "sprite", n));
            return;
        }
        // These kinds leave the switch and meet the fail below it. The other cases return or throw
        // by themselves, so a new kind needs its own return to be accepted.
        case ValueKind::Quat:
        case ValueKind::Array: break;
    }
    fail(at, label, fmt::format("{} takes {}, which a script cannot pass", what, kindName(m.arg)));
}

}  // namespace

// An empty search result is an error only when there is content to search. The nearObjects hook is
// optional and adds its text to the end of the message.
void checkObjectPath(const std::string& path, const std::string& label, const StepPlace& at) {
    if (at.context.content && at.context.content->find(path).empty())
        fail(at, label, fmt::format("no object '{}' in the content's scenes, nor a copy of a template there{}", path,
                                    at.context.nearObjects ? at.context.nearObjects(path) : std::string()));
}

// Fills text with the key, valueType with the name of the type and value with the JSON value,
// which is what storePref expects. It serves both the setPref step and the seeds of a start state,
// hence the label parameter.
void readSetPref(const json& v, ScriptStep& step, const StepPlace& at, const std::string& label) {
    onlyKeys(v, label, {"key", "int", "float", "string"}, at);
    step.text = nonEmpty(v, "key", label, at);
    // Counts the typed values given. With both "int" and "float" present the loop would keep the
    // later one, so the count has to be tested before valueType is used.
    int given = 0;
    for (const char* type : {"int", "float", "string"})
        if (auto it = v.find(type); it != v.end()) {
            ++given;
            step.valueType = type;
            step.value = *it;
        }
    if (given != 1) fail(at, label, "give the value as exactly one of int, float or string");
    const std::string valueLabel = label + "." + step.valueType;
    // The declared type decides the test: "int": 3.0 is refused, while "float": 3 is accepted. A
    // string may be empty.
    if (step.valueType == "int" && !isInt(step.value))
        fail(at, valueLabel, "expected a whole number that fits an int, got " + step.value.dump());
    if (step.valueType == "float" && !isFloat(step.value)) fail(at, valueLabel, notAFloat(step.value));
    if (step.valueType == "string" && !step.value.is_string()) fail(at, valueLabel, "expected a string, got " + step.value.dump());
}

// Turns the script's start entry into one of three kinds. The two string forms return before any
// preference is read, so only the object form carries seeds.
StartState readStart(const json& v, const StepPlace& at) {
    StartState start;
    start.declared = true;
    const char* expected = "expected \"first-launch\", \"last-run\" or {\"prefs\": [{\"key\": ..., \"int\": ...}, ...]}";
    if (v.is_string()) {
        if (v == "first-launch") start.kind = StartState::Kind::FirstLaunch;
        else if (v == "last-run") start.kind = StartState::Kind::LastRun;
        else fail(at, "start", fmt::format("{}, got {}", expected, v.dump()));
        return start;
    }
    if (!v.is_object()) fail(at, "start", fmt::format("{}, got {}", expected, jsonTypeName(v)));
    onlyKeys(v, "start", {"prefs"}, at);
    auto list = v.find("prefs");
    if (list == v.end() || !list->is_array()) fail(at, "start.prefs", "expected an array of keys to store, as setPref steps give them");
    start.kind = StartState::Kind::Seeded;
    // An empty list is valid and gives a seeded start without seeds, which applyStart treats as a
    // cleared store.
    for (size_t i = 0; i < list->size(); ++i) {
        ScriptStep seed;
        seed.kind = ScriptStep::Kind::SetPref;
        readSetPref((*list)[i], seed, at, fmt::format("start.prefs[{}]", i));
        // Keys are compared without their type, so "gold" as an int and "gold" as a string clash.
        // The new seed is added after the loop and is not compared with itself.
        for (const ScriptStep& earlier : start.prefs)
            if (earlier.text == seed.text)
                fail(at, fmt::format("start.prefs[{}].key", i), fmt::format("'{}' is already given", seed.text));
        start.prefs.push_back(std::move(seed));
    }
    return start;
}

// Resolves the component type and the method before it looks at the object, since the argument can
// be checked only once the method's parameter kind is known.
void readCall(const json& v, ScriptStep& step, const StepPlace& at) {
    onlyKeys(v, "call", {"object", "component", "method", "argument"}, at);
    step.text = nonEmpty(v, "object", "call", at);
    step.component = nonEmpty(v, "component", "call", at);
    step.method = nonEmpty(v, "method", "call", at);
    const TypeInfo* type = TypeRegistry::global().find(step.component);
    if (!type) fail(at, "call.component", fmt::format("unknown component type '{}'", step.component));
    const MethodInfo* m = type->method(step.method);
    if (!m)
        fail(at, "call.method", fmt::format("{} has no bindable method '{}' (methods: {})", type->name, step.method,
                                            methodList(*type)));
    checkObjectPath(step.text, "call.object", at);
    if (at.context.content && !at.context.content->mayHave(step.text, *type))
        fail(at, "call.component", fmt::format("object '{}' has no {}", step.text, type->name));
    // A missing argument and an explicit null both become JSON null. The contains test is needed
    // because operator[] on a const object requires the key to exist.
    step.value = v.contains("argument") ? v["argument"] : json();
    checkArgument(step.value, *m, *type, "call.argument", at);
}

namespace {

/// The fields of the placement pseudo-component: world position, Euler angles and scale, and
/// their local forms.
enum class PlacementField { Position, EulerAngles, Scale, LocalPosition, LocalEulerAngles, LocalScale };
// Serves both the lookup and the list of names in the error message, so a new field has to be
// added here as well as to the enum.
constexpr std::pair<const char*, PlacementField> kPlacementFields[] = {
    {"position", PlacementField::Position},           {"eulerAngles", PlacementField::EulerAngles},
    {"scale", PlacementField::Scale},                 {"localPosition", PlacementField::LocalPosition},
    {"localEulerAngles", PlacementField::LocalEulerAngles}, {"localScale", PlacementField::LocalScale}};

// The pointer goes into the constant table and stays valid; null means the name is unknown.
// Binding by reference matters, as the address of a copy would dangle.
const PlacementField* placementField(std::string_view name) {
    for (const auto& [n, f] : kPlacementFields)
        if (name == n) return &f;
    return nullptr;
}

// Needs an array of at least three numbers, which callers make sure of with isNumbers.
Vec3 toVec3(const json& j) { return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()}; }
/// To the millimetre (or thousandth of a degree), without "-0".
std::string shown(Vec3 v) {
    // The threshold is half of the last printed digit: -0.0003 would print as "-0.000" and is
    // turned into 0.0 first.
    auto r = [](float x) { return std::fabs(x) < 5e-4f ? 0.0 : double(x); };
    return fmt::format("[{:.3f}, {:.3f}, {:.3f}]", r(v.x), r(v.y), r(v.z));
}

}  // namespace

// Checks an expectation whose field and text the caller has already filled in. checkPlacement
// depends on this: it dereferences the field lookup and reads three numbers from equals without
// testing again.
void readPlacementField(const json& v, Expectation& e, const StepPlace& at) {
    if (!placementField(e.field)) {
        std::string list;
        for (const auto& [n, f] : kPlacementFields) list += (list.empty() ? "" : ", ") + std::string(n);
        fail(at, "expect.field.field", fmt::format("placement has no field '{}' (fields: {})", e.field, list));
    }
    if (auto q = v.find("equals"); q == v.end() || !isNumbers(*q, 3))
        fail(at, "expect.field.equals", "expected [x, y, z]" + (q == v.end() ? std::string() : ", got " + q->dump()));
    checkObjectPath(e.text, "expect.field.object", at);
}

// Leaves exactly one of point and other set, which is how checkDistance tells a fixed world point
// from a second object.
Expectation readDistance(const json& v, const StepPlace& at) {
    const std::string label = "expect.distance";
    onlyKeys(v, label, {"from", "to", "atLeast", "atMost"}, at);
    Expectation e;
    e.kind = Expectation::Kind::Distance;
    e.text = nonEmpty(v, "from", label, at);
    checkObjectPath(e.text, label + ".from", at);
    auto to = v.find("to");
    // Three numbers are tried first. An array of another length matches neither form and ends in
    // the error below.
    if (to != v.end() && isNumbers(*to, 3)) e.point = toVec3(*to);
    else if (to != v.end() && to->is_string() && !to->get_ref<const std::string&>().empty()) {
        e.other = to->get<std::string>();
        checkObjectPath(e.other, label + ".to", at);
    } else {
        fail(at, label + ".to", "expected an object path or a world point [x, y, z]");
    }
    for (const char* k : {"atLeast", "atMost"})
        if (auto b = v.find(k); b != v.end()) {
            // A distance cannot be negative, so a negative bound is refused here instead of giving
            // a condition that is met or missed regardless of the scene.
            if (!isFloat(*b) || b->get<double>() < 0) fail(at, label + "." + k, "expected metres (a number of 0 or more), got " + b->dump());
            (std::string_view(k) == "atLeast" ? e.atLeast : e.atMost) = b->get<double>();
        }
    if (!e.atLeast && !e.atMost) fail(at, label, "say what to expect: atMost, atLeast or both");
    return e;
}

// Compares one placement field with the wanted vector. Angles are compared as rotations and the
// other fields axis by axis; the message shows both sides rounded, so two values that differ
// slightly can print alike.
bool checkPlacement(const Engine& engine, const Expectation& e, std::string& why) {
    SceneObject* o = findAnyObject(engine, e.text);
    if (!o) {
        why = fmt::format("no object '{}'", e.text);
        return false;
    }
    const Placement& n = o->node();
    const PlacementField f = *placementField(e.field);
    const Vec3 wanted = toVec3(e.equals);
    Vec3 actual;
    bool same = false;
    switch (f) {
        case PlacementField::Position: actual = n.position(); break;
        case PlacementField::Scale: actual = n.lossyScale(); break;
        case PlacementField::LocalPosition: actual = n.localPosition(); break;
        case PlacementField::LocalScale: actual = n.localScale(); break;
        case PlacementField::EulerAngles:
        case PlacementField::LocalEulerAngles: {
            // As rotations: [0, 0, -90] and [0, 0, 270] (or [180, 0, 180] and [0, 180, 0]) are one turn.
            const Quat q = f == PlacementField::EulerAngles ? n.rotation() : n.localRotation();
            actual = q.eulerAngles();
            // At least a thousandth of a degree is allowed even when within is 0, because the
            // conversion between Euler angles and quaternions rounds.
            same = angleDeg(q, Quat::euler(wanted)) <= std::max(e.within, 1e-3);
            break;
        }
    }
    // The tolerance applies to each axis and not to the length of the difference: with within 0.1,
    // an offset of 0.09 on all three axes passes although the points are about 0.156 apart.
    if (f != PlacementField::EulerAngles && f != PlacementField::LocalEulerAngles)
        same = std::fabs(actual.x - wanted.x) <= e.within && std::fabs(actual.y - wanted.y) <= e.within &&
               std::fabs(actual.z - wanted.z) <= e.within;
    if (same) return true;
    why = fmt::format("placement.{} of '{}' is {}, not {}", e.field, e.text, shown(actual), shown(wanted));
    return false;
}

// Measures in world space from the first object to the point or to the second object. Both bounds
// are inclusive, so a distance equal to atMost passes.
bool checkDistance(const Engine& engine, const Expectation& e, std::string& why) {
    SceneObject* from = findAnyObject(engine, e.text);
    SceneObject* to = e.other.empty() ? nullptr : findAnyObject(engine, e.other);
    // A second object is required only when no point was given. If both objects are missing, the
    // message names the first.
    if (!from || (!e.point && !to)) {
        why = fmt::format("no object '{}'", from ? e.other : e.text);
        return false;
    }
    const Vec3 target = e.point ? *e.point : to->node().position();
    const double d = (from->node().position() - target).length();
    const std::string what = e.point ? shown(*e.point) : "'" + e.other + "'";
    if (e.atLeast && d < *e.atLeast) why = fmt::format("'{}' is {:.3f} m from {}, nearer than {}", e.text, d, what, *e.atLeast);
    else if (e.atMost && d > *e.atMost) why = fmt::format("'{}' is {:.3f} m from {}, further than {}", e.text, d, what, *e.atMost);
    else return true;
    return false;
}

namespace {

// An absent key gives no bound, which differs from a bound of 0. With count set, the value must be
// a JSON integer, so 2 passes and 2.0 does not; it is still returned as a double.
std::optional<double> readBound(const json& v, const char* key, const std::string& label, bool count, const StepPlace& at) {
    auto b = v.find(key);
    if (b == v.end()) return std::nullopt;
    if (count ? !(b->is_number_integer() && b->get<long long>() >= 0) : !isFloat(*b))
        fail(at, label + "." + key, std::string(count ? "expected a count (a whole number of 0 or more)" : "expected a number") +
                                        ", got " + b->dump());
    return b->get<double>();
}

/// The tolerance and the bounds of a condition on a number: within, atLeast, atMost.
void readWithinAndBounds(const json& v, const std::string& label, Expectation& e, const StepPlace& at) {
    // Without the key, within keeps the value the Expectation started with.
    if (auto w = v.find("within"); w != v.end()) {
        if (!isFloat(*w) || w->get<double>() < 0) fail(at, label + ".within", "expected a number of 0 or more");
        e.within = w->get<double>();
    }
    e.atLeast = readBound(v, "atLeast", label, false, at);
    e.atMost = readBound(v, "atMost", label, false, at);
}

// An absent since and a since of 0 are different requests: for an animator, 0 asks for the whole
// history, while absence asks for the current value.
std::optional<double> readSince(const json& v, const std::string& label, const StepPlace& at) {
    auto s = v.find("since");
    if (s == v.end()) return std::nullopt;
    if (!isFloat(*s) || s->get<double>() < 0) fail(at, label + ".since", "expected seconds since the run started (0 or more), got " + s->dump());
    return s->get<double>();
}

/// A time on the scripts' clock as stored by a history (unscaled seconds, summed frame by frame).
bool atOrAfter(double time, const std::optional<double>& since) { return !since || time + 1e-9 >= *since; }

// Kinds that convert to none of the three become null, which then fails an equals or a bound. A
// float widens to double, so 0.1f turns into about 0.10000000149 and matches a script's 0.1 only
// through the tolerance.
json valueJson(const Value& v) {
    if (auto b = v.as<bool>()) return *b;
    if (auto i = v.as<int>()) return *i;
    if (auto f = v.as<float>()) return double(*f);
    return nullptr;
}

}  // namespace

// Reads a condition on an animator parameter, either on its present value or, with since, on the
// values written to it.
Expectation readAnimator(const json& v, const StepPlace& at) {
    const std::string label = "expect.animator";
    onlyKeys(v, label, {"object", "parameter", "equals", "within", "atLeast", "atMost", "since"}, at);
    Expectation e;
    e.kind = Expectation::Kind::Animator;
    e.text = nonEmpty(v, "object", label, at);
    e.other = nonEmpty(v, "parameter", label, at);
    if (auto q = v.find("equals"); q != v.end()) {
        if (!q->is_boolean() && !isFloat(*q)) fail(at, label + ".equals", "expected a number or true/false, got " + q->dump());
        e.equals = *q;
    }
    readWithinAndBounds(v, label, e, at);
    e.since = readSince(v, label, at);
    if (e.equals.is_null() && !e.atLeast && !e.atMost) fail(at, label, "say what to expect: equals, atLeast or atMost");
    // The history search compares written values with equals alone, so bounds cannot stand in for
    // it.
    if (e.since && e.equals.is_null()) fail(at, label + ".since", "since asks whether a value was written; give it in equals");
    checkObjectPath(e.text, label + ".object", at);
    if (const ContentPaths* c = at.context.content.get()) {
        if (!c->mayHave(e.text, Animator::staticType())) fail(at, label + ".object", fmt::format("object '{}' has no Animator", e.text));
        const std::vector<std::string> declared = c->declaredParameters(e.text);
        // An empty list gives nothing to compare with, so the parameter name is let through and
        // checkAnimator meets it at run time.
        if (!declared.empty() && std::find(declared.begin(), declared.end(), e.other) == declared.end()) {
            std::string list;
            for (const auto& p : declared) list += (list.empty() ? "" : ", ") + p;
            fail(at, label + ".parameter", fmt::format("the Animator of '{}' declares no parameter '{}' (parameters: {})", e.text, e.other, list));
        }
    }
    return e;
}

// Reads a condition on how often a clip was played, optionally from a given time on.
Expectation readPlayed(const json& v, const StepPlace& at) {
    const std::string label = "expect.played";
    onlyKeys(v, label, {"object", "clip", "since", "atLeast", "atMost"}, at);
    Expectation e;
    e.kind = Expectation::Kind::Played;
    e.text = nonEmpty(v, "object", label, at);
    e.other = nonEmpty(v, "clip", label, at);
    e.since = readSince(v, label, at);
    e.atLeast = readBound(v, "atLeast", label, true, at);
    e.atMost = readBound(v, "atMost", label, true, at);
    // Naming no bound asks for at least one play. An atMost on its own gets no such lower bound,
    // so atMost 0 says that the clip must not have played.
    if (!e.atLeast && !e.atMost) e.atLeast = 1;
    checkObjectPath(e.text, label + ".object", at);
    if (const ContentPaths* c = at.context.content.get(); c && !c->playable(e.other))
        fail(at, label + ".clip", fmt::format("no audio clip and no clip player's clip is named '{}'", e.other));
    return e;
}

// Numbers match within the tolerance whether they are integers or floats, and arrays element by
// element: [1, 2.05] matches [1, 2] within 0.1. Everything else needs exact equality, so the
// tolerance does not reach into objects, and true does not match 1.
bool sameJson(const json& actual, const json& wanted, double within) {
    if (actual.is_number() && wanted.is_number()) return std::fabs(actual.get<double>() - wanted.get<double>()) <= within;
    if (actual.is_array() && wanted.is_array()) {
        if (actual.size() != wanted.size()) return false;
        for (size_t i = 0; i < actual.size(); ++i)
            if (!sameJson(actual[i], wanted[i], within)) return false;
        return true;
    }
    return actual == wanted;
}

// The equality and the bounds must all hold when they are given together; the first that fails
// supplies the reason.
bool valueHolds(const json& actual, const Expectation& e, const std::string& what, std::string& why) {
    if (!e.equals.is_null() && !sameJson(actual, e.equals, e.within)) {
        why = fmt::format("{} is {}, not {}", what, actual.dump(), e.equals.dump());
        return false;
    }
    if (!e.atLeast && !e.atMost) return true;
    // A bound on a string, bool or null counts as a failed condition, since reading it as a number
    // would throw.
    if (!actual.is_number()) {
        why = fmt::format("{} is {}, not a number", what, actual.dump());
        return false;
    }
    const double x = actual.get<double>();
    if (e.atLeast && x < *e.atLeast) why = fmt::format("{} is {}, below {}", what, actual.dump(), *e.atLeast);
    else if (e.atMost && x > *e.atMost) why = fmt::format("{} is {}, above {}", what, actual.dump(), *e.atMost);
    else return true;
    return false;
}

// With since, one matching write in the history is enough, even if the parameter has changed again
// afterwards. Without it, only the current value counts.
bool checkAnimator(const Engine& engine, const Expectation& e, std::string& why) {
    SceneObject* o = findAnyObject(engine, e.text);
    Animator* a = o ? o->get<Animator>() : nullptr;
    if (!a) {
        why = o ? fmt::format("object '{}' has no Animator", e.text) : fmt::format("no object '{}'", e.text);
        return false;
    }
    const std::string what = fmt::format("animator parameter '{}' on '{}'", e.other, e.text);
    if (e.since) {
        // The history: was that value written at the time given or later?
        std::string seen;
        int written = 0;
        for (const Animator::Change& c : a->history()) {
            // atOrAfter allows 1e-9 s of slack, because times summed frame by frame round: ten
            // steps of 0.1 add up to just under 1 and still count as 1.
            if (c.name != e.other || !atOrAfter(c.realTime, e.since)) continue;
            if (sameJson(valueJson(c.value), e.equals, e.within)) return true;
            // Lists the first eight values that did not match; the ninth adds the ellipsis and
            // later ones add nothing, which keeps the message short for a parameter written every
            // frame.
            if (++written <= 8) seen += (seen.empty() ? "" : ", ") + valueJson(c.value).dump();
            else if (written == 9) seen += ", ...";
        }
        why = fmt::format("{} was not set to {} since {} s (written since: {})", what, e.equals.dump(), *e.since,
                          seen.empty() ? std::string("nothing") : seen);
        return false;
    }
    // A value of kind None stands for a parameter the animator does not have, and is reported
    // apart from a wrong value.
    const Value current = a->currentValue(e.other);
    if (current.kind() == ValueKind::None) {
        why = fmt::format("the Animator on '{}' has no parameter '{}'", e.text, e.other);
        return false;
    }
    return valueHolds(valueJson(current), e, what, why);
}

// Counts the plays of one clip name over the object and all its descendants, then compares the
// total with the bounds.
bool checkPlayed(const Engine& engine, const Expectation& e, std::string& why) {
    SceneObject* o = findAnyObject(engine, e.text);
    if (!o) {
        why = fmt::format("no object '{}'", e.text);
        return false;
    }
    // Every audio source and clip player on the object and under it: a voice or footsteps often
    // come from a child.
    int times = 0;
    std::vector<double> when;
    // An explicit stack replaces recursion. The order of the visit does not matter for the count,
    // but it leaves the times unsorted.
    std::vector<SceneObject*> stack{o};
    while (!stack.empty()) {
        SceneObject* s = stack.back();
        stack.pop_back();
        for (auto& b : s->behaviours()) {
            if (auto* src = dynamic_cast<AudioSource*>(b.get())) {
                // An entry without a clip has no name to compare, so it is passed over.
                for (const AudioSource::Played& p : src->played())
                    if (p.clip && p.clip->name == e.other && atOrAfter(p.realTime, e.since)) ++times, when.push_back(p.realTime);
            } else if (auto* player = dynamic_cast<ClipPlayer*>(b.get())) {
                // A request that did not start is not a play, so started is tested along with the
                // name.
                for (const ClipPlayer::Request& r : player->requests())
                    if (r.started && r.clip == e.other && atOrAfter(r.realTime, e.since)) ++times, when.push_back(r.realTime);
            }
        }
        for (const Placement* c : s->node().children()) stack.push_back(&c->object());
    }
    const std::string span = e.since ? fmt::format(" since {} s", *e.since) : std::string();
    // Sorts the times, since they were gathered object by object, and shows at most five, as in "
    // (at 1.000, 2.500 s)". It runs only for the message about too many plays.
    auto list = [&] {
        std::sort(when.begin(), when.end());
        std::string out;
        for (size_t i = 0; i < when.size() && i < 5; ++i) out += fmt::format("{}{:.3f}", i ? ", " : " (at ", when[i]);
        if (when.size() > 5) out += ", ...";
        return when.empty() ? out : out + " s)";
    };
    if (e.atLeast && times < *e.atLeast)
        why = fmt::format("'{}' played '{}' {} times{}, fewer than {}", e.text, e.other, times, span, *e.atLeast);
    else if (e.atMost && times > *e.atMost)
        why = fmt::format("'{}' played '{}' {} times{}{}, more than {}", e.text, e.other, times, span, list(), *e.atMost);
    else return true;
    return false;
}

// Reads a condition on the calls recorded for an SDK, optionally limited to those made before
// another call.
Expectation readSdkCalled(const json& v, const StepPlace& at) {
    const std::string label = "expect.sdkCalled";
    onlyKeys(v, label, {"sdk", "call", "args", "before", "atLeast", "atMost"}, at);
    Expectation e;
    e.kind = Expectation::Kind::SdkCalled;
    e.text = nonEmpty(v, "sdk", label, at);
    e.other = nonEmpty(v, "call", label, at);
    // Without args, equals stays null and any arguments match. An empty list is a real condition:
    // it matches only calls recorded with an empty argument list.
    if (auto a = v.find("args"); a != v.end()) {
        if (!a->is_array()) fail(at, label + ".args", "expected the call's arguments as a list, got " + a->dump());
        e.equals = *a;
    }
    if (auto b = v.find("before"); b != v.end()) {
        onlyKeys(*b, label + ".before", {"sdk", "call"}, at);
        e.beforeCall = nonEmpty(*b, "call", label + ".before", at);
        // The earlier and the later call are taken to belong to the same SDK unless before names
        // another.
        e.beforeSdk = b->contains("sdk") ? nonEmpty(*b, "sdk", label + ".before", at) : e.text;
    }
    e.atLeast = readBound(v, "atLeast", label, true, at);
    e.atMost = readBound(v, "atMost", label, true, at);
    if (!e.atLeast && !e.atMost) e.atLeast = 1;
    // The SDK names are the simulators' roles (and the analytics SDK's crash reporter).
    for (const std::string* role : {&e.text, &e.beforeSdk}) {
        // The second role is empty when the script gives no before, and the check itself is an
        // optional hook.
        if (role->empty() || *role == "crashReporter" || !at.context.checkSdk) continue;
        std::string why;
        // The hook gets an empty settings object, as only the name is being tested here. On
        // failure the pointer, not the text, tells which key to blame, because both names are
        // equal when before leaves out its sdk.
        if (!at.context.checkSdk(*role, json::object(), why))
            fail(at, role == &e.text ? label + ".sdk" : label + ".before.sdk", why);
    }
    return e;
}

// Reads a condition on how many factions still have NPCs standing.
Expectation readFactions(const json& v, const StepPlace& at) {
    const std::string label = "expect.factions";
    onlyKeys(v, label, {"equals", "atLeast", "atMost"}, at);
    Expectation e;
    e.kind = Expectation::Kind::Factions;
    // Stored as an int, because checkFactions reads it back as one.
    if (auto q = readBound(v, "equals", label, true, at)) e.equals = int(*q);
    e.atLeast = readBound(v, "atLeast", label, true, at);
    e.atMost = readBound(v, "atMost", label, true, at);
    if (e.equals.is_null() && !e.atLeast && !e.atMost) fail(at, label, "say what to expect: equals, atLeast or atMost");
    return e;
}

// Reads a condition on a named state value. Whether the name exists is asked through an optional
// hook, so without that hook any non-empty name is accepted.
Expectation readState(const json& v, const StepPlace& at) {
    const std::string label = "expect.state";
    onlyKeys(v, label, {"name", "equals", "within", "atLeast", "atMost"}, at);
    Expectation e;
    e.kind = Expectation::Kind::State;
    e.text = nonEmpty(v, "name", label, at);
    if (std::string why; at.context.checkState && !at.context.checkState(e.text, why)) fail(at, label + ".name", why);
    if (auto q = v.find("equals"); q != v.end()) {
        // Null counts as a primitive in the JSON library and has to be excluded separately; stored
        // in equals, it would mean that no equality was asked for.
        if (!q->is_primitive() || q->is_null()) fail(at, label + ".equals", "expected a number, a string or a bool, got " + q->dump());
        e.equals = *q;
    }
    readWithinAndBounds(v, label, e, at);
    if (e.equals.is_null() && !e.atLeast && !e.atMost) fail(at, label, "say what to expect: equals, atLeast or atMost");
    return e;
}

// Counts distinct factions, not NPCs, and lists the number standing in each when the condition
// fails.
bool checkFactions(const Engine& engine, const Expectation& e, std::string& why) {
    // An NPC stands while its object is active and its hit points have not run out.
    std::map<int, int> standing;  // faction -> NPCs
    for (const NpcAgent* npc : engine.findAll<NpcAgent>()) {
        const DamageReceiver* health = npc->object().get<DamageReceiver>();
        // An NPC without a DamageReceiver counts as standing. An entry is created only for one
        // that stands, so the map's size is the number of factions: two standing in faction 1 and
        // one dead in faction 2 give 1.
        if (!health || !health->dead) ++standing[npc->faction()];
    }
    const int n = int(standing.size());
    std::string bound;
    if (!e.equals.is_null() && n != e.equals.get<int>()) bound = fmt::format("not {}", e.equals.get<int>());
    else if (e.atLeast && n < *e.atLeast) bound = fmt::format("below {}", *e.atLeast);
    else if (e.atMost && n > *e.atMost) bound = fmt::format("above {}", *e.atMost);
    else return true;
    std::string list;
    for (const auto& [faction, count] : standing) list += fmt::format("{}faction {}: {}", list.empty() ? "" : ", ", faction, count);
    why = fmt::format("{} factions have NPCs standing{}, {}", n, list.empty() ? "" : " (" + list + ")", bound);
    return false;
}

// Counts matching calls in the engine's journal and compares the number with the bounds.
bool checkSdkCalled(const Engine& engine, const Expectation& e, std::string& why) {
    const SdkJournal* journal = engine.service<SdkJournal>();
    if (!journal) {
        why = "the engine has no SDK journal";
        return false;
    }
    const std::vector<SdkCall> calls = journal->calls();
    // Only calls ahead of the first occurrence of the before call count. If that call was never
    // made, end stays at the journal's size and every entry is considered.
    size_t end = calls.size();
    if (!e.beforeCall.empty())
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].sdk == e.beforeSdk && calls[i].call == e.beforeCall) {
                end = i;
                break;
            }
    // Goes through text to get the ordered JSON type that the comparison below uses. The arguments
    // are compared as a whole and without a tolerance.
    const nlohmann::ordered_json wanted = e.equals.is_null() ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(e.equals.dump());
    int times = 0;
    for (size_t i = 0; i < end; ++i)
        if (calls[i].sdk == e.text && calls[i].call == e.other && (wanted.is_null() || calls[i].args == wanted)) ++times;
    const std::string what = fmt::format("{}.{}{}", e.text, e.other, e.equals.is_null() ? std::string() : "(" + e.equals.dump() + ")");
    const std::string span = e.beforeCall.empty() ? std::string() : fmt::format(" before {}.{}", e.beforeSdk, e.beforeCall);
    if (e.atLeast && times < *e.atLeast)
        why = fmt::format("the game called {} {} times{}, fewer than {}", what, times, span, *e.atLeast);
    else if (e.atMost && times > *e.atMost)
        why = fmt::format("the game called {} {} times{}, more than {}", what, times, span, *e.atMost);
    else return true;
    return false;
}

// The flagged search runs only when the plain one finds nothing, so an object found by the plain
// search wins over any other with the same path. The checks and runCall resolve their paths here
// and so agree on the object.
SceneObject* findAnyObject(const Engine& engine, const std::string& path) {
    if (SceneObject* o = findObjectByPath(engine, path)) return o;
    return findObjectByPath(engine, path, true);
}

// Expects a step filled by readSetPref. Any valueType other than int and float is stored as a
// string, and get throws if the JSON value is of another type.
void storePref(PrefStore& prefs, const ScriptStep& step) {
    if (step.valueType == "int") prefs.setInt(step.text, step.value.get<int>());
    else if (step.valueType == "float") prefs.setFloat(step.text, step.value.get<float>());
    else prefs.setString(step.text, step.value.get<std::string>());
}

// Runs a setPref step on the engine's own store. A missing store fails the step through why and
// does not throw.
bool runSetPref(Engine& engine, const ScriptStep& step, std::string& why) {
    PrefStore* prefs = engine.prefs();
    if (!prefs) {
        why = "the engine has no preference store";
        return false;
    }
    storePref(*prefs, step);
    engine.log().info(fmt::format("script sets preference '{}' to {} {}", step.text, step.valueType, step.value.dump()));
    return true;
}

// Performs one scripted method call: finds the object and the component, builds the argument from
// the JSON that readCall accepted, has Button validate the pair as a click binding, and invokes
// the method.
bool runCall(Engine& engine, const ScriptStep& step, std::string& why) {
    SceneObject* o = findAnyObject(engine, step.text);
    if (!o) {
        why = fmt::format("no object '{}'", step.text);
        return false;
    }
    const TypeInfo* type = TypeRegistry::global().find(step.component);
    Behaviour* target = nullptr;
    // The first behaviour that matches is called, including one of a derived type. An unknown type
    // matches nothing and ends in the same message as a missing component.
    for (auto& b : o->behaviours())
        if (type && b->typeInfo().isA(*type)) {
            target = b.get();
            break;
        }
    if (!target) {
        why = fmt::format("object '{}' has no {}", step.text, step.component);
        return false;
    }
    // Looked up on the behaviour's actual type, which may derive from the named one. If nothing is
    // found, the switch takes the None path and the binding goes to Button::validate with an empty
    // argument.
    const MethodInfo* m = target->typeInfo().method(step.method);
    // The argument as a click binding would carry it.
    Value arg;
    const json& a = step.value;
    switch (m ? m->arg : ValueKind::None) {
        case ValueKind::Bool: arg = Value(a.get<bool>()); break;
        case ValueKind::Int: arg = Value(a.get<int>()); break;
        case ValueKind::Float: arg = Value(a.get<float>()); break;
        case ValueKind::String: arg = Value(a.get<std::string>()); break;
        case ValueKind::Vec2: arg = Value(Vec2{a[0].get<float>(), a[1].get<float>()}); break;
        case ValueKind::Vec3: arg = Value(Vec3{a[0].get<float>(), a[1].get<float>(), a[2].get<float>()}); break;
        case ValueKind::Color:
            // Alpha defaults to 1, so [1, 0, 0] becomes an opaque red.
            arg = Value(Color{a[0].get<float>(), a[1].get<float>(), a[2].get<float>(), a.size() > 3 ? a[3].get<float>() : 1.f});
            break;
        case ValueKind::Object:
        case ValueKind::Component:
            if (a.is_null()) {
                // An empty reference of the matching type is passed, so the argument still has the
                // kind the method takes.
                arg = m->arg == ValueKind::Object ? Value(Ref<SceneObject>()) : Value(Ref<Behaviour>());
            } else if (a.is_object()) {
                const std::string& name = a["template"].get_ref<const std::string&>();
                const auto* templates = engine.service<ContentTemplates>();
                // Templates stored with the content are searched first, under the active scene's
                // name; the engine's resources are the fallback on the next line.
                SceneObject* t = templates ? templates->find(engine.activeScene().name(), name) : engine.resource(name);
                if (!t) t = engine.resource(name);
                if (!t) {
                    why = fmt::format("argument: no template '{}'", name);
                    return false;
                }
                arg = Value(Ref<SceneObject>(t));
            } else if (SceneObject* named = findAnyObject(engine, a.get<std::string>())) {
                arg = Value(Ref<SceneObject>(named));  // a component argument takes the object's first one
            } else {
                why = fmt::format("argument: no object '{}'", a.get<std::string>());
                return false;
            }
            break;
        // The cast gives the null pointer a clip type, so the Value is a clip argument with
        // nothing in it; the sprite case does the same.
        case ValueKind::Clip: arg = a.is_null() ? Value(static_cast<const AudioClip*>(nullptr)) : Value(engine.clip(a.get<std::string>())); break;
        case ValueKind::Sprite: arg = a.is_null() ? Value(static_cast<const Sprite*>(nullptr)) : Value(engine.sprite(a.get<std::string>())); break;
        default: break;
    }
    // Validation comes before both the log line and the call, so a refused binding is neither
    // logged nor run.
    ClickBinding binding{Ref<Behaviour>(target), step.method, arg, {}};
    if (!Button::validate(binding, why)) return false;
    engine.log().info(fmt::format("script calls {}.{}({}) on '{}'", step.component, step.method,
                                  a.is_null() ? std::string() : a.dump(), step.text));
    // A standard exception from the game's method becomes a failed step with its text as the
    // reason. Anything else thrown passes through to the caller.
    try {
        m->invoke(*target, arg);
    } catch (const std::exception& e) {
        why = fmt::format("{}.{} failed: {}", step.component, step.method, e.what());
        return false;
    }
    return true;
}

}  // namespace vm::data::reach

namespace vm::data {

// Prepares the saved preferences before a run. A last-run start leaves the store as it is. Both
// other kinds clear it first, so no earlier key survives beside the seeds; a first launch has no
// seeds and ends with an empty store.
void applyStart(const StartState& start, PrefStore& prefs) {
    if (start.kind == StartState::Kind::LastRun) return;
    prefs.deleteAll();
    for (const ScriptStep& seed : start.prefs) reach::storePref(prefs, seed);
    // Called once after all the seeds are stored, so the deletion and the new values are committed
    // together.
    prefs.commit();
}

}  // namespace vm::data
