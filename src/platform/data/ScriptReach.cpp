#include "platform/data/ScriptReach.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "platform/core/TypeRegistry.h"
#include "platform/data/ContentPaths.h"
#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"
#include "platform/prefs/PrefStore.h"
#include "platform/ui/Button.h"

namespace vm::data::reach {

using nlohmann::json;

namespace {

[[noreturn]] void fail(const StepPlace& at, const std::string& key, const std::string& message) {
    throw DataError(at.file, at.where, key, message);
}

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
    if (it == v.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        fail(at, label + "." + key, "expected a non-empty string" + (it == v.end() ? std::string() : ", got " + jsonTypeName(*it)));
    return it->get<std::string>();
}

bool isInt(const json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= uint64_t(INT_MAX);
    if (v.is_number_integer()) return v.get<int64_t>() >= INT_MIN && v.get<int64_t>() <= INT_MAX;
    return false;
}
bool isFloat(const json& v) {
    return v.is_number() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) <= double(FLT_MAX);
}
bool isNumbers(const json& v, size_t n) {
    if (!v.is_array() || v.size() != n) return false;
    for (const json& x : v)
        if (!isFloat(x)) return false;
    return true;
}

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
            if (arg.is_null()) return;  // none, as a binding may pass
            if (!arg.is_string() || arg.get_ref<const std::string&>().empty()) expected("an object path or null");
            const std::string path = arg.get<std::string>();
            checkObjectPath(path, label, at);
            const TypeInfo* want = m.argComponentType();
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
        case ValueKind::Quat:
        case ValueKind::Array: break;
    }
    fail(at, label, fmt::format("{} takes {}, which a script cannot pass", what, kindName(m.arg)));
}

}  // namespace

void checkObjectPath(const std::string& path, const std::string& label, const StepPlace& at) {
    if (at.context.content && at.context.content->find(path).empty())
        fail(at, label, fmt::format("no object '{}' in the content's scenes, nor a copy of a template there", path));
}

void readSetPref(const json& v, ScriptStep& step, const StepPlace& at) {
    onlyKeys(v, "setPref", {"key", "int", "float", "string"}, at);
    step.text = nonEmpty(v, "key", "setPref", at);
    int given = 0;
    for (const char* type : {"int", "float", "string"})
        if (auto it = v.find(type); it != v.end()) {
            ++given;
            step.valueType = type;
            step.value = *it;
        }
    if (given != 1) fail(at, "setPref", "give the value as exactly one of int, float or string");
    const std::string label = "setPref." + step.valueType;
    if (step.valueType == "int" && !isInt(step.value))
        fail(at, label, "expected a whole number that fits an int, got " + step.value.dump());
    if (step.valueType == "float" && !isFloat(step.value)) fail(at, label, "expected a number, got " + step.value.dump());
    if (step.valueType == "string" && !step.value.is_string()) fail(at, label, "expected a string, got " + step.value.dump());
}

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
    step.value = v.contains("argument") ? v["argument"] : json();
    checkArgument(step.value, *m, *type, "call.argument", at);
}

SceneObject* findAnyObject(const Engine& engine, const std::string& path) {
    if (SceneObject* o = findObjectByPath(engine, path)) return o;
    return findObjectByPath(engine, path, true);
}

bool runSetPref(Engine& engine, const ScriptStep& step, std::string& why) {
    PrefStore* prefs = engine.prefs();
    if (!prefs) {
        why = "the engine has no preference store";
        return false;
    }
    if (step.valueType == "int") prefs->setInt(step.text, step.value.get<int>());
    else if (step.valueType == "float") prefs->setFloat(step.text, step.value.get<float>());
    else prefs->setString(step.text, step.value.get<std::string>());
    engine.log().info(fmt::format("script sets preference '{}' to {} {}", step.text, step.valueType, step.value.dump()));
    return true;
}

bool runCall(Engine& engine, const ScriptStep& step, std::string& why) {
    SceneObject* o = findAnyObject(engine, step.text);
    if (!o) {
        why = fmt::format("no object '{}'", step.text);
        return false;
    }
    const TypeInfo* type = TypeRegistry::global().find(step.component);
    Behaviour* target = nullptr;
    for (auto& b : o->behaviours())
        if (type && b->typeInfo().isA(*type)) {
            target = b.get();
            break;
        }
    if (!target) {
        why = fmt::format("object '{}' has no {}", step.text, step.component);
        return false;
    }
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
            arg = Value(Color{a[0].get<float>(), a[1].get<float>(), a[2].get<float>(), a.size() > 3 ? a[3].get<float>() : 1.f});
            break;
        case ValueKind::Object:
        case ValueKind::Component:
            if (a.is_null()) {
                arg = m->arg == ValueKind::Object ? Value(Ref<SceneObject>()) : Value(Ref<Behaviour>());
            } else if (SceneObject* named = findAnyObject(engine, a.get<std::string>())) {
                arg = Value(Ref<SceneObject>(named));  // a component argument takes the object's first one
            } else {
                why = fmt::format("argument: no object '{}'", a.get<std::string>());
                return false;
            }
            break;
        case ValueKind::Clip: arg = a.is_null() ? Value(static_cast<const AudioClip*>(nullptr)) : Value(engine.clip(a.get<std::string>())); break;
        case ValueKind::Sprite: arg = a.is_null() ? Value(static_cast<const Sprite*>(nullptr)) : Value(engine.sprite(a.get<std::string>())); break;
        default: break;
    }
    ClickBinding binding{Ref<Behaviour>(target), step.method, arg, {}};
    if (!Button::validate(binding, why)) return false;
    engine.log().info(fmt::format("script calls {}.{}({}) on '{}'", step.component, step.method,
                                  a.is_null() ? std::string() : a.dump(), step.text));
    try {
        m->invoke(*target, arg);
    } catch (const std::exception& e) {
        why = fmt::format("{}.{} failed: {}", step.component, step.method, e.what());
        return false;
    }
    return true;
}

}  // namespace vm::data::reach
