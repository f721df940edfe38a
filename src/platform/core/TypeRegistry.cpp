/*
 * Stores the type descriptions by name and answers lookups on them. Types enter through add(),
 * normally from static initialisers, and are linked by base pointers that the field and method
 * searches follow up to the root.
 */
#include "platform/core/TypeRegistry.h"

namespace vm {

const char* kindName(ValueKind k) {
    switch (k) {
        case ValueKind::None: return "none";
        case ValueKind::Bool: return "bool";
        case ValueKind::Int: return "int";
        case ValueKind::Float: return "float";
        case ValueKind::String: return "string";
        case ValueKind::Vec2: return "vector2";
        case ValueKind::Vec3: return "vector3";
        case ValueKind::Quat: return "rotation";
        case ValueKind::Color: return "colour";
        case ValueKind::Object: return "object";
        case ValueKind::Component: return "component";
        case ValueKind::Clip: return "audio clip";
        case ValueKind::Sprite: return "sprite";
        case ValueKind::Array: return "array";
    }
    return "?";
}

// Nested arrays build a path, as each outer level adds its index in front: "[1]: [3]: expected
// int, got string".
void prefixArrayIndex(size_t i, std::string& why) {
    std::string out = "[";
    out += std::to_string(i);
    out += "]: ";
    out += why;
    why = std::move(out);
}

// Built on first use, so registrations in other source files work whatever order their static
// initialisers run in.
TypeRegistry& TypeRegistry::global() {
    static TypeRegistry registry;
    return registry;
}

// Adding a known name returns the existing entry. Each entry is allocated separately, so its
// address stays valid as the map grows.
TypeInfo& TypeRegistry::add(std::string name) {
    auto& slot = types_[name];
    if (!slot) {
        slot = std::make_unique<TypeInfo>();
        slot->name = std::move(name);
    }
    return *slot;
}

const TypeInfo* TypeRegistry::find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

std::vector<const TypeInfo*> TypeRegistry::all() const {
    std::vector<const TypeInfo*> out;
    for (auto& [n, t] : types_) out.push_back(t.get());
    return out;
}

// The most derived type is searched first, so its field hides a base field of the same name.
const FieldInfo* TypeInfo::field(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (const auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

const MethodInfo* TypeInfo::method(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->base)
        for (const auto& m : t->methods)
            if (m.name == n) return &m;
    return nullptr;
}

std::vector<const FieldInfo*> TypeInfo::allFields() const {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = this; t; t = t->base) chain.push_back(t);
    std::vector<const FieldInfo*> out;
    // The chain was gathered from derived to base, so walking it backwards puts base fields first.
    // Hidden fields are listed too.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& f : (*it)->fields) out.push_back(&f);
    return out;
}

// The root of every behaviour type.
const TypeInfo& Behaviour::staticType() {
    // Its base stays null, which ends every walk up the chain.
    static const TypeInfo& info = [] () -> const TypeInfo& {
        TypeInfo& t = TypeRegistry::global().add("Behaviour");
        return t;
    }();
    return info;
}
const TypeInfo& Behaviour::typeInfo() const { return staticType(); }
void Behaviour::describe(TypeBuilder<Behaviour>&) {}

}  // namespace vm
