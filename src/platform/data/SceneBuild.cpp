// Scene data: engine objects built from a checked unit, as a scene's objects or as templates, then
// the fields that refer to other objects set once every object exists.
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

// ---- building ------------------------------------------------------------------------------------

Value resolveValue(Engine& engine, const DataValue& v, const BuiltUnit& own, const BuiltLookup& templates) {
    // Every missing target gives a null of the expected sort and nothing throws, so a failed
    // lookup shows up, if at all, in the setter that receives the null.
    switch (v.kind) {
        case DataValue::Kind::Literal: return v.literal;
        // ValueReader::asset stores a null in the file as an empty name; it becomes a null asset
        // here without asking the engine for one.
        case DataValue::Kind::Clip: return Value(v.asset.empty() ? nullptr : engine.clip(v.asset));
        case DataValue::Kind::Sprite: return Value(v.asset.empty() ? nullptr : engine.sprite(v.asset));
        case DataValue::Kind::Array: {
            ValueArray a;
            a.reserve(v.items.size());
            // Elements follow the same rules as single values, so one array may mix literals,
            // assets and references. A single reference anywhere inside makes the whole array wait
            // for setReferenceFields.
            for (const auto& i : v.items) a.push_back(resolveValue(engine, i, own, templates));
            return Value(std::move(a));
        }
        case DataValue::Kind::Ref: {
            // An empty template name means the unit that holds the value. For a named template the
            // unit stays null when no lookup was passed or the lookup finds nothing.
            const BuiltUnit* unit = v.ref.templateName.empty() ? &own : (templates ? templates(v.ref.templateName) : nullptr);
            size_t n = size_t(v.ref.node);
            // Component -1 refers to the object itself. An index past what was built gives a null
            // reference instead of reading out of range.
            if (v.ref.component < 0) {
                if (!unit || n >= unit->objects.size()) return Value(Ref<SceneObject>());
                return Value(unit->objects[n]);
            }
            if (!unit || n >= unit->components.size() || size_t(v.ref.component) >= unit->components[n].size())
                return Value(Ref<Behaviour>());
            // The slot itself may hold null: both builders keep an empty entry where a component
            // could not be had, so that the indices still match the unit's.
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
        // The object referred to may have a higher index and not exist yet. setReferenceFields
        // handles exactly the fields skipped here.
        if (f.value.holdsRefs()) continue;
        std::string why;
        // A refused value is reported and the loop goes on, so one bad field does not keep the
        // others from being set. The callback may be empty, in which case the refusal is dropped.
        if (!f.info->set(*b, resolveValue(engine, f.value, built, nullptr), why) && failure) failure(unit, node, f.label, why);
    }
}

/// Gives the instance rooted at `index` the engine's copy of its built template, and the copy's
/// objects and components the indices of the template's objects under it.
SceneObject* buildInstance(Engine& engine, const Unit& unit, int index, bool asTemplates, BuiltUnit& built,
                           const BuiltLookup& templates, const SetFailure& failure) {
    const ObjectDesc& d = unit.nodes[size_t(index)];
    // The parent's slot is already filled: a unit lists parents before their children, and
    // buildObjects goes through it in index order.
    Placement* parent = d.parent < 0 ? nullptr : &built.objects[size_t(d.parent)]->node();
    const BuiltUnit* source = templates ? templates(d.instance) : nullptr;
    // Objects are kept depth first, so the template's root is at index 0.
    const SceneObject* original = source && !source->objects.empty() ? source->objects.front().get() : nullptr;
    // Without a built template an empty object takes the instance's place, so that the entry's own
    // children still find a parent in the built slots. The component lists stay empty, which later
    // loops allow for by checking their sizes.
    if (!original) {
        if (failure) failure(unit, index, "instance", fmt::format("template '{}' is not built", d.instance));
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
        // The copy has to leave the holder before the holder is destroyed, or it would still be
        // one of its children at that moment.
        copy->node().setParent(nullptr, false);
        engine.destroyImmediate(holder);
    } else {
        copy = &engine.instantiate(*original, parent);
    }
    copy->setName(d.name);
    // Only values whose bit is set in "given" are written. The others stay as the copy took them
    // from the template.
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
            // Components are paired by position and must then have exactly the described type, not
            // a derived one. A mismatch is stored as null, so component 2 of the description is
            // still slot 2 here.
            Behaviour* b = c < behaviours.size() ? behaviours[c].get() : nullptr;
            if (b && &b->typeInfo() != node.components[c].type) b = nullptr;
            if (!b && failure)
                failure(unit, n, node.components[c].type->name,
                        fmt::format("the copy of template '{}' does not have this component", d.instance));
            built.components[size_t(n)].emplace_back(b);
        }
        std::vector<int> kids;
        for (int k : node.children)
            if (unit.nodes[size_t(k)].copyOf > 0) kids.push_back(k);  // not a nested instance (0) or an entry child (-1)
        const auto& placed = o->node().children();
        // The entry's own children do not disturb this count, because buildObjects creates them
        // only after this method returns. When the counts differ, just the leading pairs are
        // walked and the remaining slots stay null.
        if (placed.size() != kids.size() && failure)
            failure(unit, n, "children", fmt::format("the copy of template '{}' does not have the template's objects", d.instance));
        // Pushed last to first so that the first child is popped first. With two children k takes
        // the values 1 and 0.
        for (size_t k = std::min(kids.size(), placed.size()); k-- > 0;) stack.emplace_back(kids[k], &placed[k]->object());
    }
    return copy;
}

}  // namespace

BuiltUnit buildObjects(Engine& engine, const Unit& unit, bool asTemplates, const SetFailure& failure,
                       const BuiltLookup& templates) {
    BuiltUnit built;
    // Both lists get their full size up front, because buildInstance fills the slots of a whole
    // subtree before the loop below reaches those indices.
    built.objects.resize(unit.nodes.size());
    built.components.resize(unit.nodes.size());
    for (size_t i = 0; i < unit.nodes.size(); ++i) {
        const ObjectDesc& d = unit.nodes[i];
        // This makes the instance's root and the template's objects under it. When the loop comes
        // to those later indices they already exist, and only their override fields remain to be
        // set.
        if (!d.instance.empty()) buildInstance(engine, unit, int(i), asTemplates, built, templates, failure);
        if (d.copyOf >= 0) {
            // Made with its instance; the overrides go on top of the template's values.
            for (size_t c = 0; c < d.components.size(); ++c)
                setPlainFields(engine, unit, int(i), d.components[c],
                               c < built.components[i].size() ? built.components[i][c].get() : nullptr, built, failure);
            continue;
        }
        SceneObject* o = nullptr;
        // Only roots differ between a stored template and a scene object; a child is created under
        // its parent's placement in both cases.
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
            // Added even when null, so that a reference's component index means the same here as
            // in the unit.
            built.components[i].emplace_back(b);
            if (!b) continue;
            if (!c.enabled) b->setEnabled(false);
            setPlainFields(engine, unit, int(i), c, b, built, failure);
        }
    }
    return built;
}

void setReferenceFields(Engine& engine, const Unit& unit, const BuiltUnit& built, const BuiltLookup& templates,
                        const SetFailure& failure) {
    // Run this after buildObjects has made this unit and every template its references name, since
    // both are read by index here.
    for (size_t i = 0; i < unit.nodes.size(); ++i) {
        const ObjectDesc& d = unit.nodes[i];
        for (size_t c = 0; c < d.components.size(); ++c) {
            Behaviour* b = c < built.components[i].size() ? built.components[i][c].get() : nullptr;
            if (!b) continue;
            for (const FieldDesc& f : d.components[c].fields) {
                // The opposite of the test in setPlainFields, so each field is set in one of the
                // two passes and not in both.
                if (!f.value.holdsRefs()) continue;
                std::string why;
                if (!f.info->set(*b, resolveValue(engine, f.value, built, templates), why) && failure)
                    failure(unit, int(i), f.label, why);
            }
        }
    }
}

}  // namespace vm::data
