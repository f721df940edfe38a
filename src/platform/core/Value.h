/*
 * Wraps one variant in implicit constructors, so callers pass plain values and later ask kind()
 * which alternative is held, or as<T>() for a pointer to it.
 */
#pragma once
// A field or argument value as the type registry moves it between data, bindings and behaviours.
#include <string>
#include <variant>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace vm {

class SceneObject;
class Behaviour;

/// A named sound asset; `length` in seconds.
struct AudioClip {
    std::string name;
    double length = 0.0;
};
/// A named picture asset.
struct Sprite {
    std::string name;
};

// The order must match the alternatives of Value::Storage, because kind() casts the variant's
// index straight to this enum: a float sits at index 3, and Float is 3.
enum class ValueKind {
    None, Bool, Int, Float, String, Vec2, Vec3, Quat, Color, Object, Component, Clip, Sprite, Array
};
const char* kindName(ValueKind k);

struct Value;
using ValueArray = std::vector<Value>;

struct Value {
    using Storage = std::variant<std::monostate, bool, int, float, std::string, Vec2, Vec3, Quat, Color,
                                 Ref<SceneObject>, Ref<Behaviour>, const AudioClip*, const Sprite*, ValueArray>;
    Storage v;

    Value() = default;
    Value(bool b) : v(b) {}
    Value(int i) : v(i) {}
    Value(float f) : v(f) {}
    Value(double d) : v(float(d)) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(Vec2 x) : v(x) {}
    Value(Vec3 x) : v(x) {}
    Value(Quat x) : v(x) {}
    Value(Color x) : v(x) {}
    Value(Ref<SceneObject> r) : v(std::move(r)) {}
    Value(Ref<Behaviour> r) : v(std::move(r)) {}
    Value(const AudioClip* c) : v(c) {}
    Value(const Sprite* s) : v(s) {}
    Value(ValueArray a) : v(std::move(a)) {}

    ValueKind kind() const { return ValueKind(v.index()); }
    // Matches the exact stored type and converts nothing: on a Value made from an int, as<float>()
    // returns null.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&v);
    }
};

}  // namespace vm
