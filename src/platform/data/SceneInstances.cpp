// Scene data: instances of templates expanded in place, so that paths into a copy resolve like any
// other, with the overrides that the instance entry gives its copy's components.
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

// ---- instances -----------------------------------------------------------------------------------

namespace {

// Index of the first component in list order whose type passes isA(type), or -1. An override thus
// reaches only the first of two matching components on one object.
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
    // The expanded list. A parent or children entry in it is an index into this vector, so the old
    // indices are dropped and rebuilt by add.
    std::vector<ObjectDesc> out;
    std::vector<int> roots;

    [[noreturn]] void fail(const std::string& where, const std::string& field, const std::string& msg) const {
        throw DataError(unit.file, where, field, msg);
    }

    // Appends one object and links it under a parent that must already be in the list, or as a
    // root when parent is negative. The incoming children are cleared because they hold indices of
    // another list; later calls to add fill them again.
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

    // Writes one old node and its subtree. Expanding before the recursion puts the template's
    // objects ahead of the entry's own children.
    void emit(int old, int parent) {
        ObjectDesc& src = unit.nodes[size_t(old)];
        // Copied first, because add takes src by move and its child list goes with it.
        std::vector<int> kids = src.children;
        int index = add(std::move(src), parent);
        if (!out[size_t(index)].instance.empty()) expand(index);
        for (int k : kids) emit(k, index);
    }

    // Appends after the components that the target already lists, with rawFields left unset until
    // an override fills it.
    static void copyComponentTypes(const ObjectDesc& from, ObjectDesc& to) {
        for (const ComponentDesc& c : from.components) {
            ComponentDesc d;
            d.type = c.type;
            d.enabled = c.enabled;
            to.components.push_back(std::move(d));
        }
    }

    void expand(int index) {
        // Held by value, as are the name and paths below: add may reallocate the list and leave
        // references into it dangling.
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
            // The template's root path is swapped for the instance's. With root "Ranger", child
            // "Ranger/Gun" and instance "Camp/Guard", the suffix "/Gun" gives "Camp/Guard/Gun".
            d.path = out[size_t(index)].path + from.path.substr(rootPath.size());
            d.active = from.active;
            d.tag = from.tag;
            d.layer = from.layer;
            d.position = from.position;
            d.rotation = from.rotation;
            d.scale = from.scale;
            d.copyOf = int(n);
            copyComponentTypes(from, d);
            // Template parents are template indices, so adding index maps them to the copy. For an
            // instance at 7, template object 3 with parent 1 lands at 10 under 8. This holds only
            // while the copies are appended in template order with nothing between them.
            add(std::move(d), index + from.parent);
        }

        json overrides = std::move(out[size_t(index)].rawOverride);
        out[size_t(index)].rawOverride = json();
        std::vector<std::pair<int, int>> seen;  // (object, component) already overridden
        std::vector<std::string> seenKeys;
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            const std::string& key = it.key();
            const std::string field = "override." + key;
            // The last slash parts path from type: "Body/Gun/AudioSource" means AudioSource on
            // "Body/Gun", and "AudioSource" alone means the instance object itself.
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
                    // Searched in the template, so the result is a template index, which index +
                    // node turns into the copy's.
                    node = t->find(path, true, where, field);
                } catch (const DataError& e) {
                    fail(where, field, e.message());  // named in this file, not the template's
                }
            }
            ObjectDesc& target = out[size_t(index + node)];
            int c = firstComponentOf(target, *type);
            if (c < 0) fail(where, field, fmt::format("object '{}' has no {}", target.path, type->name));
            // Different keys can still reach one component, for example through a base type and a
            // derived type. seen and seenKeys run in parallel so that the message can name the
            // earlier key.
            for (size_t i = 0; i < seen.size(); ++i)
                if (seen[i] == std::make_pair(index + node, c))
                    fail(where, field, fmt::format("overrides the same component as '{}'", seenKeys[i]));
            seen.emplace_back(index + node, c);
            seenKeys.push_back(key);
            if (!it.value().is_object())
                fail(where, field, "expected an object of field values, got " + jsonTypeName(it.value()));
            target.components[size_t(c)].rawFields = it.value();
        }
    }
};

}  // namespace

// Leaves the unit untouched when no node names an instance. Otherwise the old nodes are moved out
// one by one and the list is replaced at the end, so a DataError on the way leaves the unit partly
// emptied.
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

}  // namespace vm::data
