// Scene data, first pass: a file's object trees read into a unit (names, tags, layers, placements,
// components and their raw fields), and paths within a unit resolved to objects.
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

// Arrays are searched to any depth: [1, [reference]] counts as holding references, and the outer
// array is then set as a whole in the second pass.
bool DataValue::holdsRefs() const {
    if (kind == Kind::Ref) return true;
    if (kind == Kind::Array)
        for (const auto& i : items)
            if (i.holdsRefs()) return true;
    return false;
}

std::string Unit::where(int node) const {
    const char* what = isTemplate ? "template" : "object";
    // With an index outside the unit, a message can still name the template; for a scene there is
    // nothing to name and the text is empty.
    if (node < 0 || size_t(node) >= nodes.size()) return isTemplate ? fmt::format("template '{}'", name) : "";
    return fmt::format("{} '{}'", what, nodes[size_t(node)].path);
}

// Goes down one name at a time, matching each part against the candidates of that level. In a
// scene "A/B" starts at the roots, finds A and then B among A's children. In a template the root
// is implied and not written: "B" is a child of the root, and an empty path is the root itself.
int Unit::find(std::string_view path, bool relativeToRoot, const std::string& where, const std::string& field) const {
    // It throws and so never returns, whatever its declared type says. The code after each call
    // relies on that, for example roots.front() after the check for an empty template.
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
        // Without a further slash the count is npos, and substr takes the whole rest as the last
        // name.
        std::string_view part = rest.substr(0, slash);
        // Catches "/A" and "A//B", and also "A/": once A is found the rest is empty and the next
        // round stops here.
        if (part.empty()) fail(fmt::format("object path '{}' has an empty name in it", path));
        // Keeps the part of the path walked so far, so the message names the step that failed. For
        // "A/B/C" without a B it says "A/B".
        if (!walked.empty()) walked += '/';
        walked += part;
        // All candidates are counted instead of stopping at the first match, because a second one
        // makes the path ambiguous. Siblings may share a name as long as no path has to go through
        // it.
        int found = -1, count = 0;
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

namespace scene_detail {

// The value must already be known to be an object, since key() is not available on other JSON
// values. The first unknown key throws.
void checkKeys(const json& j, std::initializer_list<std::string_view> allowed, const std::string& file,
               const std::string& where, const std::string& field) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (auto a : allowed) ok = ok || it.key() == a;
        if (!ok) {
            std::string list;
            for (auto a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            // A nested key is shown with its parent: an unknown "pos" in the field "placement" is
            // reported as "placement.pos", while at the top of an object it is just "pos".
            throw DataError(file, where, field.empty() ? it.key() : field + "." + it.key(),
                            fmt::format("unknown key (expected one of: {})", list));
        }
    }
}

// A finite double can still be too large for a float: 1e39 passes isfinite but is above FLT_MAX,
// about 3.4e38, and must not be converted.
bool finiteFloat(double d) { return std::isfinite(d) && std::fabs(d) <= double(FLT_MAX); }

/// Reads an array of exactly `n` numbers (or 3..4 for colours) into `out`.
bool numbers(const json& j, size_t minN, size_t maxN, float* out) {
    // The caller's buffer needs room for maxN floats. Entries past the array's own length are left
    // alone, which lets a caller preset them, and after a failure the buffer may be partly
    // written.
    if (!j.is_array() || j.size() < minN || j.size() > maxN) return false;
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) return false;
        double d = j[i].get<double>();
        if (!finiteFloat(d)) return false;
        out[i] = float(d);
    }
    return true;
}

}  // namespace scene_detail

namespace {

// Appends each object to the unit before reading its children, which gives the depth-first order,
// with every parent's index below its children's, that building relies on. Errors are thrown as
// DataError at the first problem, so a unit is either read completely or not returned.
struct TreeReader {
    Unit& unit;

    [[noreturn]] void fail(const std::string& where, const std::string& field, const std::string& msg) const {
        throw DataError(unit.file, where, field, msg);
    }

    void readObject(const json& j, int parent, int depth, const std::string& context) {
        // Checked first so that the recursion is bounded. Roots come in at depth 0, so depth 48
        // still passes and 49 is refused.
        if (depth > kMaxTreeDepth) fail(context, "children", fmt::format("objects nest deeper than {} levels", kMaxTreeDepth));
        if (!j.is_object()) fail(context, "", "expected an object description, got " + jsonTypeName(j));
        // An instance takes its template's name unless it gives its own.
        auto inst = j.find("instance");
        if (inst != j.end()) {
            // Because of this rule a template never has to be expanded itself before an instance
            // can be made from it.
            if (unit.isTemplate)
                fail(context, "instance", "a template cannot hold instances; place them among a scene's objects");
            if (!inst->is_string() || inst->get_ref<const std::string&>().empty())
                fail(context, "instance", "expected a template name, got " + jsonTypeName(*inst));
        }
        auto name = j.find("name");
        // The instance value was just checked to be a non-empty string, so it can stand in for the
        // name as it is.
        if (name == j.end() && inst != j.end()) name = inst;
        if (name == j.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
            fail(context, "name", "every object needs a non-empty name");
        const std::string& n = name->get_ref<const std::string&>();
        // Unit::find splits paths at '/', so an object with a slash in its name could not be
        // reached.
        if (n.find('/') != std::string::npos) fail(context, "name", fmt::format("'{}': names may not hold '/'", n));

        // Tested before adding, so exactly kMaxSceneObjects objects are accepted. The limit also
        // keeps every index well within an int.
        if (unit.nodes.size() >= kMaxSceneObjects)
            fail(context, "", fmt::format("the file holds more than {} objects", kMaxSceneObjects));
        int index = int(unit.nodes.size());
        unit.nodes.emplace_back();
        {
            ObjectDesc& o = unit.nodes.back();
            o.name = n;
            o.parent = parent;
            // The parent was read before this object, so its path is complete and only the own
            // name has to be added.
            o.path = parent < 0 ? n : unit.nodes[size_t(parent)].path + "/" + n;
        }
        if (parent < 0) unit.roots.push_back(index);
        else unit.nodes[size_t(parent)].children.push_back(index);
        const std::string where = unit.where(index);
        // The key list below allows "override" for every object, so its use without "instance" has
        // to be refused separately.
        if (inst == j.end() && j.contains("override"))
            fail(where, "override", "only an instance (\"instance\": a template's name) takes overrides");
        checkKeys(j, {"name", "instance", "override", "active", "tag", "layer", "placement", "components", "children"},
                  unit.file, where, "");

        // Looks the object up again on each use. Reading a child appends to unit.nodes, which may
        // move all its elements, so a reference kept across that call could dangle; the index
        // stays good.
        auto node = [&]() -> ObjectDesc& { return unit.nodes[size_t(index)]; };
        if (inst != j.end()) {
            node().instance = inst->get<std::string>();
            if (j.contains("components"))
                fail(where, "components",
                     fmt::format("an instance has the components of template '{}'; change their fields with \"override\"",
                                 node().instance));
            if (auto o = j.find("override"); o != j.end()) {
                if (!o->is_object()) fail(where, "override", "expected an object, got " + jsonTypeName(*o));
                // Kept as raw JSON, because the template's components, and with them the meaning
                // of the overrides, are not known until the instance is expanded.
                node().rawOverride = *o;
            }
        }
        if (auto a = j.find("active"); a != j.end()) {
            if (!a->is_boolean()) fail(where, "active", "expected bool, got " + jsonTypeName(*a));
            node().active = a->get<bool>();
            // The bit records that the file gave the value, even when it equals the default. An
            // instance with "active": true can thus switch on a copy of an inactive template.
            node().given |= ObjectDesc::GivenActive;
        }
        if (auto t = j.find("tag"); t != j.end()) {
            if (!t->is_string() || t->get_ref<const std::string&>().empty())
                fail(where, "tag", "expected a non-empty string, got " + jsonTypeName(*t));
            node().tag = t->get<std::string>();
            node().given |= ObjectDesc::GivenTag;
        }
        if (auto l = j.find("layer"); l != j.end()) {
            // is_number_integer also holds for unsigned numbers. One above the int64 range would
            // change its value in get<int64_t>, so the unsigned form is compared too. A number
            // written as 3.0 is a float and is refused.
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
        // Holding a reference is fine here, because nothing in this method adds to unit.nodes.
        ObjectDesc& o = unit.nodes[size_t(index)];
        float v[4]{};
        if (auto x = p.find("position"); x != p.end()) {
            if (!numbers(*x, 3, 3, v)) fail(where, "placement.position", "expected [x, y, z], got " + x->dump());
            o.position = {v[0], v[1], v[2]};
            o.given |= ObjectDesc::GivenPosition;
        }
        // Both keys write the same field, so with both present the one read last would silently
        // win.
        if (p.contains("rotation") && p.contains("euler"))
            fail(where, "placement", "give either rotation or euler, not both");
        if (auto x = p.find("rotation"); x != p.end()) {
            if (!numbers(*x, 4, 4, v)) fail(where, "placement.rotation", "expected [x, y, z, w], got " + x->dump());
            Quat q{v[0], v[1], v[2], v[3]};
            // The dot product is the squared length, so this refuses lengths below about 1e-6,
            // which give no usable direction to normalise. [0, 0, 0, 2] has 4 here and becomes [0,
            // 0, 0, 1].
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

    void readComponent(const json& c, int index, const std::string& where, size_t i) {
        const std::string label = fmt::format("components[{}]", i);
        if (!c.is_object()) fail(where, label, "expected an object, got " + jsonTypeName(c));
        checkKeys(c, {"type", "enabled", "fields"}, unit.file, where, label);
        auto t = c.find("type");
        if (t == c.end() || !t->is_string()) fail(where, label, "a component needs a type name");
        const std::string& typeName = t->get_ref<const std::string&>();
        const TypeInfo* type = TypeRegistry::global().find(typeName);
        if (!type) fail(where, label, fmt::format("unknown component type '{}'", typeName));
        // A type can be registered without a create function. Refusing it here gives an error that
        // names the file and object, long before buildObjects would try to add it.
        if (!type->create) fail(where, label, fmt::format("component type '{}' cannot be created on its own", typeName));
        ComponentDesc d;
        d.type = type;
        if (auto e = c.find("enabled"); e != c.end()) {
            if (!e->is_boolean()) fail(where, typeName + ".enabled", "expected bool, got " + jsonTypeName(*e));
            d.enabled = e->get<bool>();
        }
        if (auto f = c.find("fields"); f != c.end()) {
            if (!f->is_object()) fail(where, typeName + ".fields", "expected an object, got " + jsonTypeName(*f));
            // Not converted yet, because a field may refer to an object further down the file or
            // to another template. readFields does it once all units are read.
            d.rawFields = *f;
        }
        unit.nodes[size_t(index)].components.push_back(std::move(d));
    }
};

}  // namespace

Unit readUnit(const json& objects, const std::string& file, const std::string& name, bool isTemplate) {
    Unit unit;
    unit.file = file;
    unit.name = name;
    unit.isTemplate = isTemplate;
    if (!objects.is_array()) throw DataError(file, "", "objects", "expected an array, got " + jsonTypeName(objects));
    TreeReader reader{unit};
    // Roots have parent -1 and depth 0. The context text names an entry in errors until it has a
    // name of its own. An empty array gives a unit without objects, which Unit::find refuses when
    // a template is asked for its root.
    for (size_t i = 0; i < objects.size(); ++i)
        reader.readObject(objects[i], -1, 0, isTemplate ? fmt::format("template '{}'", name) : fmt::format("object {}", i));
    return unit;
}

}  // namespace vm::data
