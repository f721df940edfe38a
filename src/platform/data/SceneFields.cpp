// Scene data, second pass: every component's field values read and checked against the type
// registry (kinds, ranges, references to objects, components, templates and assets, click bindings).
#include "platform/data/SceneData.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"
#include "platform/data/SceneDataInternal.h"

namespace vm::data {

using nlohmann::json;
using namespace scene_detail;

// ---- second pass: field values -------------------------------------------------------------------

namespace {

// Turns the raw JSON of one object's fields into DataValues. byKind reads a value by the kind the
// registry declares, and generic reads one that has to say itself what it is; both pass
// references, assets and bindings on to the methods for those. Names are only checked and turned
// into indices here, since no engine object exists yet. The first error throws.
struct ValueReader {
    const Unit& unit;
    const Scope& scope;
    std::string where;

    [[noreturn]] void fail(const std::string& label, const std::string& msg) const {
        throw DataError(unit.file, where, label, msg);
    }

    static DataValue literal(Value v) {
        DataValue d;
        d.literal = std::move(v);
        return d;
    }

    float number(const json& j, const std::string& label) const {
        if (!j.is_number()) fail(label, "expected a number, got " + jsonTypeName(j));
        double d = j.get<double>();
        // The range is checked on the double, before it is narrowed to float.
        if (!finiteFloat(d)) fail(label, "number out of range: " + j.dump());
        return float(d);
    }

    int integer(const json& j, const std::string& label) const {
        // Tested before the signed case because is_number_integer is true for unsigned numbers as
        // well, and one above the int64 range would be changed by get<int64_t>. 2147483647 is
        // accepted and 2147483648 refused.
        if (j.is_number_unsigned()) {
            if (j.get<uint64_t>() > uint64_t(INT_MAX)) fail(label, "integer out of range: " + j.dump());
            return int(j.get<uint64_t>());
        }
        if (j.is_number_integer()) {
            int64_t v = j.get<int64_t>();
            if (v < INT_MIN || v > INT_MAX) fail(label, "integer out of range: " + j.dump());
            return int(v);
        }
        // 3.0 ends up here too: a number written with a fraction is a float and is not rounded.
        // The message then shows the number, as the type name alone would not explain the refusal.
        fail(label, "expected int, got " + jsonTypeName(j) + (j.is_number_float() ? " " + j.dump() : ""));
    }

    Color colour(const json& j, const std::string& label) const {
        // Preset to opaque white, so that a colour given without alpha keeps an alpha of 1 in both
        // notations.
        float v[4]{1, 1, 1, 1};
        if (j.is_string()) {
            const std::string& s = j.get_ref<const std::string&>();
            // Seven characters are '#' and three pairs of digits; nine add a pair for alpha.
            if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
                bool ok = true;
                // Each step reads one pair, and i / 2 is its channel. "#ff8000" gives i = 0:
                // 255/255 = 1, i = 2: 128/255, about 0.5, and i = 4: 0; alpha is not touched. The
                // loop condition stops before a pair would run past the end.
                for (size_t i = 0; i + 1 < s.size(); i += 2) {
                    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
                    // Once false it stays false, so the -1 that hex returns for a bad digit never
                    // gets into a channel.
                    ok = ok && hi >= 0 && lo >= 0;
                    if (ok) v[i / 2] = float(hi * 16 + lo) / 255.f;
                }
                if (ok) return {v[0], v[1], v[2], v[3]};
            }
            fail(label, fmt::format("expected a colour as [r, g, b(, a)] or \"#rrggbb(aa)\", got \"{}\"", s));
        }
        // Three numbers leave the preset alpha in place. Components need only fit a float; they
        // are not limited to 0..1 here.
        if (!numbers(j, 3, 4, v)) fail(label, "expected a colour as [r, g, b(, a)] or \"#rrggbb(aa)\", got " + j.dump());
        return {v[0], v[1], v[2], v[3]};
    }
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    Quat rotation(const json& j, const std::string& label) const {
        float v[4]{};
        // The object must hold this key alone; with any other key beside it the value falls
        // through to the array check and is refused.
        if (j.is_object() && j.size() == 1 && j.contains("euler")) {
            if (!numbers(j["euler"], 3, 3, v)) fail(label, "expected {\"euler\": [pitch, yaw, roll]}, got " + j.dump());
            return Quat::euler(v[0], v[1], v[2]);
        }
        if (!numbers(j, 4, 4, v)) fail(label, "expected a rotation [x, y, z, w] or {\"euler\": [p, y, r]}, got " + j.dump());
        Quat q{v[0], v[1], v[2], v[3]};
        if (dot(q, q) < 1e-12f) fail(label, "a rotation cannot be all zeros");
        return q.normalized();
    }

    DataValue asset(const json& j, bool clip, const std::string& label) const {
        const char* what = clip ? "audio clip" : "sprite";
        const json* name = &j;
        // Accepts the bare name as well as the wrapped form that generic passes on, such as
        // {"clip": "Name"}. The key is tested first because operator[] on a constant JSON object
        // must not be used with a missing key.
        if (j.is_object() && j.size() == 1 && j.contains(clip ? "clip" : "sprite")) name = &j[clip ? "clip" : "sprite"];
        // No asset is a valid value. It keeps an empty name, which resolveValue turns into a null.
        if (name->is_null()) {
            DataValue d;
            d.kind = clip ? DataValue::Kind::Clip : DataValue::Kind::Sprite;
            return d;
        }
        if (!name->is_string()) fail(label, fmt::format("expected the name of an {}, got {}", what, jsonTypeName(j)));
        const std::string& n = name->get_ref<const std::string&>();
        const auto* known = clip ? scope.clips : scope.sprites;
        // Without a set of known names every name is refused.
        if (!known || !known->count(n)) fail(label, fmt::format("no {} named '{}' in the assets", what, n));
        DataValue d;
        d.kind = clip ? DataValue::Kind::Clip : DataValue::Kind::Sprite;
        d.asset = n;
        return d;
    }

    /// A reference; `component`: the value is a component (of `type` when given).
    DataValue reference(const json& j, bool component, const TypeInfo* type, const std::string& label) const {
        if (!j.is_object()) fail(label, "expected a reference such as {\"object\": \"Root/Child\"}, got " + jsonTypeName(j));
        checkKeys(j, {"object", "template", "component"}, unit.file, where, label);
        const Unit* target = &unit;
        RefDesc ref;
        std::string path;
        // Without "object" the path stays empty. That means the root when a template is named, and
        // is refused below when none is.
        if (auto o = j.find("object"); o != j.end()) {
            if (!o->is_string()) fail(label + ".object", "expected an object path, got " + jsonTypeName(*o));
            path = o->get<std::string>();
        }
        if (auto t = j.find("template"); t != j.end()) {
            if (!t->is_string()) fail(label + ".template", "expected a template name, got " + jsonTypeName(*t));
            const std::string& name = t->get_ref<const std::string&>();
            target = scope.findTemplate ? scope.findTemplate(name) : nullptr;
            if (!target) fail(label, fmt::format("no template '{}' in this file or the resources store", name));
            ref.templateName = name;
            // The path starts below the template's root: {"template": "T", "object": "B"} is the
            // child B of T's root. The file and place in any error are those of the reference
            // except for the file, which find takes from the target unit.
            ref.node = target->find(path, true, where, label);
        } else {
            if (!j.contains("object")) fail(label, "a reference names an object or a template");
            ref.node = unit.find(path, false, where, label);
        }
        const ObjectDesc& node = target->nodes[size_t(ref.node)];
        // The messages put this text between quotes, so the template form closes and reopens them
        // in the middle: object 'T/B' in template 'T'.
        std::string shown = ref.templateName.empty() ? node.path : fmt::format("{}' in template '{}", node.path, ref.templateName);
        if (auto c = j.find("component"); c != j.end()) {
            if (!component) fail(label, "expected an object reference, got a component reference");
            if (!c->is_string()) fail(label + ".component", "expected a component type name, got " + jsonTypeName(*c));
            const TypeInfo* named = TypeRegistry::global().find(c->get_ref<const std::string&>());
            if (!named) fail(label + ".component", fmt::format("unknown component type '{}'", c->get<std::string>()));
            // Takes the first component of the named type or of one derived from it, so a base
            // type may be named. With several that match, file order decides.
            ref.component = firstOf(node, *named);
            if (ref.component < 0) fail(label, fmt::format("object '{}' has no {}", shown, named->name));
            // The component found may be of a more derived type than the one named. The check
            // against the field's type uses what it really is, so naming a base is enough if the
            // component itself fits.
            const TypeInfo* actual = node.components[size_t(ref.component)].type;
            if (type && !actual->isA(*type)) fail(label, fmt::format("{} is not a {}", actual->name, type->name));
        } else if (component && type) {
            // An object given for a component: its first component of the wanted type.
            ref.component = firstOf(node, *type);
            if (ref.component < 0) fail(label, fmt::format("object '{}' has no {}", shown, type->name));
        }
        DataValue d;
        d.kind = DataValue::Kind::Ref;
        d.ref = std::move(ref);
        return d;
    }
    /// Refuses a reference to one of the unit's own objects where a template is wanted: copying a
    /// scene object under itself (a spawner copying its own root) would never end.
    void templateOnly(const DataValue& v, const std::string& what, const std::string& label) const {
        // An empty template name marks a reference within the unit. A null is a literal and
        // passes, so the field can still be left unset.
        if (v.kind == DataValue::Kind::Ref && v.ref.templateName.empty())
            fail(label, fmt::format("{} makes copies of it: name a template ({{\"template\": \"Name\"}}), not the "
                                    "object '{}'",
                                    what, unit.nodes[size_t(v.ref.node)].path));
    }

    /// Refuses numbers outside the field's range (each element of an array of numbers).
    void inRange(const DataValue& v, const FieldInfo& info, const std::string& label) const {
        // Each element is checked under its own label, so the message points at the one that
        // fails, such as "[2]".
        if (v.kind == DataValue::Kind::Array) {
            for (size_t i = 0; i < v.items.size(); ++i) inRange(v.items[i], info, fmt::format("{}[{}]", label, i));
            return;
        }
        if (auto p = v.literal.as<Vec3>()) {  // sizes: every component
            // Each component is wrapped as a float literal and goes through the scalar check
            // below. The label stays that of the whole vector.
            for (float c : {p->x, p->y, p->z}) inRange(literal(Value(c)), info, label);
            return;
        }
        if (auto p = v.literal.as<Vec2>()) {
            for (float c : {p->x, p->y}) inRange(literal(Value(c)), info, label);
            return;
        }
        double x = 0;
        // Values that hold no number, such as null, text or a reference, have no range and pass.
        if (auto i = v.literal.as<int>()) x = *i;
        else if (auto f = v.literal.as<float>()) x = *f;
        else return;
        // An excluded minimum refuses the bound itself: with a minimum of 0 the value 0 fails and
        // 0.01 passes, while without the exclusion 0 passes as well. The maximum is always
        // allowed.
        const bool low = info.min && (x < *info.min || (info.minExcluded && x == *info.min));
        if (low || (info.max && x > *info.max)) {
            // The wording follows the bounds that exist. For 0 and 1 it is "from 0 to 1", or
            // "above 0 up to 1" with the minimum excluded; for a lone minimum "0 or more" or
            // "above 0"; for a lone maximum "1 or less".
            const std::string from = info.min ? fmt::format("{} {}", info.minExcluded ? "above" : "from", *info.min) : "";
            std::string allowed = info.min && info.max ? fmt::format("{} {} {}", from, info.minExcluded ? "up to" : "to", *info.max)
                                  : info.min           ? (info.minExcluded ? from : fmt::format("{} or more", *info.min))
                                                       : fmt::format("{} or less", *info.max);
            const std::string shownValue = v.literal.as<int>() ? fmt::format("{}", *v.literal.as<int>())
                                                               : fmt::format("{}", *v.literal.as<float>());
            fail(label, fmt::format("{} is out of range (allowed: {})", shownValue, allowed));
        }
    }

    // A derived type counts as a match. The result is the index that RefDesc::component stores,
    // and -1 means there is none.
    static int firstOf(const ObjectDesc& node, const TypeInfo& type) {
        for (size_t i = 0; i < node.components.size(); ++i)
            if (node.components[i].type->isA(type)) return int(i);
        return -1;
    }

    static bool isReference(const json& j) {
        // "component" alone is not enough, since a reference has to name the object or template
        // that holds it.
        return j.is_object() && (j.contains("object") || j.contains("template"));
    }
    static bool isBinding(const json& j) { return j.is_object() && j.contains("method"); }

    // "element" matters only for arrays, and "type" only for component references, including those
    // inside an array. "depth" grows with each level of arrays and bindings and is limited, so
    // nested input cannot exhaust the stack.
    DataValue byKind(const json& j, ValueKind kind, ValueKind element, const TypeInfo* type, const std::string& label,
                     int depth) const {
        switch (kind) {
            // A field without a declared kind takes any value that generic can recognise.
            case ValueKind::None: return generic(j, label, depth);
            case ValueKind::Bool:
                if (!j.is_boolean()) fail(label, "expected bool, got " + jsonTypeName(j));
                return literal(Value(j.get<bool>()));
            case ValueKind::Int: return literal(Value(integer(j, label)));
            case ValueKind::Float: return literal(Value(number(j, label)));
            case ValueKind::String:
                if (!j.is_string()) fail(label, "expected string, got " + jsonTypeName(j));
                return literal(Value(j.get<std::string>()));
            case ValueKind::Vec2: {
                float v[2]{};
                if (!numbers(j, 2, 2, v)) fail(label, "expected [x, y], got " + j.dump());
                return literal(Value(Vec2{v[0], v[1]}));
            }
            case ValueKind::Vec3: {
                float v[3]{};
                if (!numbers(j, 3, 3, v)) fail(label, "expected [x, y, z], got " + j.dump());
                return literal(Value(Vec3{v[0], v[1], v[2]}));
            }
            case ValueKind::Quat: return literal(Value(rotation(j, label)));
            case ValueKind::Color: return literal(Value(colour(j, label)));
            case ValueKind::Object:
                // A null becomes a literal holding an empty reference of the right type. It names
                // no object, so holdsRefs is false and the field is set in the first pass already.
                // Components below work the same way.
                if (j.is_null()) return literal(Value(Ref<SceneObject>()));
                return reference(j, false, nullptr, label);
            case ValueKind::Component:
                if (j.is_null()) return literal(Value(Ref<Behaviour>()));
                return reference(j, true, type, label);
            case ValueKind::Clip: return asset(j, true, label);
            case ValueKind::Sprite: return asset(j, false, label);
            case ValueKind::Array: {
                // A binding is written as an object but travels as an array, so it is accepted
                // wherever an array is wanted and has to be caught before the array check.
                if (isBinding(j)) return binding(j, label, depth + 1);
                if (!j.is_array()) fail(label, "expected an array, got " + jsonTypeName(j));
                if (depth >= kMaxJsonDepth) fail(label, "values nest too deeply");
                DataValue d;
                d.kind = DataValue::Kind::Array;
                for (size_t i = 0; i < j.size(); ++i) {
                    std::string at = fmt::format("{}[{}]", label, i);
                    // The registry gives one level of element kind. For an array of arrays the
                    // inner kind is unknown, so the elements have to say what they are.
                    if (element == ValueKind::Array || element == ValueKind::None)
                        d.items.push_back(generic(j[i], at, depth + 1));
                    else d.items.push_back(byKind(j[i], element, ValueKind::None, type, at, depth + 1));
                }
                return d;
            }
        }
        // Reached only by a kind without a case above. fail does not return, so no value is needed
        // after it.
        fail(label, "unsupported field kind");
    }

    /// A value that says what it is: null, bool, int, number, string, array, a reference, an asset,
    /// {"vec2": [..]}, {"vec3": [..]}, {"rotation": [..]}, {"euler": [..]}, {"colour": ..}, a binding.
    DataValue generic(const json& j, const std::string& label, int depth) const {
        // Repeated here because arrays and bindings call this method directly, without passing the
        // check in byKind.
        if (depth >= kMaxJsonDepth) fail(label, "values nest too deeply");
        switch (j.type()) {
            case json::value_t::null: return literal(Value());
            case json::value_t::boolean: return literal(Value(j.get<bool>()));
            case json::value_t::number_integer:
            // Stays an int: 5 gives an int and 5.0 a float, so the way a number is written decides
            // its type where no kind is declared.
            case json::value_t::number_unsigned: return literal(Value(integer(j, label)));
            case json::value_t::number_float: return literal(Value(number(j, label)));
            case json::value_t::string: return literal(Value(j.get<std::string>()));
            case json::value_t::array: {
                DataValue d;
                d.kind = DataValue::Kind::Array;
                for (size_t i = 0; i < j.size(); ++i) d.items.push_back(generic(j[i], fmt::format("{}[{}]", label, i), depth + 1));
                return d;
            }
            case json::value_t::object: break;
            default: fail(label, "unsupported value " + jsonTypeName(j));
        }
        // The "method" key decides, so a binding is recognised before the reference and single-key
        // forms are tried.
        if (isBinding(j)) return binding(j, label, depth + 1);
        // There is no declared type here, so the presence of "component" decides whether the value
        // is a component or an object.
        if (isReference(j)) return reference(j, j.contains("component"), nullptr, label);
        // The remaining forms are tagged by their only key. A second key makes the value
        // ambiguous, and it is refused below.
        if (j.size() == 1) {
            const std::string& key = j.begin().key();
            const json& v = j.begin().value();
            if (key == "vec2") return byKind(v, ValueKind::Vec2, ValueKind::None, nullptr, label, depth);
            if (key == "vec3") return byKind(v, ValueKind::Vec3, ValueKind::None, nullptr, label, depth);
            if (key == "rotation") return byKind(v, ValueKind::Quat, ValueKind::None, nullptr, label, depth);
            // Passes the whole object and not just the inner array, because rotation tells angles
            // from a quaternion by the "euler" key.
            if (key == "euler") return byKind(j, ValueKind::Quat, ValueKind::None, nullptr, label, depth);
            if (key == "colour" || key == "color") return byKind(v, ValueKind::Color, ValueKind::None, nullptr, label, depth);
            // asset unwraps the key itself, so it also gets the whole object.
            if (key == "clip") return asset(j, true, label);
            if (key == "sprite") return asset(j, false, label);
        }
        fail(label, "cannot tell what this value is: " + j.dump());
    }

    /// {"target": <reference>, "method": "Name", "argument": <value>}: the array
    /// [target component, method, argument, target object] that click bindings travel as.
    DataValue binding(const json& j, const std::string& label, int depth) const {
        checkKeys(j, {"target", "method", "argument"}, unit.file, where, label);
        // Callers come here only after isBinding, so the key is present and the iterator can be
        // used without a check.
        auto m = j.find("method");
        if (!m->is_string() || m->get_ref<const std::string&>().empty())
            fail(label + ".method", "expected a method name, got " + jsonTypeName(*m));
        const std::string& method = m->get_ref<const std::string&>();
        auto t = j.find("target");
        if (t == j.end()) fail(label, "a binding needs a target");
        // A null pointer means that no argument was given, which differs from an argument that is
        // null in the file.
        const json* arg = j.contains("argument") ? &j["argument"] : nullptr;
        DataValue d;
        d.kind = DataValue::Kind::Array;
        d.binding = true;
        if (t->is_object() && t->contains("component")) {
            DataValue target = reference(*t, true, nullptr, label + ".target");
            // reference has just found this template through the same lookup and has set a
            // component index, so the steps below can use both without further checks.
            const Unit* u = target.ref.templateName.empty() ? &unit : scope.findTemplate(target.ref.templateName);
            // The component's actual type is asked, so a target named by its base type still
            // offers the methods of the derived one.
            const TypeInfo* type = u->nodes[size_t(target.ref.node)].components[size_t(target.ref.component)].type;
            const MethodInfo* info = type->method(method);
            if (!info) fail(label + ".method", fmt::format("{} has no bindable method '{}'", type->name, method));
            // Left as it is for a method without argument: an empty literal, which keeps the third
            // place in the array filled.
            DataValue argument;
            if (info->arg == ValueKind::None) {
                // An explicit null is accepted as no argument.
                if (arg && !arg->is_null())
                    fail(label + ".argument", fmt::format("{}.{} takes no argument", type->name, method));
            } else {
                if (!arg)
                    fail(label + ".argument", fmt::format("{}.{} takes {}; give an argument", type->name, method,
                                                          kindName(info->arg)));
                // Read by the kind the method declares, with the same checks as a field of that
                // kind, including the component type for a component argument.
                argument = byKind(*arg, info->arg, ValueKind::None, info->argComponentType(), label + ".argument", depth + 1);
                if (info->templateOnly) templateOnly(argument, fmt::format("{}.{}", type->name, method), label + ".argument");
            }
            // The order of the four items is fixed. The last one, the target object, stays empty
            // here because the first names a component. The target is a reference, so holdsRefs is
            // true and the binding is set in the second pass.
            d.items.push_back(std::move(target));
            d.items.push_back(literal(Value(method)));
            d.items.push_back(std::move(argument));
            d.items.push_back(literal(Value()));
            return d;
        }
        DataValue target = reference(*t, false, nullptr, label + ".target");
        // An object has no method table to look in, so this single name is compared directly, case
        // included.
        if (method != "SetActive")
            fail(label + ".method",
                 fmt::format("a binding to an object can only run SetActive; name a component to run '{}'", method));
        if (!arg || !arg->is_boolean()) fail(label + ".argument", "SetActive takes bool");
        // The first item stays empty and the last holds the object. For the target "Panel",
        // SetActive and false the array is [none, "SetActive", false, Panel].
        d.items.push_back(literal(Value()));
        d.items.push_back(literal(Value(method)));
        d.items.push_back(literal(Value(arg->get<bool>())));
        d.items.push_back(std::move(target));
        return d;
    }
};

}  // namespace

void readFields(Unit& unit, const Scope& scope) {
    for (size_t n = 0; n < unit.nodes.size(); ++n) {
        // The object's place in messages is worked out once and shared by all its components.
        ValueReader reader{unit, scope, unit.where(int(n))};
        for (auto& comp : unit.nodes[n].components) {
            // Null when the component gave no fields, since only an object is stored there.
            if (!comp.rawFields.is_object()) continue;
            // nlohmann::json keeps its keys sorted, so fields are read, and later set, in
            // alphabetical order and not in the order of the file.
            for (auto it = comp.rawFields.begin(); it != comp.rawFields.end(); ++it) {
                std::string label = comp.type->name + "." + it.key();
                const FieldInfo* info = comp.type->field(it.key());
                if (!info) reader.fail(label, fmt::format("{} has no field '{}'", comp.type->name, it.key()));
                // Refused here because the registry marks the field as one that data may not
                // write, even though it is known by name.
                if (info->readOnly)
                    reader.fail(label, fmt::format("{} is state {} keeps for itself; it is read-only", it.key(), comp.type->name));
                FieldDesc f;
                f.info = info;
                f.label = label;
                // The declared kind, element kind and component type steer the reading. The top
                // value of a field starts at depth 0.
                f.value = reader.byKind(it.value(), info->kind, info->elementKind, info->componentType(), label, 0);
                if (info->templateOnly) reader.templateOnly(f.value, comp.type->name, label);
                // Runs after the conversion, on the int or float the field will receive. Fields
                // without bounds skip it.
                if (info->min || info->max) reader.inRange(f.value, *info, label);
                comp.fields.push_back(std::move(f));
            }
            // Drops the JSON once it is converted. A second call would then skip this component
            // instead of adding its fields twice.
            comp.rawFields = json();
        }
    }
}

}  // namespace vm::data
