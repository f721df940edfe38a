#pragma once
// Scene and template data as read from content files, checked against the type registry, and the
// code that builds engine objects from it.
//
// A unit is one tree set: the objects of a scene (several roots) or one template (one root). Its
// objects are kept flat, depth first in file order; references name an object (and one of its
// components) by index, in the same unit or in a named template.
//
// A scene object may be an instance of a template: once expanded, the template's objects stand
// under it in the unit (before the entry's own children) so that paths into the copy resolve like
// any other; at build time the engine copies the built template and the copy's objects and
// components take those indices.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Engine.h"
#include "platform/core/TypeRegistry.h"
#include "platform/core/Value.h"

namespace vm::data {

/// Deepest object tree a file may hold.
constexpr int kMaxTreeDepth = 48;
/// Most objects a scene (with its instances expanded) or a template may hold.
constexpr size_t kMaxSceneObjects = 100000;

/// A reference to an object, or to one of its components, of some unit.
struct RefDesc {
    std::string templateName;  // empty: the unit that holds the reference
    int node = -1;             // index of the object in its unit
    int component = -1;        // index among the object's components; -1 refers to the object
};

/// A field value before references and assets are looked up.
struct DataValue {
    enum class Kind { Literal, Ref, Clip, Sprite, Array };
    Kind kind = Kind::Literal;
    Value literal;                 // Literal (None for null)
    RefDesc ref;                   // Ref
    std::string asset;             // Clip, Sprite: the asset's name
    std::vector<DataValue> items;  // Array
    bool binding = false;          // an Array made from a click binding
    /// Whether resolving needs objects (second pass).
    bool holdsRefs() const;
};

struct FieldDesc {
    const FieldInfo* info = nullptr;
    std::string label;  // "Button.onClick", for messages
    DataValue value;
};

struct ComponentDesc {
    const TypeInfo* type = nullptr;
    bool enabled = true;
    std::vector<FieldDesc> fields;
    nlohmann::json rawFields;  // kept between the two reading passes
};

struct ObjectDesc {
    /// What the file gives for an instance (an ordinary object uses every value as it stands).
    enum Given : unsigned { GivenActive = 1, GivenTag = 2, GivenLayer = 4, GivenPosition = 8, GivenRotation = 16, GivenScale = 32 };

    std::string name;
    std::string path;  // names from the root, joined by '/'
    bool active = true;
    std::string tag = "Untagged";
    int layer = 0;
    Vec3 position{};
    Quat rotation{};
    Vec3 scale = Vec3::one();
    int parent = -1;
    std::vector<int> children;
    std::vector<ComponentDesc> components;

    // ---- instances ----
    std::string instance;       // the template this object is a copy of (set on the copy's root)
    int copyOf = -1;            // index in that template of the object this one copies; -1: not a copy
    unsigned given = 0;         // Given bits
    nlohmann::json rawOverride; // the entry's "override", kept until the instance is expanded
};

struct Unit {
    std::string file;         // as shown in messages
    std::string name;         // the scene's or the template's name
    bool isTemplate = false;
    std::vector<ObjectDesc> nodes;
    std::vector<int> roots;

    /// "object 'A/B'" or "template 'T/B'", for messages.
    std::string where(int node) const;
    /// The object at `path` ("Root/Child"); from the template's root for `relativeToRoot`.
    /// Throws DataError (using `file`, `where`, `field`) when it does not resolve or is ambiguous.
    int find(std::string_view path, bool relativeToRoot, const std::string& where, const std::string& field) const;
};

/// What field values may name besides the unit's own objects.
struct Scope {
    std::function<const Unit*(std::string_view)> findTemplate;
    const std::set<std::string, std::less<>>* clips = nullptr;
    const std::set<std::string, std::less<>>* sprites = nullptr;
};

/// First pass: the object trees of `objects` (a JSON array) with their component types; field
/// values are read by readFields once every unit's objects are known.
Unit readUnit(const nlohmann::json& objects, const std::string& file, const std::string& name, bool isTemplate);
/// Between the passes: puts each instance's template objects (with their component types) under
/// it, and turns its "override" into field values for readFields to read. Call before readFields.
void expandInstances(Unit& unit, const Scope& scope);
/// Second pass: converts every field value of `unit` by the registry's field kinds.
void readFields(Unit& unit, const Scope& scope);

// ---- building --------------------------------------------------------------------------------

/// The engine objects made from a unit, by node index.
struct BuiltUnit {
    std::vector<Ref<SceneObject>> objects;
    std::vector<std::vector<Ref<Behaviour>>> components;
};

/// Looks up a template unit's built objects by template name (null when none).
using BuiltLookup = std::function<const BuiltUnit*(std::string_view)>;
/// Receives a field that could not be set (never after validation): unit, node, label, reason.
using SetFailure = std::function<void(const Unit&, int, const std::string&, const std::string&)>;

/// Creates the unit's objects and components and sets every field that holds no reference.
/// Templates (and `asTemplates`) become stored templates; scene objects are created in the engine's
/// current scene (call from a scene builder, where the engine holds lifecycle). An instance is the
/// engine's copy of the built template `templates` finds, with the instance's overrides set on it.
BuiltUnit buildObjects(Engine& engine, const Unit& unit, bool asTemplates, const SetFailure& failure,
                       const BuiltLookup& templates = nullptr);
/// Second pass: sets the fields that hold references, now that every object exists.
void setReferenceFields(Engine& engine, const Unit& unit, const BuiltUnit& built, const BuiltLookup& templates,
                        const SetFailure& failure);
/// The value of `v` with references and assets looked up.
Value resolveValue(Engine& engine, const DataValue& v, const BuiltUnit& own, const BuiltLookup& templates);

}  // namespace vm::data
