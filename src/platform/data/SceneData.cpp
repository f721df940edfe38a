/*
 * Turns parsed JSON into live engine objects in steps that must run in order. readUnit flattens
 * the object trees into a node list and keeps field values as raw JSON; expandInstances inserts
 * the objects of templates into that list; readFields turns raw values into typed ones and object
 * paths into indices; buildObjects creates the objects and sets plain values; setReferenceFields
 * sets the values that point at objects. An index in Unit::nodes names the same object in
 * BuiltUnit, which ties the steps together. The reading steps throw DataError, while the building
 * steps report through an optional callback.
 */
#include "platform/data/SceneData.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "platform/data/DataError.h"
#include "platform/data/JsonFile.h"

namespace vm::data {

using nlohmann::json;

// Decides which building pass sets a field: one reference anywhere inside, even in a nested array,
// makes the whole field wait for setReferenceFields. A null reference is read as a literal, so it
// counts as plain, and so does an empty array.
bool DataValue::holdsRefs() const {
    if (kind == Kind::Ref) return true;
    if (kind == Kind::Array)
        for (const auto& i : items)
            if (i.holdsRefs()) return true;
    return false;
}

// Names the place for error messages. A negative or too large index is allowed and means no
// particular object: a template then gives its own name and a scene gives an empty string.
std::string Unit::where(int node) const {
    const char* what = isTemplate ? "template" : "object";
    if (node < 0 || size_t(node) >= nodes.size()) return isTemplate ? fmt::format("template '{}'", name) : "";
    return fmt::format("{} '{}'", what, nodes[size_t(node)].path);
}

// Walks one name per '/' and returns the index of the last match; every failure throws DataError.
// With relativeToRoot the walk starts below the first root, so "Arm/Hand" is the root's child Arm
// and then its child Hand, and an empty path is the root itself. Otherwise the first name is
// looked for among the roots and an empty path is an error. The index is good only while nodes
// keeps its order.
int Unit::find(std::string_view path, bool relativeToRoot, const std::string& where, const std::string& field) const {
    auto fail = [&](const std::string& msg) -> int { throw DataError(file, where, field, msg); };
    std::vector<int> candidates;
    int at = -1;
    if (relativeToRoot) {
        if (roots.empty()) fail("the template is empty");
        at = roots.front();
        if (path.empty()) return at;
        candidates = nodes[size_t(at)].children;
    } else {
        if (path.empty()) fail("an empty object path");
        candidates = roots;
    }
    std::string_view rest = path;
    std::string walked;
    while (true) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        // Catches leading, doubled and trailing slashes alike: "Arm/" matches Arm, leaves an empty
        // rest and fails here on the next turn.
        if (part.empty()) fail(fmt::format("object path '{}' has an empty name in it", path));
        if (!walked.empty()) walked += '/';
        walked += part;
        int found = -1, count = 0;
        // Counts all matches instead of stopping at the first, because siblings may share a name.
        // Two roots named Crate are accepted until a path goes through Crate, and duplicates off
        // the path do not matter.
        for (int c : candidates)
            if (nodes[size_t(c)].name == part) {
                if (found < 0) found = c;
                ++count;
            }
        if (count == 0) {
            if (relativeToRoot) fail(fmt::format("template '{}' has no object '{}'", name, walked));
            fail(fmt::format("no object '{}' in this file", walked));
        }
        if (count > 1)
            fail(fmt::format("object path '{}' is ambiguous: {} objects there are named '{}'", walked, count, part));
        at = found;
        if (slash == std::string_view::npos) return at;
        rest.remove_prefix(slash + 1);
        candidates = nodes[size_t(at)].children;
    }
}

// ---- first pass: object trees --------------------------------------------------------------------

namespace {

// Refuses keys outside the list, so a misspelt key stops the load instead of being ignored. The
// callers make sure that j is an object. The error puts the field before the key: a stray "pos"
// inside placement is reported as "placement.pos".
void checkKeys(const json& j, std::initializer_list<std::string_view> allowed, const std::string& file,
               const std::string& where, const std::string& field) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (auto a : allowed) ok = ok || it.key() == a;
        if (!ok) {
            std::string list;
            for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            throw DataError(file, where, field.empty() ? it.key() : field + "." + it.key(),
                            fmt::format("unknown key (expected one of: {})", list));
        }
    }
}

// Tested on the double before narrowing: 1e39 is a finite double but lies past the largest float,
// about 3.4e38.
bool finiteFloat(double d) { return std::isfinite(d) && std::fabs(d) <= double(FLT_MAX); }

/// Reads an array of exactly `n` numbers (or 3..4 for colours) into `out`.
bool numbers(const json& j, size_t minN, size_t maxN, float* out) {
    // out needs room for maxN floats. Slots past the array's length keep what the caller put
    // there, which is how a colour of three numbers keeps its alpha of 1. After a false result out
    // may be partly written.
    if (!j.is_array() || j.size() < minN || j.size() > maxN) return false;
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) return false;
        double d = j[i].get<double>();
        if (!finiteFloat(d)) return false;
        out[i] = float(d);
    }
    return true;
}

// Fills unit.nodes depth first, each object ahead of its children, so a parent's index is lower
// than its children's. Expansion and building both rely on that order. Links between objects are
// indices, because the vector may move its elements as it grows.
struct TreeReader {
    Unit& unit;

    [[noreturn]] void fail(const std::string& where, const std::string& field, const std::string& msg) const {
        throw DataError(unit.file, where, field, msg);
    }

    // Reads one object, then its children by recursion. Checks made before the name is known
    // report under context, such as "object 2" or "object 'Hall', child 0"; later ones use the
    // object's path. depth is 0 for a root and limits the recursion.
    void readObject(const json& j, int parent, int depth, const std::string& context) {
        if (depth > kMaxTreeDepth) fail(context, "children", fmt::format("objects nest deeper than {} levels", kMaxTreeDepth));
        if (!j.is_object()) fail(context, "", "expected an object description, got " + jsonTypeName(j));
        // An instance takes its template's name unless it gives its own.
        auto inst = j.find("instance");
        if (inst != j.end()) {
            if (unit.isTemplate)
                fail(context, "instance", "a template cannot hold instances; place them among a scene's objects");
            if (!inst->is_string() || inst->get_ref<const std::string&>().empty())
                fail(context, "instance", "expected a template name, got " + jsonTypeName(*inst));
        }
        auto name = j.find("name");
        // An instance of "Lamp" without a name becomes an object named Lamp. The borrowed name
        // goes through the same checks, so a template name that holds '/' needs an object name
        // given beside it.
        if (name == j.end() && inst != j.end()) name = inst;
        if (name == j.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
            fail(context, "name", "every object needs a non-empty name");
        const std::string& n = name->get_ref<const std::string&>();
        // Unit::find would take a slash inside a name as a step down the tree, and no path could
        // reach the object.
        if (n.find('/') != std::string::npos) fail(context, "name", fmt::format("'{}': names may not hold '/'", n));

        if (unit.nodes.size() >= kMaxSceneObjects)
            fail(context, "", fmt::format("the file holds more than {} objects", kMaxSceneObjects));
        int index = int(unit.nodes.size());
        unit.nodes.emplace_back();
        {
            // This reference ends with the block, since reading a child appends to nodes and may
            // move the elements. Later code goes back through the index.
            ObjectDesc& o = unit.nodes.back();
            o.name = n;
            o.parent = parent;
            // The parent's path is already set when its children are read: an object Cup under
            // "Hall/Shelf" gets "Hall/Shelf/Cup".
            o.path = parent < 0 ? n : unit.nodes[size_t(parent)].path + "/" + n;
        }
        if (parent < 0) unit.roots.push_back(index);
        else unit.nodes[size_t(parent)].children.push_back(index);
        const std::string where = unit.where(index);
        if (inst == j.end() && j.contains("override"))
            fail(where, "override", "only an instance (\"instance\": a template's name) takes overrides");
        checkKeys(j, {"name", "instance", "override", "active", "tag", "layer", "placement", "components", "children"},
                  unit.file, where, "");

        auto node = [&]() -> ObjectDesc& { return unit.nodes[size_t(index)]; };
        if (inst != j.end()) {
            node().instance = inst->get<std::string>();
            if (j.contains("components"))
                fail(where, "components",
                     fmt::format("an instance has the components of template '{}'; change their fields with \"override\"",
                                 node().instance));
            if (auto o = j.find("override"); o != j.end()) {
                if (!o->is_object()) fail(where, "override", "expected an object, got " + jsonTypeName(*o));
                // Kept as JSON for now: the keys name objects and components of the template,
                // which expandInstances looks up later.
                node().rawOverride = *o;
            }
        }
        if (auto a = j.find("active"); a != j.end()) {
            if (!a->is_boolean()) fail(where, "active", "expected bool, got " + jsonTypeName(*a));
            node().active = a->get<bool>();
            // The bit records that the key was written, not what it said. buildInstance uses it to
            // tell a written "active": true from an untouched default, and leaves the template's
            // value alone when the bit is clear. The other Given bits work the same way.
            node().given |= ObjectDesc::GivenActive;
        }
        if (auto t = j.find("tag"); t != j.end()) {
            if (!t->is_string() || t->get_ref<const std::string&>().empty())
                fail(where, "tag", "expected a non-empty string, got " + jsonTypeName(*t));
            node().tag = t->get<std::string>();
            node().given |= ObjectDesc::GivenTag;
        }
        if (auto l = j.find("layer"); l != j.end()) {
            // is_number_integer is true for signed and unsigned numbers. The last clause compares
            // an unsigned one in its own type, so the check does not hang on how a number above
            // the int64 range converts.
            if (!l->is_number_integer() || l->get<int64_t>() < 0 || l->get<int64_t>() > 31 ||
                (l->is_number_unsigned() && l->get<uint64_t>() > 31))
                fail(where, "layer", "expected an integer layer from 0 to 31, got " + l->dump());
            node().layer = l->get<int>();
            node().given |= ObjectDesc::GivenLayer;
        }
        if (auto p = j.find("placement"); p != j.end()) readPlacement(*p, index, where);
        if (auto c = j.find("components"); c != j.end()) {
            if (!c->is_array()) fail(where, "components", "expected an array, got " + jsonTypeName(*c));
            for (size_t i = 0; i < c->size(); ++i) readComponent((*c)[i], index, where, i);
        }
        if (auto c = j.find("children"); c != j.end()) {
            if (!c->is_array()) fail(where, "children", "expected an array, got " + jsonTypeName(*c));
            for (size_t i = 0; i < c->size(); ++i)
                readObject((*c)[i], index, depth + 1, fmt::format("{}, child {}", where, i));
        }
    }

    void readPlacement(const json& p, int index, const std::string& where) {
        if (!p.is_object()) fail(where, "placement", "expected an object, got " + jsonTypeName(p));
        checkKeys(p, {"position", "rotation", "euler", "scale"}, unit.file, where, "placement");
        // This reference can be held to the end of the method, because nothing here appends to
        // nodes.
        ObjectDesc& o = unit.nodes[size_t(index)];
        float v[4]{};
        if (auto x = p.find("position"); x != p.end()) {
            if (!numbers(*x, 3, 3, v)) fail(where, "placement.position", "expected [x, y, z], got " + x->dump());
            o.position = {v[0], v[1], v[2]};
            o.given |= ObjectDesc::GivenPosition;
        }
        // Both keys write o.rotation, so with both present the euler block would silently win.
        if (p.contains("rotation") && p.contains("euler"))
            fail(where, "placement", "give either rotation or euler, not both");
        if (auto x = p.find("rotation"); x != p.end()) {
            if (!numbers(*x, 4, 4, v)) fail(where, "placement.rotation", "expected [x, y, z, w], got " + x->dump());
            Quat q{v[0], v[1], v[2], v[3]};
            // dot gives the squared length, so 1e-12 refuses a quaternion shorter than 1e-6, which
            // normalizing would divide by almost nothing. Other lengths are accepted and scaled:
            // [0, 0, 0, 2] is stored as [0, 0, 0, 1].
            if (dot(q, q) < 1e-12f) fail(where, "placement.rotation", "a rotation cannot be all zeros");
            o.rotation = q.normalized();
            o.given |= ObjectDesc::GivenRotation;
        }
        if (auto x = p.find("euler"); x != p.end()) {
            if (!numbers(*x, 3, 3, v))
                fail(where, "placement.euler", "expected [pitch, yaw, roll] in degrees, got " + x->dump());
            o.rotation = Quat::euler(v[0], v[1], v[2]);
            o.given |= ObjectDesc::GivenRotation;
        }
        if (auto x = p.find("scale"); x != p.end()) {
            if (!numbers(*x, 3, 3, v)) fail(where, "placement.scale", "expected [x, y, z], got " + x->dump());
            o.scale = {v[0], v[1], v[2]};
            o.given |= ObjectDesc::GivenScale;
        }
    }

    // Looks the type up at once but leaves the field values as JSON, because a reference among
    // them may name an object that comes later in the file. A component's position in this list
    // matters from here on: references and BuiltUnit use it as an index.
    void readComponent(const json& c, int index, const std::string& where, size_t i) {
        const std::string label = fmt::format("components[{}]", i);
        if (!c.is_object()) fail(where, label, "expected an object, got " + jsonTypeName(c));
        checkKeys(c, {"type", "enabled", "fields"}, unit.file, where, label);
        auto t = c.find("type");
        if (t == c.end() || !t->is_string()) fail(where, label, "a component needs a type name");
        const std::string& typeName = t->get_ref<const std::string&>();
        const TypeInfo* type = TypeRegistry::global().find(typeName);
        if (!type) fail(where, label, fmt::format("unknown component type '{}'", typeName));
        // A type without a create function can still be named in a reference or an override, where
        // isA matches the components derived from it.
        if (!type->create) fail(where, label, fmt::format("component type '{}' cannot be created on its own", typeName));
        ComponentDesc d;
        d.type = type;
        if (auto e = c.find("enabled"); e != c.end()) {
            if (!e->is_boolean()) fail(where, typeName + ".enabled", "expected bool, got " + jsonTypeName(*e));
            d.enabled = e->get<bool>();
        }
        if (auto f = c.find("fields"); f != c.end()) {
            if (!f->is_object()) fail(where, typeName + ".fields", "expected an object, got " + jsonTypeName(*f));
            d.rawFields = *f;
        }
        unit.nodes[size_t(index)].components.push_back(std::move(d));
    }
};

}  // namespace

// Checks shape, names and component types only. The templates that instances name are not looked
// up yet, so units can be read in any order. An empty array gives a unit without nodes, which is
// refused once an instance or a reference names it as a template.
Unit readUnit(const json& objects, const std::string& file, const std::string& name, bool isTemplate) {
    Unit unit;
    unit.file = file;
    unit.name = name;
    unit.isTemplate = isTemplate;
    if (!objects.is_array()) throw DataError(file, "", "objects", "expected an array, got " + jsonTypeName(objects));
    TreeReader reader{unit};
    for (size_t i = 0; i < objects.size(); ++i)
        reader.readObject(objects[i], -1, 0, isTemplate ? fmt::format("template '{}'", name) : fmt::format("object {}", i));
    return unit;
}

// ---- instances -----------------------------------------------------------------------------------

namespace {

// Derived types match too, so the name of a base type finds the first component built on it. Data
// order decides between several, and -1 means there is none.
int firstComponentOf(const ObjectDesc& node, const TypeInfo& type) {
    for (size_t i = 0; i < node.components.size(); ++i)
        if (node.components[i].type->isA(type)) return int(i);
    return -1;
}

/// Rebuilds a unit's object list depth first, with each instance's template objects (names, paths,
/// component types; no field values) under the instance, before the entry's own children.
struct InstanceExpander {
    Unit& unit;
    const Scope& scope;
    // The new list. Its indices differ from those in unit.nodes, whose entries emit moves out one
    // at a time.
    std::vector<ObjectDesc> out;
    std::vector<int> roots;

    [[noreturn]] void fail(const std::string& where, const std::string& field, const std::string& msg) const {
        throw DataError(unit.file, where, field, msg);
    }

    // Appends an object under parent, an index in out or -1 for a root. The old children are
    // dropped because they are indices into the old list; each child enters itself again when it
    // is added. The object limit is tested once more here, since a short file can grow far past it
    // by placing a large template many times.
    int add(ObjectDesc d, int parent) {
        if (out.size() >= kMaxSceneObjects)
            fail("", "objects", fmt::format("the scene holds more than {} objects once its instances are expanded", kMaxSceneObjects));
        int index = int(out.size());
        d.parent = parent;
        d.children.clear();
        out.push_back(std::move(d));
        if (parent < 0) roots.push_back(index);
        else out[size_t(parent)].children.push_back(index);
        return index;
    }

    // Moves one old entry and its subtree into out. For example, with a root Lamp at 0, an
    // instance of a template of three objects, and a root Door at 1, Lamp stays at 0, the
    // template's other two objects take 1 and 2, and Door ends up at 3.
    void emit(int old, int parent) {
        ObjectDesc& src = unit.nodes[size_t(old)];
        // Copied before the entry is moved from, because add takes the whole description and
        // clears its children.
        std::vector<int> kids = src.children;
        int index = add(std::move(src), parent);
        // Must come before the entry's own children: expand counts on the template's objects
        // taking the indices straight after the instance.
        if (!out[size_t(index)].instance.empty()) expand(index);
        for (int k : kids) emit(k, index);
    }

    // Leaves the template's field values out, since the engine's copy of the built template brings
    // them along. The fields later read for these components are therefore just the overrides.
    static void copyComponentTypes(const ObjectDesc& from, ObjectDesc& to) {
        for (const ComponentDesc& c : from.components) {
            ComponentDesc d;
            d.type = c.type;
            d.enabled = c.enabled;
            to.components.push_back(std::move(d));
        }
    }

    // Puts the template's objects below the instance at index, then hands each override to the
    // component it names. Templates hold no instances themselves, so one level of expansion is
    // enough.
    void expand(int index) {
        const std::string where = fmt::format("object '{}'", out[size_t(index)].path);
        const std::string name = out[size_t(index)].instance;
        const Unit* t = scope.findTemplate ? scope.findTemplate(name) : nullptr;
        if (!t) fail(where, "instance", fmt::format("no template '{}' in this file or the resources store", name));
        if (t->nodes.empty()) fail(where, "instance", fmt::format("template '{}' is empty", name));

        // The template's objects take the indices index + (their index in the template).
        out[size_t(index)].copyOf = 0;
        copyComponentTypes(t->nodes[0], out[size_t(index)]);
        const std::string& rootPath = t->nodes[0].path;
        for (size_t n = 1; n < t->nodes.size(); ++n) {
            const ObjectDesc& from = t->nodes[n];
            ObjectDesc d;
            d.name = from.name;
            // Swaps the template root's path for the instance's. With the instance at "Hall/Lamp1"
            // and the template object "Lamp/Bulb", dropping the 4 characters of "Lamp" leaves
            // "/Bulb", which gives "Hall/Lamp1/Bulb".
            d.path = out[size_t(index)].path + from.path.substr(rootPath.size());
            d.active = from.active;
            d.tag = from.tag;
            d.layer = from.layer;
            d.position = from.position;
            d.rotation = from.rotation;
            d.scale = from.scale;
            // copyOf tells the building step where an object comes from: above 0 it is a template
            // object below an instance, 0 is the instance itself, and a negative value is an
            // object listed on its own.
            d.copyOf = int(n);
            copyComponentTypes(from, d);
            // Shifts the template's parent index into out: for an instance at 5, a template object
            // whose parent is 2 goes under 7. This needs every template object after the first to
            // have its parent inside the template.
            add(std::move(d), index + from.parent);
        }

        json overrides = std::move(out[size_t(index)].rawOverride);
        out[size_t(index)].rawOverride = json();
        std::vector<std::pair<int, int>> seen;  // (object, component) already overridden
        std::vector<std::string> seenKeys;
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            const std::string& key = it.key();
            const std::string field = "override." + key;
            // The last slash splits the key: "Arm/Hand/Grip" is type Grip on the object Arm/Hand,
            // and plain "Grip" is a component of the instance itself. "/Grip" has a slash but no
            // path, and is refused.
            size_t slash = key.rfind('/');
            std::string path = slash == std::string::npos ? std::string() : key.substr(0, slash);
            std::string typeName = slash == std::string::npos ? key : key.substr(slash + 1);
            if (slash != std::string::npos && path.empty())
                fail(where, field, "expected \"Type\" or \"Child/Path/Type\"");
            const TypeInfo* type = TypeRegistry::global().find(typeName);
            if (!type) fail(where, field, fmt::format("unknown component type '{}'", typeName));
            int node = 0;
            if (!path.empty()) {
                try {
                    // The path is looked up in the template, so the result is a template index;
                    // adding the instance's own index gives the copied object.
                    node = t->find(path, true, where, field);
                } catch (const DataError& e) {
                    fail(where, field, e.message());  // named in this file, not the template's
                }
            }
            // A reference can be held here, because out no longer grows once the template's
            // objects are in.
            ObjectDesc& target = out[size_t(index + node)];
            int c = firstComponentOf(target, *type);
            if (c < 0) fail(where, field, fmt::format("object '{}' has no {}", target.path, type->name));
            // Compares the component reached and not the key, because two keys can lead to one
            // component: the name of a base type and that of the derived type both match it.
            // Without this check the second would replace the values of the first.
            for (size_t i = 0; i < seen.size(); ++i)
                if (seen[i] == std::make_pair(index + node, c))
                    fail(where, field, fmt::format("overrides the same component as '{}'", seenKeys[i]));
            seen.emplace_back(index + node, c);
            seenKeys.push_back(key);
            if (!it.value().is_object())
                fail(where, field, "expected an object of field values, got " + jsonTypeName(it.value()));
            // From here readFields treats an override like the fields of an ordinary component,
            // with the same type and range checks.
            target.components[size_t(c)].rawFields = it.value();
        }
    }
};

}  // namespace

// Must run before readFields, because the references made there store node indices and expansion
// renumbers the nodes. It needs scope to find each named template already read. A unit without
// instances is left untouched. When expansion throws, entries already moved out are gone from
// unit, so that unit cannot be used further.
void expandInstances(Unit& unit, const Scope& scope) {
    bool any = false;
    for (const ObjectDesc& o : unit.nodes) any = any || !o.instance.empty();
    if (!any) return;
    InstanceExpander x{unit, scope, {}, {}};
    x.out.reserve(unit.nodes.size());
    std::vector<int> oldRoots = unit.roots;
    for (int r : oldRoots) x.emit(r, -1);
    unit.nodes = std::move(x.out);
    unit.roots = std::move(x.roots);
}

// ---- second pass: field values -------------------------------------------------------------------

namespace {

// Turns the JSON values of one object's fields into DataValues. byKind follows the kind a field
// declares, generic goes by the shape of the JSON, and the two call each other for nested values.
// Nothing here changes the unit, so the node indices stored in references stay right.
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

    // Whole numbers are accepted too, so 3 is read as 3.0.
    float number(const json& j, const std::string& label) const {
        if (!j.is_number()) fail(label, "expected a number, got " + jsonTypeName(j));
        double d = j.get<double>();
        if (!finiteFloat(d)) fail(label, "number out of range: " + j.dump());
        return float(d);
    }

    // The unsigned case comes first because is_number_integer is true for it as well. Each case
    // compares in its own type before narrowing, so 2147483648 is refused instead of wrapping. A
    // number written as 2.0 is a float in JSON and is refused even though it is whole.
    int integer(const json& j, const std::string& label) const {
        if (j.is_number_unsigned()) {
            if (j.get<uint64_t>() > uint64_t(INT_MAX)) fail(label, "integer out of range: " + j.dump());
            return int(j.get<uint64_t>());
        }
        if (j.is_number_integer()) {
            int64_t v = j.get<int64_t>();
            if (v < INT_MIN || v > INT_MAX) fail(label, "integer out of range: " + j.dump());
            return int(v);
        }
        fail(label, "expected int, got " + jsonTypeName(j) + (j.is_number_float() ? " " + j.dump() : ""));
    }

    // Takes three or four numbers, or a hex string. Numbers in an array are not limited to 0 to 1;
    // a hex string always lands in that range.
    Color colour(const json& j, const std::string& label) const {
        float v[4]{1, 1, 1, 1};
        if (j.is_string()) {
            const std::string& s = j.get_ref<const std::string&>();
            if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
                bool ok = true;
                // Each step reads the two digits after position i and fills v[i / 2]. "#ff8000"
                // gives 255/255 = 1 at i = 0, 128/255 = about 0.502 at i = 2 and 0 at i = 4, and
                // alpha stays 1. The longer form takes one more step, at i = 6, for alpha.
                for (size_t i = 0; i + 1 < s.size(); i += 2) {
                    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
                    ok = ok && hi >= 0 && lo >= 0;
                    if (ok) v[i / 2] = float(hi * 16 + lo) / 255.f;
                }
                if (ok) return {v[0], v[1], v[2], v[3]};
            }
            fail(label, fmt::format("expected a colour as [r, g, b(, a)] or \"#rrggbb(aa)\", got \"{}\"", s));
        }
        if (!numbers(j, 3, 4, v)) fail(label, "expected a colour as [r, g, b(, a)] or \"#rrggbb(aa)\", got " + j.dump());
        return {v[0], v[1], v[2], v[3]};
    }
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // The euler form must be an object with that single key. generic relies on this and passes
    // such an object in whole.
    Quat rotation(const json& j, const std::string& label) const {
        float v[4]{};
        if (j.is_object() && j.size() == 1 && j.contains("euler")) {
            if (!numbers(j["euler"], 3, 3, v)) fail(label, "expected {\"euler\": [pitch, yaw, roll]}, got " + j.dump());
            return Quat::euler(v[0], v[1], v[2]);
        }
        if (!numbers(j, 4, 4, v)) fail(label, "expected a rotation [x, y, z, w] or {\"euler\": [p, y, r]}, got " + j.dump());
        Quat q{v[0], v[1], v[2], v[3]};
        if (dot(q, q) < 1e-12f) fail(label, "a rotation cannot be all zeros");
        return q.normalized();
    }

    // Accepts a bare name or an object with the one key "clip" or "sprite". Null is a valid value
    // and leaves the asset name empty, which resolveValue turns into a null pointer.
    DataValue asset(const json& j, bool clip, const std::string& label) const {
        const char* what = clip ? "audio clip" : "sprite";
        const json* name = &j;
        if (j.is_object() && j.size() == 1 && j.contains(clip ? "clip" : "sprite")) name = &j[clip ? "clip" : "sprite"];
        if (name->is_null()) {
            DataValue d;
            d.kind = clip ? DataValue::Kind::Clip : DataValue::Kind::Sprite;
            return d;
        }
        if (!name->is_string()) fail(label, fmt::format("expected the name of an {}, got {}", what, jsonTypeName(j)));
        const std::string& n = name->get_ref<const std::string&>();
        const auto* known = clip ? scope.clips : scope.sprites;
        // Names are checked while reading, so a misspelt asset stops the load. A scope without a
        // list of assets refuses every name.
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
        // The index in ref belongs to this unit, or to the template once one is named, and
        // templateName records which of the two.
        const Unit* target = &unit;
        RefDesc ref;
        std::string path;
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
            // Template paths start below the root and own paths start at it. {"template": "Lamp"}
            // means the template's root and "Bulb" its child, while the same child is "Lamp/Bulb"
            // in an object path inside that template.
            ref.node = target->find(path, true, where, label);
        } else {
            if (!j.contains("object")) fail(label, "a reference names an object or a template");
            ref.node = unit.find(path, false, where, label);
        }
        const ObjectDesc& node = target->nodes[size_t(ref.node)];
        // The uneven quotes are closed by the messages below, which put '{}' around this text:
        // object 'Lamp/Bulb' in template 'Lamp' has no ...
        std::string shown = ref.templateName.empty() ? node.path : fmt::format("{}' in template '{}", node.path, ref.templateName);
        if (auto c = j.find("component"); c != j.end()) {
            if (!component) fail(label, "expected an object reference, got a component reference");
            if (!c->is_string()) fail(label + ".component", "expected a component type name, got " + jsonTypeName(*c));
            const TypeInfo* named = TypeRegistry::global().find(c->get_ref<const std::string&>());
            if (!named) fail(label + ".component", fmt::format("unknown component type '{}'", c->get<std::string>()));
            ref.component = firstOf(node, *named);
            if (ref.component < 0) fail(label, fmt::format("object '{}' has no {}", shown, named->name));
            // The test uses the component found and not the type named, so naming a base type is
            // fine as long as the component behind it is of the wanted type.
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
        // A null reference is held as a literal and passes, which leaves the field empty.
        if (v.kind == DataValue::Kind::Ref && v.ref.templateName.empty())
            fail(label, fmt::format("{} makes copies of it: name a template ({{\"template\": \"Name\"}}), not the "
                                    "object '{}'",
                                    what, unit.nodes[size_t(v.ref.node)].path));
    }

    /// Refuses numbers outside the field's range (each element of an array of numbers).
    void inRange(const DataValue& v, const FieldInfo& info, const std::string& label) const {
        // Arrays and vectors are taken apart down to single numbers, each checked against the same
        // limits. The label gains an index for array elements, but a vector keeps one label for
        // all its components. Values that are not numbers have no range and pass.
        if (v.kind == DataValue::Kind::Array) {
            for (size_t i = 0; i < v.items.size(); ++i) inRange(v.items[i], info, fmt::format("{}[{}]", label, i));
            return;
        }
        if (auto p = v.literal.as<Vec3>()) {  // sizes: every component
            for (float c : {p->x, p->y, p->z}) inRange(literal(Value(c)), info, label);
            return;
        }
        if (auto p = v.literal.as<Vec2>()) {
            for (float c : {p->x, p->y}) inRange(literal(Value(c)), info, label);
            return;
        }
        double x = 0;
        if (auto i = v.literal.as<int>()) x = *i;
        else if (auto f = v.literal.as<float>()) x = *f;
        else return;
        // With a minimum of 0, x = 0 passes unless minExcluded is set. The maximum itself is
        // always allowed.
        const bool low = info.min && (x < *info.min || (info.minExcluded && x == *info.min));
        if (low || (info.max && x > *info.max)) {
            const std::string from = info.min ? fmt::format("{} {}", info.minExcluded ? "above" : "from", *info.min) : "";
            // Yields "from 0 to 10" or "above 0 up to 10" with both limits, "0 or more" or "above
            // 0" with a minimum alone, and "10 or less" with a maximum alone. One limit must exist
            // here, or the test above would not have failed.
            std::string allowed = info.min && info.max ? fmt::format("{} {} {}", from, info.minExcluded ? "up to" : "to", *info.max)
                                  : info.min           ? (info.minExcluded ? from : fmt::format("{} or more", *info.min))
                                                       : fmt::format("{} or less", *info.max);
            const std::string shownValue = v.literal.as<int>() ? fmt::format("{}", *v.literal.as<int>())
                                                               : fmt::format("{}", *v.literal.as<float>());
            fail(label, fmt::format("{} is out of range (allowed: {})", shownValue, allowed));
        }
    }

    // The result is a position in node.components, the same position buildObjects gives the
    // component in BuiltUnit.
    static int firstOf(const ObjectDesc& node, const TypeInfo& type) {
        for (size_t i = 0; i < node.components.size(); ++i)
            if (node.components[i].type->isA(type)) return int(i);
        return -1;
    }

    static bool isReference(const json& j) {
        return j.is_object() && (j.contains("object") || j.contains("template"));
    }
    static bool isBinding(const json& j) { return j.is_object() && j.contains("method"); }

    // Reads j as the declared kind, so short forms are enough: [1, 2, 3] is a Vec3 here, while
    // generic would make an array of three ints. element matters for arrays alone, and type is the
    // component type wanted, if there is one.
    DataValue byKind(const json& j, ValueKind kind, ValueKind element, const TypeInfo* type, const std::string& label,
                     int depth) const {
        switch (kind) {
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
                // Null becomes an empty Ref of the field's own kind rather than an empty Value,
                // the same thing resolveValue gives when a target is missing.
                if (j.is_null()) return literal(Value(Ref<SceneObject>()));
                return reference(j, false, nullptr, label);
            case ValueKind::Component:
                if (j.is_null()) return literal(Value(Ref<Behaviour>()));
                return reference(j, true, type, label);
            case ValueKind::Clip: return asset(j, true, label);
            case ValueKind::Sprite: return asset(j, false, label);
            case ValueKind::Array: {
                // A binding is written as a JSON object but travels as an array, so it is accepted
                // where an array is declared.
                if (isBinding(j)) return binding(j, label, depth + 1);
                if (!j.is_array()) fail(label, "expected an array, got " + jsonTypeName(j));
                if (depth >= kMaxJsonDepth) fail(label, "values nest too deeply");
                DataValue d;
                d.kind = DataValue::Kind::Array;
                for (size_t i = 0; i < j.size(); ++i) {
                    std::string at = fmt::format("{}[{}]", label, i);
                    // Arrays inside an array have no declared element kind to follow, so their
                    // contents have to say what they are. Other elements keep the declared kind
                    // and component type, and are checked one by one.
                    if (element == ValueKind::Array || element == ValueKind::None)
                        d.items.push_back(generic(j[i], at, depth + 1));
                    else d.items.push_back(byKind(j[i], element, ValueKind::None, type, at, depth + 1));
                }
                return d;
            }
        }
        fail(label, "unsupported field kind");
    }

    /// A value that says what it is: null, bool, int, number, string, array, a reference, an asset,
    /// {"vec2": [..]}, {"vec3": [..]}, {"rotation": [..]}, {"euler": [..]}, {"colour": ..}, a binding.
    DataValue generic(const json& j, const std::string& label, int depth) const {
        if (depth >= kMaxJsonDepth) fail(label, "values nest too deeply");
        switch (j.type()) {
            case json::value_t::null: return literal(Value());
            case json::value_t::boolean: return literal(Value(j.get<bool>()));
            case json::value_t::number_integer:
            // The spelling decides the type: 3 becomes an int and 3.0 a float.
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
        // Tested before the reference check: an object with a "method" key counts as a binding,
        // and any key foreign to bindings is then refused.
        if (isBinding(j)) return binding(j, label, depth + 1);
        if (isReference(j)) return reference(j, j.contains("component"), nullptr, label);
        if (j.size() == 1) {
            const std::string& key = j.begin().key();
            const json& v = j.begin().value();
            if (key == "vec2") return byKind(v, ValueKind::Vec2, ValueKind::None, nullptr, label, depth);
            if (key == "vec3") return byKind(v, ValueKind::Vec3, ValueKind::None, nullptr, label, depth);
            if (key == "rotation") return byKind(v, ValueKind::Quat, ValueKind::None, nullptr, label, depth);
            // Passes j and not v, because rotation expects the {"euler": ...} wrapper. The asset
            // cases below also pass the whole object, and asset unwraps it.
            if (key == "euler") return byKind(j, ValueKind::Quat, ValueKind::None, nullptr, label, depth);
            if (key == "colour" || key == "color") return byKind(v, ValueKind::Color, ValueKind::None, nullptr, label, depth);
            if (key == "clip") return asset(j, true, label);
            if (key == "sprite") return asset(j, false, label);
        }
        fail(label, "cannot tell what this value is: " + j.dump());
    }

    /// {"target": <reference>, "method": "Name", "argument": <value>}: the array
    /// [target component, method, argument, target object] that click bindings travel as.
    DataValue binding(const json& j, const std::string& label, int depth) const {
        // There are two layouts, depending on the target. A component target gives [component,
        // method, argument, null]. An object target gives [null, "SetActive", bool, object], so
        // {"target": {"object": "UI/Panel"}, "method": "SetActive", "argument": false} becomes
        // [null, "SetActive", false, UI/Panel]. The method is checked against the target's type
        // here, so a wrong name stops the load and not the click.
        checkKeys(j, {"target", "method", "argument"}, unit.file, where, label);
        // Used without a test for end(), because isBinding has already found the key.
        auto m = j.find("method");
        if (!m->is_string() || m->get_ref<const std::string&>().empty())
            fail(label + ".method", "expected a method name, got " + jsonTypeName(*m));
        const std::string& method = m->get_ref<const std::string&>();
        auto t = j.find("target");
        if (t == j.end()) fail(label, "a binding needs a target");
        const json* arg = j.contains("argument") ? &j["argument"] : nullptr;
        DataValue d;
        d.kind = DataValue::Kind::Array;
        d.binding = true;
        if (t->is_object() && t->contains("component")) {
            DataValue target = reference(*t, true, nullptr, label + ".target");
            // No null test is needed: reference has just found this template and would have thrown
            // otherwise. It has also set ref.component, since the target has a "component" key.
            const Unit* u = target.ref.templateName.empty() ? &unit : scope.findTemplate(target.ref.templateName);
            const TypeInfo* type = u->nodes[size_t(target.ref.node)].components[size_t(target.ref.component)].type;
            const MethodInfo* info = type->method(method);
            if (!info) fail(label + ".method", fmt::format("{} has no bindable method '{}'", type->name, method));
            DataValue argument;
            if (info->arg == ValueKind::None) {
                // An explicit null counts as no argument.
                if (arg && !arg->is_null())
                    fail(label + ".argument", fmt::format("{}.{} takes no argument", type->name, method));
            } else {
                if (!arg)
                    fail(label + ".argument", fmt::format("{}.{} takes {}; give an argument", type->name, method,
                                                          kindName(info->arg)));
                argument = byKind(*arg, info->arg, ValueKind::None, info->argComponentType(), label + ".argument", depth + 1);
                if (info->templateOnly) templateOnly(argument, fmt::format("{}.{}", type->name, method), label + ".argument");
            }
            d.items.push_back(std::move(target));
            d.items.push_back(literal(Value(method)));
            d.items.push_back(std::move(argument));
            d.items.push_back(literal(Value()));
            return d;
        }
        DataValue target = reference(*t, false, nullptr, label + ".target");
        if (method != "SetActive")
            fail(label + ".method",
                 fmt::format("a binding to an object can only run SetActive; name a component to run '{}'", method));
        if (!arg || !arg->is_boolean()) fail(label + ".argument", "SetActive takes bool");
        d.items.push_back(literal(Value()));
        d.items.push_back(literal(Value(method)));
        d.items.push_back(literal(Value(arg->get<bool>())));
        d.items.push_back(std::move(target));
        return d;
    }
};

}  // namespace

// Expects instances to be expanded, so that paths reach into them and the stored indices stay
// right. Each value passes the checks for field name, read-only state, kind, template use and
// range in turn, and the first failure throws.
void readFields(Unit& unit, const Scope& scope) {
    for (size_t n = 0; n < unit.nodes.size(); ++n) {
        ValueReader reader{unit, scope, unit.where(int(n))};
        for (auto& comp : unit.nodes[n].components) {
            if (!comp.rawFields.is_object()) continue;
            for (auto it = comp.rawFields.begin(); it != comp.rawFields.end(); ++it) {
                std::string label = comp.type->name + "." + it.key();
                const FieldInfo* info = comp.type->field(it.key());
                if (!info) reader.fail(label, fmt::format("{} has no field '{}'", comp.type->name, it.key()));
                if (info->readOnly)
                    reader.fail(label, fmt::format("{} is state {} keeps for itself; it is read-only", it.key(), comp.type->name));
                FieldDesc f;
                f.info = info;
                f.label = label;
                f.value = reader.byKind(it.value(), info->kind, info->elementKind, info->componentType(), label, 0);
                if (info->templateOnly) reader.templateOnly(f.value, comp.type->name, label);
                if (info->min || info->max) reader.inRange(f.value, *info, label);
                comp.fields.push_back(std::move(f));
            }
            // Frees the JSON and marks the component as read, so another call skips it and adds no
            // field twice.
            comp.rawFields = json();
        }
    }
}

// ---- building ------------------------------------------------------------------------------------

Value resolveValue(Engine& engine, const DataValue& v, const BuiltUnit& own, const BuiltLookup& templates) {
    // Turns a read value into the one a field setter takes, swapping indices for the built
    // objects. A reference whose unit or slot is missing gives an empty Ref instead of an error.
    switch (v.kind) {
        case DataValue::Kind::Literal: return v.literal;
        case DataValue::Kind::Clip: return Value(v.asset.empty() ? nullptr : engine.clip(v.asset));
        case DataValue::Kind::Sprite: return Value(v.asset.empty() ? nullptr : engine.sprite(v.asset));
        case DataValue::Kind::Array: {
            ValueArray a;
            a.reserve(v.items.size());
            for (const auto& i : v.items) a.push_back(resolveValue(engine, i, own, templates));
            return Value(std::move(a));
        }
        case DataValue::Kind::Ref: {
            // templates may be empty, as it is when setPlainFields calls this; references to other
            // units then come out empty.
            const BuiltUnit* unit = v.ref.templateName.empty() ? &own : (templates ? templates(v.ref.templateName) : nullptr);
            size_t n = size_t(v.ref.node);
            // A negative component index means the reference is to the object itself.
            if (v.ref.component < 0) {
                if (!unit || n >= unit->objects.size()) return Value(Ref<SceneObject>());
                return Value(unit->objects[n]);
            }
            if (!unit || n >= unit->components.size() || size_t(v.ref.component) >= unit->components[n].size())
                return Value(Ref<Behaviour>());
            return Value(unit->components[n][size_t(v.ref.component)]);
        }
    }
    return Value();
}

namespace {

/// Sets the fields of `d`'s components that hold no reference (`b` null: nothing to set).
void setPlainFields(Engine& engine, const Unit& unit, int node, const ComponentDesc& c, Behaviour* b,
                    const BuiltUnit& built, const SetFailure& failure) {
    if (!b) return;
    for (const FieldDesc& f : c.fields) {
        // The target may not be built yet, since it can come later in the unit or sit in a
        // template.
        if (f.value.holdsRefs()) continue;
        std::string why;
        if (!f.info->set(*b, resolveValue(engine, f.value, built, nullptr), why) && failure) failure(unit, node, f.label, why);
    }
}

/// Gives the instance rooted at `index` the engine's copy of its built template, and the copy's
/// objects and components the indices of the template's objects under it.
SceneObject* buildInstance(Engine& engine, const Unit& unit, int index, bool asTemplates, BuiltUnit& built,
                           const BuiltLookup& templates, const SetFailure& failure) {
    const ObjectDesc& d = unit.nodes[size_t(index)];
    // The parent is already built, because its index is lower and buildObjects goes upwards.
    Placement* parent = d.parent < 0 ? nullptr : &built.objects[size_t(d.parent)]->node();
    const BuiltUnit* source = templates ? templates(d.instance) : nullptr;
    const SceneObject* original = source && !source->objects.empty() ? source->objects.front().get() : nullptr;
    if (!original) {
        if (failure) failure(unit, index, "instance", fmt::format("template '{}' is not built", d.instance));
        // An empty object takes the instance's place, so that children listed under it still have
        // a parent. It gets no components, the template's other objects stay null in built, and
        // the overrides then find nothing to set.
        SceneObject* o = parent ? &engine.create(d.name, parent) : asTemplates ? &engine.createTemplate(d.name) : &engine.create(d.name);
        built.objects[size_t(index)] = o;
        return o;
    }
    SceneObject* copy = nullptr;
    if (!parent && asTemplates) {
        // A stored copy: made under a stored holder (a copy under a template is a template), then
        // lifted out of it, so that no lifecycle step runs.
        SceneObject& holder = engine.createTemplate(d.name);
        copy = &engine.instantiate(*original, &holder.node());
        copy->node().setParent(nullptr, false);
        engine.destroyImmediate(holder);
    } else {
        copy = &engine.instantiate(*original, parent);
    }
    copy->setName(d.name);
    // Only what the entry wrote replaces the template's values; an instance that gives just a
    // position keeps the template's rotation and scale.
    if (d.given & ObjectDesc::GivenActive) copy->setActive(d.active);
    if (d.given & ObjectDesc::GivenTag) copy->setTag(d.tag);
    if (d.given & ObjectDesc::GivenLayer) copy->setLayer(d.layer);
    if (d.given & ObjectDesc::GivenPosition) copy->node().setLocalPosition(d.position);
    if (d.given & ObjectDesc::GivenRotation) copy->node().setLocalRotation(d.rotation);
    if (d.given & ObjectDesc::GivenScale) copy->node().setLocalScale(d.scale);

    // The copy has the template's shape: walk both together.
    std::vector<std::pair<int, SceneObject*>> stack{{index, copy}};
    while (!stack.empty()) {
        auto [n, o] = stack.back();
        stack.pop_back();
        const ObjectDesc& node = unit.nodes[size_t(n)];
        built.objects[size_t(n)] = o;
        const auto& behaviours = o->behaviours();
        for (size_t c = 0; c < node.components.size(); ++c) {
            Behaviour* b = c < behaviours.size() ? behaviours[c].get() : nullptr;
            // The exact type is compared, not isA, since indices made from the unit must point at
            // the same components in the copy.
            if (b && &b->typeInfo() != node.components[c].type) b = nullptr;
            if (!b && failure)
                failure(unit, n, node.components[c].type->name,
                        fmt::format("the copy of template '{}' does not have this component", d.instance));
            // A missing component is stored as null rather than left out, or the components after
            // it would slip to lower indices and references would reach the wrong one.
            built.components[size_t(n)].emplace_back(b);
        }
        std::vector<int> kids;
        for (int k : node.children)
            if (unit.nodes[size_t(k)].copyOf > 0) kids.push_back(k);  // not a nested instance (0) or an entry child (-1)
        // The counts can be compared here because children listed under the instance are created
        // later, so the copy holds just the template's objects.
        const auto& placed = o->node().children();
        if (placed.size() != kids.size() && failure)
            failure(unit, n, "children", fmt::format("the copy of template '{}' does not have the template's objects", d.instance));
        // Pushes from the back so that the first child is popped first. When the counts differ,
        // the shorter one limits the pairing and the remaining slots stay null.
        for (size_t k = std::min(kids.size(), placed.size()); k-- > 0;) stack.emplace_back(kids[k], &placed[k]->object());
    }
    return copy;
}

}  // namespace

// Creates the objects in one pass over the list, which works because parents come before their
// children. Fields with references are left for setReferenceFields, and lifted templates must be
// built before an instance of them is.
BuiltUnit buildObjects(Engine& engine, const Unit& unit, bool asTemplates, const SetFailure& failure,
                       const BuiltLookup& templates) {
    BuiltUnit built;
    // Sized up front, so an index in unit.nodes is valid in both lists even where an object could
    // not be made.
    built.objects.resize(unit.nodes.size());
    built.components.resize(unit.nodes.size());
    for (size_t i = 0; i < unit.nodes.size(); ++i) {
        const ObjectDesc& d = unit.nodes[i];
        if (!d.instance.empty()) buildInstance(engine, unit, int(i), asTemplates, built, templates, failure);
        // The instance has copyOf 0 and comes here straight after buildInstance. Its template
        // objects follow at higher indices, when their slots are already filled.
        if (d.copyOf >= 0) {
            // Made with its instance; the overrides go on top of the template's values.
            for (size_t c = 0; c < d.components.size(); ++c)
                setPlainFields(engine, unit, int(i), d.components[c],
                               c < built.components[i].size() ? built.components[i][c].get() : nullptr, built, failure);
            continue;
        }
        SceneObject* o = nullptr;
        if (d.parent < 0) o = (asTemplates || unit.isTemplate) ? &engine.createTemplate(d.name) : &engine.create(d.name);
        else o = &engine.create(d.name, &built.objects[size_t(d.parent)]->node());
        if (!d.active) o->setActive(false);
        o->setTag(d.tag);
        o->setLayer(d.layer);
        o->node().setLocalPosition(d.position);
        o->node().setLocalRotation(d.rotation);
        o->node().setLocalScale(d.scale);
        built.objects[i] = o;
        for (const ComponentDesc& c : d.components) {
            Behaviour* b = o->add(*c.type);
            // Stored even when null, so that component indices match the description.
            built.components[i].emplace_back(b);
            if (!b) continue;
            if (!c.enabled) b->setEnabled(false);
            setPlainFields(engine, unit, int(i), c, b, built, failure);
        }
    }
    return built;
}

// Run this after buildObjects for this unit and for the templates it refers to; a target not built
// by then is set as an empty reference. Components missing from built are skipped, and a setter's
// refusal goes to failure, if given, without stopping the rest.
void setReferenceFields(Engine& engine, const Unit& unit, const BuiltUnit& built, const BuiltLookup& templates,
                        const SetFailure& failure) {
    for (size_t i = 0; i < unit.nodes.size(); ++i) {
        const ObjectDesc& d = unit.nodes[i];
        for (size_t c = 0; c < d.components.size(); ++c) {
            Behaviour* b = c < built.components[i].size() ? built.components[i][c].get() : nullptr;
            if (!b) continue;
            for (const FieldDesc& f : d.components[c].fields) {
                if (!f.value.holdsRefs()) continue;
                std::string why;
                if (!f.info->set(*b, resolveValue(engine, f.value, built, templates), why) && failure)
                    failure(unit, int(i), f.label, why);
            }
        }
    }
}

}  // namespace vm::data
