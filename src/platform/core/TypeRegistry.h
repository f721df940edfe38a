#pragma once
// The type registry: each behaviour type describes its data fields and its bindable methods once.
// Scene loading, button bindings, validation, template copies and delayed calls by name all read it.
//
//   class Door : public Behaviour {
//       VM_BEHAVIOUR(Door, Behaviour)
//   public:
//       float openSeconds = 2.f;
//       void Open();
//   };
//   // Door.cpp
//   VM_REGISTER(Door)
//   void Door::describe(TypeBuilder<Door>& t) { t.field("openSeconds", &Door::openSeconds).method("Open", &Door::Open); }
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Shared.h"
#include "platform/core/Value.h"

namespace vm {

struct TypeInfo;

/// One data field of a behaviour type.
struct FieldInfo {
    std::string name;
    ValueKind kind = ValueKind::None;
    ValueKind elementKind = ValueKind::None;  // for arrays
    /// For component references (and arrays of them): the referenced type. Resolved on call, so a type
    /// may hold references to its own kind.
    const TypeInfo* (*componentTypeOf)() = nullptr;
    const TypeInfo* componentType() const { return componentTypeOf ? componentTypeOf() : nullptr; }
    bool mayHoldRefs = false;                 // object or component references, directly or in an array
    /// Numbers (and arrays of numbers): the values data may give, both ends included (the lower
    /// one excluded when `minExcluded`); unset: any.
    std::optional<double> min, max;
    bool minExcluded = false;
    /// Object references: the value must name a template, because the behaviour makes copies of it.
    bool templateOnly = false;
    /// State the behaviour keeps for itself (registered with `state`): readable by name (session
    /// scripts, the viewer), never set from outside: scene data and overrides refuse it, copies of
    /// an object start it afresh, and `set` refuses it.
    bool readOnly = false;
    std::function<Value(const Behaviour&)> get;
    /// Sets the field; false with a reason when the value does not fit.
    std::function<bool(Behaviour&, const Value&, std::string&)> set;
    /// For a field kept in a table that copies share (see Shared): a copy of a behaviour takes the
    /// original's table instead of setting the field's value afresh. Empty for every other field.
    std::function<void(Behaviour& copy, const Behaviour& original)> share;
};

/// One method that bindings and delayed calls may run by name. Takes no argument or one.
struct MethodInfo {
    std::string name;
    ValueKind arg = ValueKind::None;
    const TypeInfo* (*argComponentTypeOf)() = nullptr;
    const TypeInfo* argComponentType() const { return argComponentTypeOf ? argComponentTypeOf() : nullptr; }
    /// The argument must name a template: the method (or what it hands the object to) copies it.
    bool templateOnly = false;
    std::function<void(Behaviour&, const Value&)> invoke;
};

struct TypeInfo {
    std::string name;
    const TypeInfo* base = nullptr;
    std::function<std::unique_ptr<Behaviour>()> create;  // empty for abstract types
    std::vector<FieldInfo> fields;                       // own fields only; see allFields
    std::vector<MethodInfo> methods;

    bool isA(const TypeInfo& other) const {
        for (const TypeInfo* t = this; t; t = t->base)
            if (t == &other) return true;
        return false;
    }
    /// Field by name, searching base types too.
    const FieldInfo* field(std::string_view n) const;
    const MethodInfo* method(std::string_view n) const;
    /// Every field, base types first.
    std::vector<const FieldInfo*> allFields() const;
};

/// The one registry of behaviour types.
class TypeRegistry {
public:
    static TypeRegistry& global();
    TypeInfo& add(std::string name);
    const TypeInfo* find(std::string_view name) const;
    std::vector<const TypeInfo*> all() const;

private:
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> types_;
};

// ---- conversions between C++ field types and Values ------------------------------------------

/// Puts "[i]: " in front of a reason (out of line: keeps string code out of every template).
void prefixArrayIndex(size_t i, std::string& why);

template <class T>
struct ValueTraits;

#define VM_SIMPLE_TRAITS(CppType, Kind, Stored)                                   \
    template <>                                                                   \
    struct ValueTraits<CppType> {                                                 \
        static constexpr ValueKind kind = ValueKind::Kind;                        \
        static Value to(const CppType& x) { return Value(Stored(x)); }            \
        static bool from(const Value& v, CppType& out, std::string& why) {        \
            if (auto p = v.as<Stored>()) {                                        \
                out = CppType(*p);                                                \
                return true;                                                      \
            }                                                                     \
            why = std::string("expected ") + kindName(kind) + ", got " + kindName(v.kind()); \
            return false;                                                         \
        }                                                                         \
    };
VM_SIMPLE_TRAITS(bool, Bool, bool)
VM_SIMPLE_TRAITS(std::string, String, std::string)
VM_SIMPLE_TRAITS(Vec2, Vec2, Vec2)
VM_SIMPLE_TRAITS(Vec3, Vec3, Vec3)
VM_SIMPLE_TRAITS(Quat, Quat, Quat)
VM_SIMPLE_TRAITS(Color, Color, Color)
VM_SIMPLE_TRAITS(Ref<SceneObject>, Object, Ref<SceneObject>)
#undef VM_SIMPLE_TRAITS

template <>
struct ValueTraits<int> {
    static constexpr ValueKind kind = ValueKind::Int;
    static Value to(int x) { return Value(x); }
    static bool from(const Value& v, int& out, std::string& why) {
        if (auto p = v.as<int>()) return out = *p, true;
        why = std::string("expected int, got ") + kindName(v.kind());
        return false;
    }
};
template <>
struct ValueTraits<float> {
    static constexpr ValueKind kind = ValueKind::Float;
    static Value to(float x) { return Value(x); }
    static bool from(const Value& v, float& out, std::string& why) {
        if (auto p = v.as<float>()) return out = *p, true;
        if (auto p = v.as<int>()) return out = float(*p), true;  // whole numbers are fine for floats
        why = std::string("expected float, got ") + kindName(v.kind());
        return false;
    }
};
template <>
struct ValueTraits<double> {
    static constexpr ValueKind kind = ValueKind::Float;
    static Value to(double x) { return Value(float(x)); }
    static bool from(const Value& v, double& out, std::string& why) {
        float f = 0;
        if (!ValueTraits<float>::from(v, f, why)) return false;
        out = f;
        return true;
    }
};
template <>
struct ValueTraits<LayerMask> {
    static constexpr ValueKind kind = ValueKind::Int;
    static Value to(LayerMask m) { return Value(int(m.bits)); }
    static bool from(const Value& v, LayerMask& out, std::string& why) {
        int i = 0;
        if (!ValueTraits<int>::from(v, i, why)) return false;
        out = LayerMask(uint32_t(i));
        return true;
    }
};
template <>
struct ValueTraits<const AudioClip*> {
    static constexpr ValueKind kind = ValueKind::Clip;
    static Value to(const AudioClip* c) { return Value(c); }
    static bool from(const Value& v, const AudioClip*& out, std::string& why) {
        if (auto p = v.as<const AudioClip*>()) return out = *p, true;
        if (v.kind() == ValueKind::None) return out = nullptr, true;
        why = std::string("expected audio clip, got ") + kindName(v.kind());
        return false;
    }
};
template <>
struct ValueTraits<const Sprite*> {
    static constexpr ValueKind kind = ValueKind::Sprite;
    static Value to(const Sprite* c) { return Value(c); }
    static bool from(const Value& v, const Sprite*& out, std::string& why) {
        if (auto p = v.as<const Sprite*>()) return out = *p, true;
        if (v.kind() == ValueKind::None) return out = nullptr, true;
        why = std::string("expected sprite, got ") + kindName(v.kind());
        return false;
    }
};

/// Enumerations travel as ints.
template <class E>
    requires std::is_enum_v<E>
struct ValueTraits<E> {
    static constexpr ValueKind kind = ValueKind::Int;
    static Value to(E e) { return Value(int(e)); }
    static bool from(const Value& v, E& out, std::string& why) {
        int i = 0;
        if (!ValueTraits<int>::from(v, i, why)) return false;
        out = E(i);
        return true;
    }
};

/// A reference to a behaviour of type B. Accepts a component reference of a fitting type, or an
/// object reference, whose first B is taken (the way a scene editor lets one drop an object).
template <class B>
    requires std::is_base_of_v<Behaviour, B>
struct ValueTraits<Ref<B>> {
    static constexpr ValueKind kind = ValueKind::Component;
    static Value to(const Ref<B>& r) { return Value(Ref<Behaviour>(r.get())); }
    static bool from(const Value& v, Ref<B>& out, std::string& why) {
        if (v.kind() == ValueKind::None) return out = nullptr, true;
        if (auto p = v.as<Ref<Behaviour>>()) {
            if (!p->get()) return out = nullptr, true;
            if (auto b = dynamic_cast<B*>(p->get())) return out = b, true;
            why = "component " + p->get()->typeInfo().name + " is not a " + B::staticType().name;
            return false;
        }
        if (auto p = v.as<Ref<SceneObject>>()) {
            if (!p->get()) return out = nullptr, true;
            if (auto b = (*p)->template get<B>()) return out = b, true;
            why = "object '" + (*p)->name() + "' has no " + B::staticType().name;
            return false;
        }
        why = std::string("expected a ") + B::staticType().name + " reference, got " + kindName(v.kind());
        return false;
    }
};

template <class E>
struct ValueTraits<std::vector<E>> {
    static constexpr ValueKind kind = ValueKind::Array;
    static Value to(const std::vector<E>& xs) {
        ValueArray a;
        a.reserve(xs.size());
        for (const auto& x : xs) a.push_back(ValueTraits<E>::to(x));
        return Value(std::move(a));
    }
    static bool from(const Value& v, std::vector<E>& out, std::string& why) {
        auto p = v.as<ValueArray>();
        if (!p) {
            why = std::string("expected array, got ") + kindName(v.kind());
            return false;
        }
        std::vector<E> tmp(p->size());
        for (size_t i = 0; i < p->size(); ++i) {
            if (!ValueTraits<E>::from((*p)[i], tmp[i], why)) {
                prefixArrayIndex(i, why);
                return false;
            }
        }
        out = std::move(tmp);
        return true;
    }
};

template <class T>
struct RefTarget {
    static const TypeInfo* type() { return nullptr; }
};
template <class B>
    requires std::is_base_of_v<Behaviour, B>
struct RefTarget<Ref<B>> {
    static const TypeInfo* type() { return &B::staticType(); }
};
template <class E>
struct RefTarget<std::vector<E>> {
    static const TypeInfo* type() { return RefTarget<E>::type(); }
};

template <class T>
inline constexpr bool kMayHoldRefs = ValueTraits<T>::kind == ValueKind::Object || ValueTraits<T>::kind == ValueKind::Component;
template <class E>
inline constexpr bool kMayHoldRefs<std::vector<E>> = kMayHoldRefs<E>;

template <class T>
struct ElementKind {
    static constexpr ValueKind kind = ValueKind::None;
};
template <class E>
struct ElementKind<std::vector<E>> {
    static constexpr ValueKind kind = ValueTraits<E>::kind;
};

// ---- method argument adapters -----------------------------------------------------------------

template <class A>
struct ArgTraits {
    using Plain = std::remove_cvref_t<A>;
    static constexpr ValueKind kind = ValueTraits<Plain>::kind;
    static const TypeInfo* componentType() { return RefTarget<Plain>::type(); }
    static bool from(const Value& v, Plain& out, std::string& why) { return ValueTraits<Plain>::from(v, out, why); }
};
/// String-view arguments read the argument's own string (alive for the whole call).
template <>
struct ArgTraits<std::string_view> {
    using Plain = std::string_view;
    static constexpr ValueKind kind = ValueKind::String;
    static const TypeInfo* componentType() { return nullptr; }
    static bool from(const Value& v, std::string_view& out, std::string& why) {
        if (auto p = v.as<std::string>()) return out = *p, true;
        why = std::string("expected string, got ") + kindName(v.kind());
        return false;
    }
};

/// Raw pointer arguments (SceneObject*, a behaviour type*) travel as references; asset pointers
/// (const AudioClip*, const Sprite*) as themselves.
template <class P>
    requires(std::is_same_v<P, SceneObject> || std::is_base_of_v<Behaviour, P>)
struct ArgTraits<P*> {
    using Plain = P*;
    static constexpr ValueKind kind = std::is_same_v<P, SceneObject> ? ValueKind::Object : ValueKind::Component;
    static const TypeInfo* componentType() {
        if constexpr (std::is_same_v<P, SceneObject>) return nullptr;
        else return &P::staticType();
    }
    static bool from(const Value& v, P*& out, std::string& why) {
        if constexpr (std::is_same_v<P, SceneObject>) {
            Ref<SceneObject> r;
            if (!ValueTraits<Ref<SceneObject>>::from(v, r, why) && v.kind() != ValueKind::None) return false;
            out = r.get();
        } else {
            Ref<P> r;
            if (!ValueTraits<Ref<P>>::from(v, r, why)) return false;
            out = r.get();
        }
        return true;
    }
};

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

private:
    /// What a field of value type F is, whether it is stored in the behaviour or worked out.
    template <class F>
    static FieldInfo fieldOf(const char* name) {
        FieldInfo f;
        f.name = name;
        f.kind = ValueTraits<F>::kind;
        f.elementKind = ElementKind<F>::kind;
        f.componentTypeOf = &RefTarget<F>::type;
        f.mayHoldRefs = kMayHoldRefs<F>;
        return f;
    }

public:

    template <class F, class C>
    TypeBuilder& field(const char* name, F C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        FieldInfo f = fieldOf<F>(name);
        f.get = [member](const Behaviour& b) { return ValueTraits<F>::to(static_cast<const T&>(b).*member); };
        f.set = [member](Behaviour& b, const Value& v, std::string& why) {
            return ValueTraits<F>::from(v, static_cast<T&>(b).*member, why);
        };
        info_.fields.push_back(std::move(f));
        last_ = Last::Field;
        return *this;
    }

    /// A field kept in `table`, which copies of the behaviour share until one of them writes to it:
    /// read and set by name as a plain field, while a copy shares the original's table.
    template <class F, class Table, class C>
    TypeBuilder& field(const char* name, Shared<Table> C::*table, F Table::*member) {
        static_assert(std::is_base_of_v<C, T>);
        static_assert(!kMayHoldRefs<F>, "references are remapped in every copy: keep them out of shared tables");
        FieldInfo f = fieldOf<F>(name);
        f.get = [table, member](const Behaviour& b) {
            return ValueTraits<F>::to((*(static_cast<const T&>(b).*table)).*member);
        };
        f.set = [table, member](Behaviour& b, const Value& v, std::string& why) {
            F value{};
            if (!ValueTraits<F>::from(v, value, why)) return false;
            (static_cast<T&>(b).*table).write().*member = std::move(value);
            return true;
        };
        f.share = [table](Behaviour& copy, const Behaviour& original) {
            static_cast<T&>(copy).*table = static_cast<const T&>(original).*table;
        };
        info_.fields.push_back(std::move(f));
        last_ = Last::Field;
        return *this;
    }

    /// The numbers the last field accepts from data, both ends included.
    TypeBuilder& range(double min, double max) {
        FieldInfo& f = info_.fields.back();
        f.min = min;
        f.max = max;
        return *this;
    }
    /// The smallest number the last field accepts from data (no upper bound).
    TypeBuilder& atLeast(double min) {
        info_.fields.back().min = min;
        return *this;
    }
    /// The last field accepts only numbers above 0 from data (sizes, radii, intervals, rates).
    TypeBuilder& positive(std::optional<double> max = std::nullopt) {
        FieldInfo& f = info_.fields.back();
        f.min = 0.0;
        f.minExcluded = true;
        f.max = max;
        return *this;
    }
    /// The last field is the interval of something repeated, in seconds: data may set a tenth of a
    /// second to a day (a smaller one would repeat many times a frame).
    TypeBuilder& interval() { return range(kShortestInterval, kLongestInterval); }
    static constexpr double kShortestInterval = 0.1, kLongestInterval = 86400.0;
    /// The last field, or the last method's argument, must name a template (it gets copied).
    TypeBuilder& templateOnly() {
        if (last_ == Last::Field) info_.fields.back().templateOnly = true;
        else info_.methods.back().templateOnly = true;
        return *this;
    }

    /// State the behaviour keeps for itself, registered read-only under a name: expectations and
    /// tools may read it, nothing outside the behaviour writes it.
    template <class F, class C>
    TypeBuilder& state(const char* name, F C::*member) {
        field(name, member);
        makeReadOnly(info_.fields.back());
        return *this;
    }

    /// Read-only state worked out by `read` from the behaviour (shared state it reads or writes,
    /// such as a run-wide flag): readable by name like `state`, never set.
    template <class G>
        requires(!std::is_member_pointer_v<G> && std::is_invocable_v<const G&, const T&>)
    TypeBuilder& state(const char* name, G read) {
        using F = std::remove_cvref_t<std::invoke_result_t<const G&, const T&>>;
        FieldInfo f = fieldOf<F>(name);
        f.get = [read](const Behaviour& b) { return ValueTraits<F>::to(read(static_cast<const T&>(b))); };
        makeReadOnly(f);
        info_.fields.push_back(std::move(f));
        last_ = Last::Field;
        return *this;
    }

    template <class R, class C>
    TypeBuilder& method(const char* name, R (C::*fn)()) {
        static_assert(std::is_base_of_v<C, T>);
        MethodInfo m;
        m.name = name;
        m.invoke = [fn](Behaviour& b, const Value&) { (static_cast<T&>(b).*fn)(); };
        info_.methods.push_back(std::move(m));
        last_ = Last::Method;
        return *this;
    }

    template <class R, class C, class A>
    TypeBuilder& method(const char* name, R (C::*fn)(A)) {
        static_assert(std::is_base_of_v<C, T>);
        using Arg = ArgTraits<A>;
        MethodInfo m;
        m.name = name;
        m.arg = Arg::kind;
        m.argComponentTypeOf = &Arg::componentType;
        std::string methodName = name;
        m.invoke = [fn, methodName](Behaviour& b, const Value& v) {
            typename Arg::Plain a{};
            std::string why;
            if (v.kind() != ValueKind::None && !Arg::from(v, a, why)) return;  // validated before binding
            (static_cast<T&>(b).*fn)(a);
        };
        info_.methods.push_back(std::move(m));
        last_ = Last::Method;
        return *this;
    }

private:
    static void makeReadOnly(FieldInfo& f) {
        f.readOnly = true;
        f.set = [](Behaviour& b, const Value&, std::string& why) {
            why = std::string("is state ") + b.typeInfo().name + " keeps for itself (read-only)";
            return false;
        };
    }

    enum class Last { None, Field, Method };
    TypeInfo& info_;
    Last last_ = Last::None;
};

namespace detail {
template <class T>
const TypeInfo& registerType(const char* name, const TypeInfo* base) {
    TypeInfo& info = TypeRegistry::global().add(name);
    info.base = base;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
        info.create = [] { return std::unique_ptr<Behaviour>(new T()); };
    TypeBuilder<T> builder(info);
    T::describe(builder);
    return info;
}
}  // namespace detail

}  // namespace vm

/// Defines the registry description of a behaviour type declared with VM_BEHAVIOUR; put it in the .cpp.
#define VM_REGISTER(Type)                                                                      \
    const ::vm::TypeInfo& Type::staticType() {                                                 \
        static const ::vm::TypeInfo& info = ::vm::detail::registerType<Type>(#Type, &Super::staticType()); \
        return info;                                                                           \
    }                                                                                          \
    namespace {                                                                                \
    [[maybe_unused]] const ::vm::TypeInfo& vm_registered_##Type = Type::staticType();          \
    }
