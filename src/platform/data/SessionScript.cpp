/*
 * Turns a JSON session script into timed steps, then plays them against a running engine. Reading
 * is strict: readScript hands each step to a StepReader, and the first problem throws a DataError
 * naming the file, the step and the field. Playing is lenient: ScriptRunner::runDue starts the
 * steps whose time has come, and a step that goes wrong is recorded by fail while the run carries
 * on. Steps with a duration queue a follow-up that undoes them later, and runDue merges these with
 * the steps in time order. Expectations are parsed by condition and tested by check, with several
 * kinds handed to the reach helpers.
 */
#include "platform/data/SessionScript.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "platform/core/TypeRegistry.h"
#include "platform/data/AdsOnScreen.h"
#include "platform/data/ConfigurableService.h"
#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"
#include "platform/data/PictureName.h"
#include "platform/data/RunState.h"
#include "platform/data/ScriptReach.h"
#include "platform/input/Input.h"
#include "platform/input/Joystick.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Button.h"

namespace vm::data {

using nlohmann::json;

namespace {

// The JSON key of each action, paired by index with kActionKinds: entry 2 here, "press", goes with
// Kind::Press there. A new action has to be inserted at the same position in both arrays, or the
// later keys map to the wrong kinds.
constexpr const char* kActions[] = {"wait", "log", "press", "tap", "hold", "release", "axes", "stick",
                                    "aim", "background", "foreground", "consent", "sdk", "expect",
                                    "loadScene", "timeScale", "setPref", "call", "closeAd", "screenshot"};
constexpr ScriptStep::Kind kActionKinds[] = {
    ScriptStep::Kind::Wait, ScriptStep::Kind::Log, ScriptStep::Kind::Press, ScriptStep::Kind::Tap,
    ScriptStep::Kind::Hold, ScriptStep::Kind::Release, ScriptStep::Kind::Axes, ScriptStep::Kind::Stick,
    ScriptStep::Kind::Aim, ScriptStep::Kind::Background, ScriptStep::Kind::Foreground, ScriptStep::Kind::Consent,
    ScriptStep::Kind::Sdk, ScriptStep::Kind::Expect, ScriptStep::Kind::LoadScene, ScriptStep::Kind::TimeScale,
    ScriptStep::Kind::SetPref, ScriptStep::Kind::Call, ScriptStep::Kind::CloseAd, ScriptStep::Kind::Screenshot};

// Searches kActionKinds and returns the name at the same index, or "?" for a kind that isn't
// listed. The result is more than a label: StepReader::read uses it as the key under which the
// step's value is found.
const char* actionName(ScriptStep::Kind k) {
    for (size_t i = 0; i < std::size(kActionKinds); ++i)
        if (kActionKinds[i] == k) return kActions[i];
    return "?";
}

// The type test has to come first, because get<double>() throws on a JSON value that is not a
// number.
bool finite(const json& j) { return j.is_number() && std::isfinite(j.get<double>()); }

// Climbs the parents and puts each name in front, so an object Ok under Panel under Canvas gives
// "Canvas/Panel/Ok". This is the same form that findObjectByPath takes, with the root object
// first.
std::string objectPath(const SceneObject& o) {
    std::string path = o.name();
    for (const Placement* p = o.node().parent(); p; p = p->parent()) path = p->object().name() + "/" + path;
    return path;
}

// Converts a component field's value to JSON so that it can be compared with what a script
// expects. Vectors, rotations and colours become arrays in x, y, z, w or r, g, b, a order.
// References become the target's path, and assets become their name. An empty reference becomes
// JSON null, and arrays are converted element by element through recursion.
json valueToJson(const Value& v) {
    switch (v.kind()) {
        case ValueKind::None: return nullptr;
        case ValueKind::Bool: return *v.as<bool>();
        case ValueKind::Int: return *v.as<int>();
        // Widening to double keeps the float's rounding, so a field holding 0.1f comes out as
        // about 0.100000001, not 0.1.
        case ValueKind::Float: return double(*v.as<float>());
        case ValueKind::String: return *v.as<std::string>();
        case ValueKind::Vec2: { auto x = *v.as<Vec2>(); return json::array({double(x.x), double(x.y)}); }
        case ValueKind::Vec3: { auto x = *v.as<Vec3>(); return json::array({double(x.x), double(x.y), double(x.z)}); }
        case ValueKind::Quat: { auto x = *v.as<Quat>(); return json::array({double(x.x), double(x.y), double(x.z), double(x.w)}); }
        case ValueKind::Color: { auto x = *v.as<Color>(); return json::array({double(x.r), double(x.g), double(x.b), double(x.a)}); }
        case ValueKind::Object: { auto* o = v.as<Ref<SceneObject>>()->get(); return o ? json(objectPath(*o)) : json(nullptr); }
        // A component reference is reported as the path of the object that carries it, so two
        // components on one object give the same text.
        case ValueKind::Component: { auto* b = v.as<Ref<Behaviour>>()->get(); return b ? json(objectPath(b->object())) : json(nullptr); }
        case ValueKind::Clip: { auto* c = *v.as<const AudioClip*>(); return c ? json(c->name) : json(nullptr); }
        case ValueKind::Sprite: { auto* s = *v.as<const Sprite*>(); return s ? json(s->name) : json(nullptr); }
        case ValueKind::Array: {
            json a = json::array();
            for (const Value& e : *v.as<ValueArray>()) a.push_back(valueToJson(e));
            return a;
        }
    }
    return nullptr;
}

// Reads one step and reports problems with its position. It holds references to the file name and
// the context, so it must not outlive either; readScript makes a new one for each step.
struct StepReader {
    const std::string& file;
    const ScriptContext& context;
    // The place shown in errors. readScript starts it as "step 3" and lengthens it to "step 3
    // (press)" once the action is known.
    std::string where;

    [[noreturn]] void fail(const std::string& field, const std::string& msg) const {
        throw DataError(file, where, field, msg);
    }
    // Returns the string under `key`, which must be present: operator[] on a const JSON object
    // does not cope with a missing key. The callers meet this by passing the action's own key or
    // by testing with contains first.
    std::string text(const json& step, const char* key, bool allowEmpty = false) const {
        const json& v = step[key];
        if (!v.is_string() || (!allowEmpty && v.get_ref<const std::string&>().empty()))
            fail(key, "expected a non-empty string, got " + jsonTypeName(v));
        return v.get<std::string>();
    }
    // Accepts a finite number of seconds that is not negative. Zero depends on the caller: "wait"
    // and "at" allow it, while "for" and a timed "background" don't, because there a duration of 0
    // means that nothing is scheduled to end the step.
    double seconds(const json& v, const char* key, bool allowZero) const {
        if (!finite(v) || v.get<double>() < 0 || (!allowZero && v.get<double>() == 0))
            fail(key, std::string("expected seconds (a number ") + (allowZero ? "of 0 or more" : "above 0") + "), got " + v.dump());
        return v.get<double>();
    }
    // notAFloat returns the reason a value is refused, and an empty string means that the value
    // may be narrowed to float.
    float number(const json& v, const std::string& key) const {
        if (std::string why = notAFloat(v); !why.empty()) fail(key, why);
        return float(v.get<double>());
    }
    // The name is checked only if the context supplies hasScene; without that callback every name
    // passes here and is first tried when the step runs.
    void sceneName(const std::string& name, const char* key) const {
        if (context.hasScene && !context.hasScene(name)) fail(key, fmt::format("no scene '{}' in the content", name));
    }

    // Builds an Expectation from one key and value of an "expect" object, and throws at the first
    // thing that doesn't fit. The `given` member isn't filled here; read adds it afterwards,
    // including for the kinds whose whole expectation comes from a reach helper.
    Expectation condition(const std::string& key, const json& v) const {
        Expectation e;
        std::string label = "expect." + key;
        // Captures by reference, so it writes straight into the `e` being built and must be called
        // before anything uses e.text.
        auto pathOrText = [&] {
            if (!v.is_string() || v.get_ref<const std::string&>().empty()) fail(label, "expected a non-empty string, got " + jsonTypeName(v));
            e.text = v.get<std::string>();
        };
        // An object expected to be there must be one the content can hold (a path expected missing
        // may name anything).
        auto objectPath = [&] {
            pathOrText();
            reach::checkObjectPath(e.text, label, {file, where, context});
        };
        // The comma binds more loosely than the assignment, so each branch sets the kind first and
        // then runs the lambda that reads and checks the text.
        if (key == "active") e.kind = Expectation::Kind::Active, objectPath();
        else if (key == "inactive") e.kind = Expectation::Kind::Inactive, objectPath();
        else if (key == "exists") e.kind = Expectation::Kind::Exists, objectPath();
        else if (key == "missing") e.kind = Expectation::Kind::Missing, pathOrText();
        else if (key == "logged") e.kind = Expectation::Kind::Logged, pathOrText();
        else if (key == "notLogged") e.kind = Expectation::Kind::NotLogged, pathOrText();
        else if (key == "scene") {
            e.kind = Expectation::Kind::Scene;
            pathOrText();
            sceneName(e.text, "expect.scene");
        } else if (key == "timeScale") {
            e.kind = Expectation::Kind::TimeScale;
            // Stored after narrowing to float, the type this reader uses for time scales, so both
            // sides of the comparison in check have had the same rounding.
            e.equals = number(v, label);
        } else if (key == "count") {
            if (!v.is_object()) fail(label, "expected an object, got " + jsonTypeName(v));
            e.kind = Expectation::Kind::Count;
            for (auto it = v.begin(); it != v.end(); ++it)
                if (it.key() != "path" && it.key() != "tag" && it.key() != "equals" && it.key() != "atLeast" &&
                    it.key() != "atMost")
                    fail(label + "." + it.key(), "unknown key");
            // The two sides are equal when both keys are given and also when neither is, so this
            // one test demands exactly one of them.
            if (v.contains("path") == v.contains("tag")) fail(label, "give either path or tag");
            e.byTag = v.contains("tag");
            const json& what = v[e.byTag ? "tag" : "path"];
            if (!what.is_string() || what.get_ref<const std::string&>().empty())
                fail(label + (e.byTag ? ".tag" : ".path"), "expected a non-empty string, got " + jsonTypeName(what));
            e.text = what.get<std::string>();
            // Reads an optional count and returns nullopt if the key is absent. The JSON type must
            // be an integer, so 3 is accepted while 3.0, -1 and "3" are refused.
            auto whole = [&](const char* k) -> std::optional<double> {
                auto it = v.find(k);
                if (it == v.end()) return std::nullopt;
                if (!it->is_number_integer() || it->get<long long>() < 0)
                    fail(label + "." + k, "expected a count (a whole number of 0 or more), got " + it->dump());
                return double(it->get<long long>());
            };
            // Kept as an int because check reads it back with get<int>() and compares it with the
            // number of objects found.
            if (auto q = whole("equals")) e.equals = int(*q);
            e.atLeast = whole("atLeast");
            e.atMost = whole("atMost");
            // With no number to compare against, the condition would hold for any count, so it is
            // refused.
            if (e.equals.is_null() && !e.atLeast && !e.atMost) fail(label, "say what to expect: equals, atLeast or atMost");
        } else if (key == "pref" || key == "field") {
            if (!v.is_object()) fail(label, "expected an object, got " + jsonTypeName(v));
            // The two kinds share "equals" and "within" but differ in their other keys. For
            // example, "atLeast" is accepted for a field and is an unknown key for a pref.
            bool pref = key == "pref";
            e.kind = pref ? Expectation::Kind::Pref : Expectation::Kind::Field;
            for (auto it = v.begin(); it != v.end(); ++it) {
                const std::string& k = it.key();
                bool ok = k == "equals" || k == "within" ||
                          (pref ? (k == "key" || k == "present")
                                : (k == "object" || k == "component" || k == "field" || k == "atLeast" || k == "atMost"));
                if (!ok) fail(label + "." + k, "unknown key");
            }
            // Unlike text(), this looks the key up with find, so a missing key is reported in the
            // same way as an empty or non-string one.
            auto str = [&](const char* k) {
                auto it = v.find(k);
                if (it == v.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
                    fail(label + "." + k, "expected a non-empty string");
                return it->get<std::string>();
            };
            if (auto w = v.find("within"); w != v.end()) {
                if (!finite(*w) || w->get<double>() < 0) fail(label + ".within", "expected a number of 0 or more");
                e.within = w->get<double>();
            }
            if (pref) {
                e.text = str("key");
                // `present` stays unset unless it is given, so check can tell "must be absent"
                // (false) from "not asked" (unset).
                if (auto p = v.find("present"); p != v.end()) {
                    if (!p->is_boolean()) fail(label + ".present", "expected bool");
                    e.present = p->get<bool>();
                }
                if (auto q = v.find("equals"); q != v.end()) {
                    if (!q->is_number() && !q->is_string()) fail(label + ".equals", "expected a number or a string");
                    e.equals = *q;
                }
                // Either key is enough. {"key": "coins", "present": false} expects the key to be
                // absent, and {"key": "coins", "equals": 5} compares the value. With neither there
                // would be nothing to test.
                if (!e.present && e.equals.is_null()) fail(label, "say what to expect: equals or present");
            } else {
                e.text = str("object");
                e.component = str("component");
                e.field = str("field");
                // The placement name is dealt with before the type lookup below and returns early,
                // so it needs no entry in the type registry. Bounds are refused because its fields
                // are vectors, which have no single order to compare by.
                if (e.component == reach::kPlacement) {
                    for (const char* k : {"atLeast", "atMost"})
                        if (v.contains(k)) fail(label + "." + k, "placement fields are [x, y, z]; give equals (and within)");
                    e.equals = v.contains("equals") ? v["equals"] : json();
                    reach::readPlacementField(v, e, {file, where, context});
                    return e;
                }
                // The context's own list of types decides if it is supplied; the global registry
                // is only the fallback.
                bool typeKnown = context.hasType ? context.hasType(e.component)
                                                 : TypeRegistry::global().find(e.component) != nullptr;
                if (!typeKnown) fail(label + ".component", fmt::format("unknown component type '{}'", e.component));
                // The field can be checked only for a type the registry knows. If hasType accepts
                // a type that isn't registered, the field name passes here and check reports it
                // when the step runs. The enabled name is let through for every type, since check
                // can read that flag from any component.
                if (const TypeInfo* t = TypeRegistry::global().find(e.component);
                    t && !t->field(e.field) && e.field != reach::kEnabled)
                    fail(label + ".field", fmt::format("{} has no field '{}'", e.component, e.field));
                for (const char* k : {"atLeast", "atMost"})
                    if (auto b = v.find(k); b != v.end()) {
                        // Converted to string_view for the comparison because `k` is a plain char
                        // pointer, and == on pointers would compare addresses instead of text.
                        if (!finite(*b)) fail(label + "." + k, "expected a number, got " + b->dump());
                        (std::string_view(k) == "atLeast" ? e.atLeast : e.atMost) = b->get<double>();
                    }
                // Tests whether the key exists, not its value, so an explicit "equals": null
                // counts as an expectation. That matters because valueToJson gives null for an
                // empty reference.
                if (!v.contains("equals") && !e.atLeast && !e.atMost)
                    fail(label + ".equals", "say what value to expect (equals, atLeast or atMost)");
                if (v.contains("equals")) e.equals = v["equals"];
            }
        } else if (key == "distance") {
            // From here on the helper's result replaces the whole of `e`, kind included, so
            // nothing set on `e` before this point survives.
            e = reach::readDistance(v, {file, where, context});
        } else if (key == "animator") {
            e = reach::readAnimator(v, {file, where, context});
        } else if (key == "played") {
            e = reach::readPlayed(v, {file, where, context});
        } else if (key == "sdkCalled") {
            e = reach::readSdkCalled(v, {file, where, context});
        } else if (key == "factions") {
            e = reach::readFactions(v, {file, where, context});
        } else if (key == "state") {
            e = reach::readState(v, {file, where, context});
        } else {
            fail(label, "unknown expectation (expected one of: active, inactive, exists, missing, logged, notLogged, "
                        "scene, timeScale, pref, field, count, distance, animator, played, sdkCalled, factions, state)");
        }
        return e;
    }

    // Fills `s` from the step's JSON. The caller must already have set s.kind and made sure that
    // the matching key is in `j`, because the key is derived from the kind and looked up without a
    // test.
    void read(const json& j, ScriptStep& s) const {
        const std::string key = actionName(s.kind);
        // Refuses keys the action doesn't use; "at" and the action's own key are always fine. For
        // example, a press step with "for" fails with "a press step takes no 'for'" instead of
        // silently ignoring the duration.
        auto only = [&](std::initializer_list<std::string_view> extra) {
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (it.key() == "at" || it.key() == key) continue;
                bool ok = false;
                for (auto e : extra) ok = ok || it.key() == e;
                if (!ok) fail(it.key(), fmt::format("a {} step takes no '{}'", key, it.key()));
            }
        };
        // Without "for" the duration is left untouched, and runStep schedules an end for a hold,
        // axes or stick step only when the duration is above 0.
        auto forKey = [&] {
            if (j.contains("for")) s.duration = seconds(j["for"], "for", false);
        };
        const json& v = j[key];
        switch (s.kind) {
            // readScript adds this duration to its cursor, which is what delays the steps after
            // the wait; at run time the step itself does nothing.
            case ScriptStep::Kind::Wait: only({}); s.duration = seconds(v, "wait", true); break;
            // The only text that may be empty, so a script can write a blank log line.
            case ScriptStep::Kind::Log: only({}); s.text = text(j, "log", true); break;
            case ScriptStep::Kind::Press:
            case ScriptStep::Kind::Tap:
                only({});
                s.text = text(j, key.c_str());
                // Checks the path against the content while reading, so a misspelt object stops
                // the script before the run instead of failing in the middle of it.
                reach::checkObjectPath(s.text, key, {file, where, context});
                break;
            case ScriptStep::Kind::Hold: only({"for"}); s.text = text(j, "hold"); forKey(); break;
            case ScriptStep::Kind::Release: only({}); s.text = text(j, "release"); break;
            case ScriptStep::Kind::Axes:
                only({"for"});
                if (!v.is_object() || v.empty()) fail("axes", "expected {\"AxisName\": value, ...}");
                // Each pair is stored with its value narrowed to float. An error names the axis,
                // as in "axes.Horizontal".
                for (auto it = v.begin(); it != v.end(); ++it) s.axes.emplace_back(it.key(), number(it.value(), "axes." + it.key()));
                forKey();
                break;
            case ScriptStep::Kind::Stick: {
                only({"value", "for"});
                s.text = text(j, "stick");
                reach::checkObjectPath(s.text, "stick", {file, where, context});
                // A missing "value" becomes a JSON null, which then fails the array test below, so
                // the key is required. The reference may bind to this temporary because its
                // lifetime is extended to the end of the block.
                const json& val = j.contains("value") ? j["value"] : json();
                if (!val.is_array() || val.size() != 2) fail("value", "expected the stick's value [x, y]");
                s.stick = {number(val[0], "value[0]"), number(val[1], "value[1]")};
                forKey();
                break;
            }
            case ScriptStep::Kind::Aim:
                only({"fire", "for"});
                // A string is an object to follow and an array of three numbers is a fixed point.
                // Exactly one of s.path and s.aimPoint gets set, and runStep tests aimPoint to
                // tell them apart.
                if (v.is_string() && !v.get_ref<const std::string&>().empty()) s.path = v.get<std::string>();
                else if (v.is_array() && v.size() == 3)
                    s.aimPoint = Vec3{number(v[0], "aim[0]"), number(v[1], "aim[1]"), number(v[2], "aim[2]")};
                else fail("aim", "expected a world point [x, y, z] or an object path");
                if (j.contains("fire")) {
                    if (!j["fire"].is_boolean()) fail("fire", "expected bool");
                    s.fire = j["fire"].get<bool>();
                }
                forKey();
                // Aiming has no end of its own; the duration is used only for releasing the fire
                // button, so "for" without firing would have no effect.
                if (s.duration > 0 && !s.fire) fail("for", "'for' says how long to hold fire; add \"fire\": true");
                break;
            case ScriptStep::Kind::Background:
                only({});
                // `true` means paused until a foreground step, which is stored as duration 0; a
                // number means resume after that many seconds. `false` falls through to seconds()
                // and is refused there, since it isn't a number.
                if (v.is_boolean() && v.get<bool>()) s.duration = 0;
                else s.duration = seconds(v, "background", false);
                break;
            case ScriptStep::Kind::Foreground:
                only({});
                if (!v.is_boolean() || !v.get<bool>()) fail("foreground", "expected true");
                break;
            case ScriptStep::Kind::Consent:
                only({"button"});
                s.text = text(j, "consent");
                // Both answers play the same way, by pressing the button named in s.path. The word
                // itself is only validated and stored.
                if (s.text != "agree" && s.text != "decline") fail("consent", "expected \"agree\" or \"decline\"");
                if (!j.contains("button")) fail("button", "name the popup's button to press");
                s.path = text(j, "button");
                break;
            case ScriptStep::Kind::Sdk:
                only({});
                if (!v.is_object() || v.empty()) fail("sdk", "expected {\"role\": {settings}, ...}");
                for (auto it = v.begin(); it != v.end(); ++it) {
                    if (!it.value().is_object()) fail("sdk." + it.key(), "expected an object of settings");
                    // Preset as the default reason, which checkSdk can overwrite with a more exact
                    // one. If the context has no checkSdk callback, every sdk step is refused with
                    // this message.
                    std::string why = fmt::format("no SDK simulator has the role '{}'", it.key());
                    if (!context.checkSdk || !context.checkSdk(it.key(), it.value(), why)) fail("sdk." + it.key(), why);
                }
                s.sdk = v;
                break;
            case ScriptStep::Kind::Expect:
                only({});
                if (!v.is_object() || v.empty()) fail("expect", "expected an object of conditions");
                for (auto it = v.begin(); it != v.end(); ++it) {
                    s.expect.push_back(condition(it.key(), it.value()));
                    // Keeps the condition as the script wrote it, for example {"scene": "Menu"},
                    // so that a failure record can show what was expected next to what was found.
                    s.expect.back().given = json::object({{it.key(), it.value()}});
                }
                break;
            case ScriptStep::Kind::LoadScene:
                only({});
                s.text = text(j, "loadScene");
                sceneName(s.text, "loadScene");
                break;
            case ScriptStep::Kind::TimeScale: {
                only({});
                float t = number(v, "timeScale");
                // Written as a negated range so that a NaN, for which both comparisons are false,
                // would be refused too.
                if (!(t >= 0 && t <= Engine::kMaxTimeScale))
                    fail("timeScale", fmt::format("expected 0 to {}, got {}", Engine::kMaxTimeScale, t));
                s.timeScale = t;
                break;
            }
            case ScriptStep::Kind::SetPref: only({}); reach::readSetPref(v, s, {file, where, context}); break;
            case ScriptStep::Kind::Call: only({}); reach::readCall(v, s, {file, where, context}); break;
            case ScriptStep::Kind::CloseAd: {
                only({});
                s.text = text(j, "closeAd");
                bool known = false;
                for (std::string_view k : kClosableAdKinds) known = known || s.text == k;
                if (!known) fail("closeAd", fmt::format("expected \"interstitial\", \"rewardedVideo\" or \"appOpen\", got \"{}\"", s.text));
                break;
            }
            case ScriptStep::Kind::Screenshot:
                only({});
                s.text = text(j, "screenshot");
                // Only the form of the name is checked here. That no two steps share a name is
                // checked in readScript, which can see the earlier steps.
                if (!validPictureName(s.text))
                    fail("screenshot", fmt::format("'{}': expected a plain file name ending in .png (letters, digits, '_' and '-'), "
                                                   "written into the output folder",
                                                   s.text));
                break;
        }
    }
};

}  // namespace

// Gives for example "step 3 (press)", with steps counted from 1. It is used both in read errors
// and in run failures, so the two can be matched.
std::string ScriptStep::label() const { return fmt::format("step {} ({})", number, actionName(kind)); }

const char* StartState::name() const {
    switch (kind) {
        case Kind::FirstLaunch: return "first-launch";
        case Kind::Seeded: return "prefs";
        case Kind::LastRun: return "last-run";
    }
    return "?";
}

// Tells whether an expectation in the script depends on something that happened earlier, not just
// on the state at that moment: a played condition, or an animator condition with `since` set.
bool SessionScript::readsHistories() const {
    for (const ScriptStep& s : steps)
        for (const Expectation& e : s.expect)
            if (e.kind == Expectation::Kind::Played || (e.kind == Expectation::Kind::Animator && e.since)) return true;
    return false;
}

// The latest moment at which a step starts or its duration runs out, which need not belong to the
// last step. A hold at 2 s for 5 s followed by a step at 3 s gives 7. A script without steps gives
// 0.
double SessionScript::endTime() const {
    double end = 0;
    for (const auto& s : steps) end = std::max(end, s.at + s.duration);  // a wait's duration counts once
    return end;
}

// Reads the top-level keys first and then the steps in order. The order matters because
// script.seconds must be known before a step can be tested against the end of the run.
SessionScript readScript(std::string_view text, const std::string& file, const ScriptContext& context) {
    json j = parseJson(text, file);
    if (!j.is_object()) throw DataError(file, "", "", "expected a JSON object at the top, got " + jsonTypeName(j));
    SessionScript script;
    script.file = file;
    // Unknown keys are errors, so a typo such as "second" can't silently drop a setting.
    // "description" is accepted but not kept.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "description" && it.key() != "start" && it.key() != "scene" && it.key() != "seconds" &&
            it.key() != "steps")
            throw DataError(file, "", it.key(), "unknown key (expected one of: description, start, scene, seconds, steps)");
    if (auto s = j.find("start"); s != j.end()) script.start = reach::readStart(*s, {file, "", context});
    if (auto s = j.find("scene"); s != j.end()) {
        if (!s->is_string() || s->get_ref<const std::string&>().empty())
            throw DataError(file, "", "scene", "expected a scene name, got " + jsonTypeName(*s));
        script.scene = s->get<std::string>();
        if (context.hasScene && !context.hasScene(script.scene))
            throw DataError(file, "", "scene", fmt::format("no scene '{}' in the content", script.scene));
    }
    if (auto s = j.find("seconds"); s != j.end()) {
        // The upper limit is inclusive. When the key is absent script.seconds stays unset, and the
        // check for expectations after the end of the run is skipped.
        if (!finite(*s) || s->get<double>() <= 0 || s->get<double>() > kMaxRunSeconds)
            throw DataError(file, "", "seconds",
                            fmt::format("expected seconds above 0 and at most {} (24 hours), got {}", kMaxRunSeconds, s->dump()));
        script.seconds = s->get<double>();
    }
    auto steps = j.find("steps");
    if (steps == j.end() || !steps->is_array()) throw DataError(file, "", "steps", "a script needs an array of steps");
    // The time the script has reached so far. A step without "at" takes this time, "at" moves it
    // forward and a wait adds to it. With a wait of 2, a press, and a log at 5, the press happens
    // at 2 s and the log at 5 s.
    double cursor = 0;
    for (size_t i = 0; i < steps->size(); ++i) {
        const json& sj = (*steps)[i];
        ScriptStep step;
        step.number = int(i) + 1;
        StepReader reader{file, context, fmt::format("step {}", step.number)};
        if (!sj.is_object()) reader.fail("", "expected an object, got " + jsonTypeName(sj));
        // Counting the action keys catches a step with two of them. In that case step.kind would
        // hold just the last match, but the step is refused before the kind is used.
        int actions = 0;
        for (size_t a = 0; a < std::size(kActions); ++a)
            if (sj.contains(kActions[a])) {
                ++actions;
                step.kind = kActionKinds[a];
            }
        // Points at the first key that isn't "at", most likely a misspelt action. The general
        // message after the loop is for a step that is empty or has nothing but "at".
        if (actions == 0) {
            for (auto it = sj.begin(); it != sj.end(); ++it)
                if (it.key() != "at") reader.fail(it.key(), "unknown step");
            reader.fail("", "a step needs an action (wait, log, press, tap, hold, release, axes, stick, aim, "
                            "background, foreground, consent, sdk, expect, loadScene, timeScale, setPref, call, "
                            "closeAd, screenshot)");
        }
        if (actions > 1) reader.fail("", "a step takes one action; split it into steps");
        reader.where = step.label();
        if (auto at = sj.find("at"); at != sj.end()) {
            double t = reader.seconds(*at, "at", true);
            // The small tolerance absorbs rounding in summed waits: 0.1 + 0.2 gives
            // 0.30000000000000004, and a following "at": 0.3 must not count as going back in time.
            if (t + 1e-9 < cursor)
                reader.fail("at", fmt::format("{} s is before the time the previous steps reached ({} s)", t, cursor));
            cursor = t;
        }
        step.at = cursor;
        // Must come before the checks below, which need the duration, the text and the kind's
        // details that read fills in.
        reader.read(sj, step);
        // Runs end: no step, nor what it leaves pending, may reach past the longest run.
        if (step.at + step.duration > kMaxRunSeconds)
            reader.fail(step.duration == 0 ? "at" : sj.contains("for") ? "for" : actionName(step.kind),
                        fmt::format("reaches {} s; a run lasts at most {} s (24 hours)", step.at + step.duration, kMaxRunSeconds));
        // An expectation the run never reaches would pass unchecked.
        if (step.kind == ScriptStep::Kind::Expect && script.seconds && step.at > *script.seconds + 1e-9)
            reader.fail("at", fmt::format("{} s is after the end of the run ({} s, the script's seconds), so this "
                                          "expectation would never be checked",
                                          step.at, *script.seconds));
        // Only a wait moves the clock. A hold with "for": 3 at 2 s leaves the cursor at 2, so the
        // next step starts while the button is still held.
        if (step.kind == ScriptStep::Kind::Wait) cursor += step.duration;
        // Two steps with the same name would write the same picture file, so the second is refused
        // with the label of the step that already uses the name.
        if (step.kind == ScriptStep::Kind::Screenshot)
            for (const ScriptStep& earlier : script.steps)
                if (earlier.kind == ScriptStep::Kind::Screenshot && earlier.text == step.text)
                    reader.fail("screenshot", fmt::format("'{}' is already the picture of {}; give each its own name", step.text,
                                                          earlier.label()));
        script.steps.push_back(std::move(step));
    }
    return script;
}

// The path is normalized and written with forward slashes before it is used in messages, so errors
// and failure lines look the same on every platform.
SessionScript loadScript(const std::filesystem::path& path, const ScriptContext& context) {
    std::string shown = path.lexically_normal().generic_string();
    return readScript(readTextFile(path, shown), shown, context);
}

// Looks for a root object named by the first part of the path and leaves the rest to findChild.
// Names need not be unique: if one root has no such child, or the child is inactive and inactive
// ones aren't wanted, the search goes on to the next root of that name. Returns null for an empty
// path or when nothing matches.
SceneObject* findObjectByPath(const Engine& engine, std::string_view path, bool includeInactive) {
    if (path.empty()) return nullptr;
    size_t slash = path.find('/');
    // Without a slash the position is npos, and substr(0, npos) is the whole path, so "Player" is
    // its own root name.
    std::string_view root = path.substr(0, slash);
    for (SceneObject* o : engine.objects()) {
        if (o->node().parent() || o->name() != root) continue;
        SceneObject* found = o;
        // For "Canvas/Panel/Ok" the root is "Canvas" and findChild receives "Panel/Ok".
        if (slash != std::string_view::npos) found = o->findChild(path.substr(slash + 1));
        if (found && (includeInactive || found->activeInHierarchy())) return found;
    }
    return nullptr;
}

// Counts every object that fits the path, where findObjectByPath stops at the first. It goes down
// level by level, so with two roots named Wave that hold 3 and 2 children named Enemy,
// "Wave/Enemy" gives 5. The objects aren't tested for being active.
int countObjectsByPath(const Engine& engine, std::string_view path) {
    if (path.empty()) return 0;
    // Every object named by the first part, then every child named by the next part, and so on.
    std::vector<const SceneObject*> level;
    size_t slash = path.find('/');
    for (SceneObject* o : engine.objects())
        if (!o->node().parent() && o->name() == path.substr(0, slash)) level.push_back(o);
    // Each pass drops the leading name and matches the next one, so "A/B/C" becomes "B/C" and then
    // "C". The loop ends when no slash is left, or early when a level has no matches, which gives
    // 0.
    while (slash != std::string_view::npos && !level.empty()) {
        path.remove_prefix(slash + 1);
        slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        std::vector<const SceneObject*> next;
        for (const SceneObject* o : level)
            for (const Placement* c : o->node().children())
                if (c->object().name() == part) next.push_back(&c->object());
        level = std::move(next);
    }
    return int(level.size());
}

namespace {
/// Whether `actual` (a number) lies within the bounds; `why` names the broken one.
bool withinBounds(double actual, const Expectation& e, std::string& bound) {
    // Both limits are inclusive and an unset one is not tested. With atLeast 3, a value of 3
    // passes and 2 gives "below 3". `bound` is written only on failure.
    if (e.atLeast && actual < *e.atLeast) bound = fmt::format("below {}", *e.atLeast);
    else if (e.atMost && actual > *e.atMost) bound = fmt::format("above {}", *e.atMost);
    else return true;
    return false;
}
}  // namespace

// A fixed point wins over an object, so whoever sets an object must clear the point first. An
// object's position is read anew at each call, so the aim follows it as it moves. The result is
// empty if neither is set or the object is gone.
std::optional<Vec3> ScriptAim::worldPoint() const {
    if (point) return point;
    if (SceneObject* o = object.get()) return o->node().position();
    return std::nullopt;
}

// ---- playing ---------------------------------------------------------------------------------------

ScriptRunner::ScriptRunner(Engine& engine, SessionScript script) : engine_(engine), script_(std::move(script)) {}

// Counts the steps not yet started plus the follow-ups still waiting, so it reaches 0 only when,
// for instance, a timed hold has also been released.
size_t ScriptRunner::pending() const { return script_.steps.size() - next_ + followUps_.size(); }

// Queues an action for a time in run seconds. The rising order number breaks ties, so actions due
// at the same moment run in the order they were queued.
void ScriptRunner::later(double at, std::function<void()> action) {
    followUps_.push_back({at, order_++, std::move(action)});
}

// One body serves both JSON types. With ordered_json the keys keep the order in which they are
// assigned here, while plain json sorts them by name.
template <class J>
static void failureToJson(J& j, const ScriptFailure& f) {
    j = J::object();
    j["step"] = f.step;
    j["at"] = f.at;
    j["kind"] = f.kind;
    j["expected"] = f.expected;
    j["actual"] = f.actual;
    j["message"] = f.message;
}
void to_json(nlohmann::json& j, const ScriptFailure& f) { failureToJson(j, f); }
void to_json(nlohmann::ordered_json& j, const ScriptFailure& f) { failureToJson(j, f); }

// Logs the failure and records it without throwing, so the steps that follow still run. The time
// given is the step's scheduled one. `expected` and `actual` are filled only when an expectation
// failed and are null for a step that couldn't be carried out.
void ScriptRunner::fail(const ScriptStep& step, const std::string& why, const Expectation* failed, nlohmann::json actual) {
    std::string line = fmt::format("{}: {} at {:.3f} s: {}", script_.file, step.label(), step.at, why);
    engine_.log().error("script " + line);
    records_.push_back(ScriptFailure{.step = step.number,
                                     .at = step.at,
                                     .kind = actionName(step.kind),
                                     .expected = failed ? failed->given : nlohmann::json(nullptr),
                                     .actual = failed ? std::move(actual) : nlohmann::json(nullptr),
                                     .message = line});
    // The text is moved only here because the record above still needs its own copy.
    failures_.push_back(std::move(line));
}

// Runs everything that is due, in time order, however much time has passed since the last call. A
// follow-up goes before a step with the same time: after a hold at 1 s for 2 s, the release at 3 s
// comes before a press at 3 s.
void ScriptRunner::runDue() {
    // Read once, so the whole call works with the same moment. The tolerance keeps a step from
    // slipping to the next call when its time differs from the clock by rounding alone.
    const double now = engine_.realTime() + 1e-9;
    while (true) {
        // The follow-ups are kept unsorted, so the earliest is searched for on each pass. With an
        // empty list this yields end(), which is tested below before it is used.
        auto fu = std::min_element(followUps_.begin(), followUps_.end(), [](const FollowUp& a, const FollowUp& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        // Looking at the next step alone is enough because readScript leaves the steps in time
        // order.
        bool haveStep = next_ < script_.steps.size() && script_.steps[next_].at <= now;
        bool haveFollowUp = fu != followUps_.end() && fu->at <= now;
        if (haveFollowUp && (!haveStep || fu->at <= script_.steps[next_].at)) {
            // Moved out and erased before it is called: an action that queued another follow-up
            // could make the vector reallocate and leave `fu` dangling.
            auto action = std::move(fu->action);
            followUps_.erase(fu);
            action();
        } else if (haveStep) {
            // The index moves on before the step runs, so pending() no longer counts this step
            // while it is being carried out.
            const ScriptStep& step = script_.steps[next_++];
            ++run_;
            runStep(step);
        } else {
            break;
        }
    }
}

// Carries out one step. What can't be done, such as a missing object or service, goes to fail and
// the method returns normally.
void ScriptRunner::runStep(const ScriptStep& s) {
    using K = ScriptStep::Kind;
    // May be null. This is reported through needInput, and only by the steps that use input, so
    // the others work without the service.
    Input* input = engine_.service<Input>();
    auto needInput = [&]() {
        if (!input) fail(s, "the engine has no input service");
        return input != nullptr;
    };
    // Finds an object for a step that acts on it and records the failure itself, so callers just
    // skip their work when they get null.
    auto object = [&](const std::string& path) -> SceneObject* {
        SceneObject* o = findObjectByPath(engine_, path);
        if (!o) fail(s, fmt::format("no active object '{}'", path));
        return o;
    };
    auto press = [&](const std::string& path) {
        if (SceneObject* o = object(path)) {
            if (Button* b = o->get<Button>()) b->click();
            else fail(s, fmt::format("object '{}' has no Button", path));
        }
    };
    switch (s.kind) {
        case K::Wait: break;
        case K::Log: engine_.log().info(s.text); break;
        case K::Press: press(s.text); break;
        case K::Consent: press(s.path); break;
        // A Button is preferred if the object has both widgets. A VirtualButton is pressed and
        // released within the same call, so it isn't held over a frame.
        case K::Tap:
            if (SceneObject* o = object(s.text)) {
                if (Button* b = o->get<Button>()) b->click();
                else if (VirtualButton* v = o->get<VirtualButton>()) {
                    v->press();
                    v->release();
                } else fail(s, fmt::format("object '{}' has no widget to tap (Button or VirtualButton)", s.text));
            }
            break;
        case K::Hold:
            if (needInput()) {
                input->pressButton(s.text);
                if (s.duration > 0) {
                    std::string name = s.text;
                    // The name is captured by value, and the input service is looked up again when
                    // the release is due, because it may no longer be there. Without a duration
                    // nothing is queued, and the button stays down until a release step names it.
                    later(s.at + s.duration, [this, name] {
                        if (Input* in = engine_.service<Input>()) in->releaseButton(name);
                    });
                }
            }
            break;
        case K::Release:
            if (needInput()) input->releaseButton(s.text);
            break;
        case K::Axes:
            if (needInput()) {
                for (auto& [name, value] : s.axes) input->setAxis(name, value);
                if (s.duration > 0) {
                    auto axes = s.axes;
                    // When the time is up the axes go to 0, not back to the values they had before
                    // this step.
                    later(s.at + s.duration, [this, axes] {
                        if (Input* in = engine_.service<Input>())
                            for (auto& a : axes) in->setAxis(a.first, 0.f);
                    });
                }
            }
            break;
        case K::Stick:
            if (SceneObject* o = object(s.text)) {
                if (Joystick* j = o->get<Joystick>()) {
                    j->setValue(s.stick);
                    if (s.duration > 0) {
                        // The joystick can disappear before the release is due, for example when
                        // another scene is loaded. The follow-up therefore holds a Ref and tests
                        // it instead of keeping the raw pointer.
                        Ref<Joystick> stick(j);
                        later(s.at + s.duration, [stick] {
                            if (Joystick* js = stick.get()) js->release();
                        });
                    }
                } else fail(s, fmt::format("object '{}' has no Joystick", s.text));
            }
            break;
        case K::Aim: {
            ScriptAim* aim = engine_.service<ScriptAim>();
            // The aim service is created by the first aim step and reused by later ones, so until
            // then a lookup finds none.
            if (!aim) aim = engine_.addService(std::make_unique<ScriptAim>());
            // Stamped before the target is looked up, so the frame changes even if the object
            // isn't found and the old target stays.
            aim->frame = engine_.frameCount();
            if (s.aimPoint) {
                aim->point = s.aimPoint;
                aim->object = nullptr;
                engine_.log().info(fmt::format("script aims at ({:.2f}, {:.2f}, {:.2f})", s.aimPoint->x, s.aimPoint->y,
                                               s.aimPoint->z));
            } else if (SceneObject* o = object(s.path)) {
                // The old point has to be cleared, because worldPoint prefers a point and would go
                // on returning it instead of the new object's position.
                aim->point.reset();
                aim->object = o;
                Vec3 p = o->node().position();
                engine_.log().info(fmt::format("script aims at '{}' ({:.2f}, {:.2f}, {:.2f})", s.path, p.x, p.y, p.z));
            } else {
                // Leaves the switch, so a step whose target is missing doesn't fire either;
                // object() has already recorded the failure.
                break;
            }
            if (s.fire && needInput()) {
                input->pressButton("Fire");
                // Without "for" the button is held for at least one frame's length. With a hold of
                // 0 the release would already be due, and runDue would carry it out in the same
                // call as the press. With a frame of 0.016 s, a shot at 1 s is released at 1.016
                // s.
                double hold = std::max(s.duration, engine_.frameDelta());
                later(s.at + hold, [this] {
                    if (Input* in = engine_.service<Input>()) in->releaseButton("Fire");
                });
            }
            break;
        }
        case K::Background:
            engine_.setApplicationPaused(true);
            // Without a duration the application stays paused until a foreground step.
            if (s.duration > 0) later(s.at + s.duration, [this] { engine_.setApplicationPaused(false); });
            break;
        case K::Foreground: engine_.setApplicationPaused(false); break;
        case K::Sdk:
            // Each role is handled by itself: one that is missing or refuses its settings records
            // a failure, and the remaining roles are still configured.
            for (auto it = s.sdk.begin(); it != s.sdk.end(); ++it) {
                ConfigurableService* service = findServiceRole(engine_, it.key());
                std::string why;
                if (!service) fail(s, fmt::format("no SDK simulator has the role '{}'", it.key()));
                else if (!service->configure(it.value(), why)) fail(s, fmt::format("sdk.{}: {}", it.key(), why));
            }
            break;
        case K::Expect:
            // All conditions are tested even after one has failed, and each failure gets its own
            // record with the condition as written.
            for (const Expectation& e : s.expect) {
                std::string why;
                json actual;
                if (!check(e, why, actual)) fail(s, why, &e, std::move(actual));
            }
            break;
        case K::LoadScene: engine_.loadScene(s.text); break;
        case K::TimeScale: engine_.setTimeScale(s.timeScale); break;
        case K::CloseAd: {
            std::string why;
            if (!closeAdOnScreen(engine_, s.text, why)) fail(s, why);
            break;
        }
        case K::Screenshot:
            // Without a screenshot taker the step does nothing and isn't counted as a failure.
            if (screenshotTaker_) screenshotTaker_(s);
            break;
        case K::SetPref:
        case K::Call: {
            std::string why;
            if (!(s.kind == K::SetPref ? reach::runSetPref(engine_, s, why) : reach::runCall(engine_, s, why))) fail(s, why);
            break;
        }
    }
}

// Tests one expectation against the engine as it is now. On failure `why` gets the message and
// `found` the actual value where there is one. The kinds handed to a reach::check function don't
// receive `found`, so their failure records show null as the actual value.
bool ScriptRunner::check(const Expectation& e, std::string& why, json& found) const {
    // What an object path holds, for the failure's record.
    auto objectState = [this](const std::string& path) -> json {
        SceneObject* o = findObjectByPath(engine_, path, true);
        return !o ? "missing" : o->activeInHierarchy() ? "active" : "inactive";
    };
    using K = Expectation::Kind;
    switch (e.kind) {
        case K::Active:
            if (findObjectByPath(engine_, e.text)) return true;
            // The second search includes inactive objects, so the message can tell an object that
            // is there but switched off from one that doesn't exist.
            why = findObjectByPath(engine_, e.text, true) ? fmt::format("object '{}' is not active", e.text)
                                                          : fmt::format("no object '{}'", e.text);
            found = objectState(e.text);
            return false;
        case K::Inactive: {
            SceneObject* o = findObjectByPath(engine_, e.text, true);
            // The object has to exist: a missing one fails this expectation instead of counting as
            // inactive.
            if (o && !o->activeInHierarchy()) return true;
            why = o ? fmt::format("object '{}' is active", e.text) : fmt::format("no object '{}'", e.text);
            found = objectState(e.text);
            return false;
        }
        case K::Exists:
            if (findObjectByPath(engine_, e.text, true)) return true;
            why = fmt::format("no object '{}'", e.text);
            found = "missing";
            return false;
        case K::Missing:
            if (!findObjectByPath(engine_, e.text, true)) return true;
            why = fmt::format("object '{}' exists", e.text);
            found = objectState(e.text);
            return false;
        case K::Logged:
            // Looks at the log up to this moment, so the step must come after the line it waits
            // for. In the same way, notLogged says nothing about lines written later.
            if (engine_.log().contains(e.text)) return true;
            why = fmt::format("no log line so far contains \"{}\"", e.text);
            found = false;
            return false;
        case K::NotLogged:
            if (!engine_.log().contains(e.text)) return true;
            why = fmt::format("a log line contains \"{}\"", e.text);
            found = true;
            return false;
        case K::Scene:
            if (engine_.activeScene().name() == e.text) return true;
            why = fmt::format("the scene is '{}', not '{}'", engine_.activeScene().name(), e.text);
            found = engine_.activeScene().name();
            return false;
        case K::TimeScale:
            if (std::fabs(double(engine_.timeScale()) - e.equals.get<double>()) <= 1e-6) return true;
            why = fmt::format("the time scale is {}, not {}", engine_.timeScale(), e.equals.get<double>());
            found = double(engine_.timeScale());
            return false;
        case K::Pref: {
            PrefStore* prefs = engine_.prefs();
            // Without a preference store every key counts as absent.
            bool has = prefs && prefs->hasKey(e.text);
            if (e.present && *e.present != has) {
                why = fmt::format("preference '{}' is {}", e.text, has ? "present" : "absent");
                found = has ? "present" : "absent";
                return false;
            }
            // Reached once `present` has held or wasn't asked for; with no value to compare, that
            // is enough.
            if (e.equals.is_null()) return true;
            // The value as the key's own type holds it; an absent key reads 0 (or "").
            json actual = e.equals.is_string() ? json("") : json(0);
            if (prefs)
                for (const auto& [key, type, text] : prefs->entries())
                    if (key == e.text) {
                        // The store is asked through the getter for the key's own type, and
                        // anything other than "int" or "float" is read as a string. The value then
                        // goes to sameJson with the script's tolerance.
                        if (type == "int") actual = prefs->getInt(key);
                        else if (type == "float") actual = double(prefs->getFloat(key));
                        else actual = prefs->getString(key);
                    }
            if (reach::sameJson(actual, e.equals, e.within)) return true;
            why = fmt::format("preference '{}' is {}, not {}", e.text, actual.dump(), e.equals.dump());
            found = actual;
            return false;
        }
        case K::Distance: return reach::checkDistance(engine_, e, why);
        case K::Animator: return reach::checkAnimator(engine_, e, why);
        case K::Played: return reach::checkPlayed(engine_, e, why);
        case K::SdkCalled: return reach::checkSdkCalled(engine_, e, why);
        case K::Factions: return reach::checkFactions(engine_, e, why);
        case K::Field: {
            if (e.component == reach::kPlacement) return reach::checkPlacement(engine_, e, why);
            SceneObject* o = findObjectByPath(engine_, e.text, true);
            if (!o) {
                why = fmt::format("no object '{}'", e.text);
                return false;
            }
            const TypeInfo* type = TypeRegistry::global().find(e.component);
            Behaviour* b = nullptr;
            // Takes the first component that is of the named type or derived from it, so naming a
            // base type finds a derived component. If several match, the rest are not looked at.
            for (auto& c : o->behaviours())
                if (type && c->typeInfo().isA(*type)) {
                    b = c.get();
                    break;
                }
            const FieldInfo* f = type ? type->field(e.field) : nullptr;
            // Every component's enabled flag reads as "enabled", unless its type has a field of that name.
            if (!b || (!f && e.field != reach::kEnabled)) {
                why = fmt::format("object '{}' has no {}", e.text, e.component);
                return false;
            }
            // The test above guarantees a component here, and a null field can only mean the
            // enabled flag.
            const json actual = f ? valueToJson(f->get(*b)) : json(b->enabled());
            if (reach::valueHolds(actual, e, fmt::format("{}.{} on '{}'", e.component, e.field, e.text), why)) return true;
            found = actual;
            return false;
        }
        case K::State: {
            const RunState* state = RunState::find(engine_);
            // A missing run state and an unknown name both end up as an empty optional, so they
            // give the same message.
            std::optional<json> actual = state ? state->read(e.text) : std::nullopt;
            if (!actual) {
                why = fmt::format("no run state '{}'", e.text);
                return false;
            }
            if (reach::valueHolds(*actual, e, fmt::format("'{}'", e.text), why)) return true;
            found = *actual;
            return false;
        }
        case K::Count: {
            // The two ways of counting differ: the tag search is reported as active objects, while
            // the path search also counts inactive ones.
            const int n = e.byTag ? int(engine_.findAllWithTag(e.text).size()) : countObjectsByPath(engine_, e.text);
            const std::string what = e.byTag ? fmt::format("active objects tagged '{}'", e.text)
                                             : fmt::format("objects at '{}'", e.text);
            // The exact number is tested first and the limits after it, so a condition may give
            // both. With atMost 4 and five matches, the message reads "5 objects at 'Wave/Enemy',
            // above 4".
            if (!e.equals.is_null() && n != e.equals.get<int>()) {
                why = fmt::format("{} {}, not {}", n, what, e.equals.get<int>());
                found = n;
                return false;
            }
            std::string bound;
            if (!withinBounds(double(n), e, bound)) {
                why = fmt::format("{} {}, {}", n, what, bound);
                found = n;
                return false;
            }
            return true;
        }
    }
    return false;
}

}  // namespace vm::data
