#pragma once
// Weak references. Every scene object and behaviour owns a small life record, which holds its address;
// a reference holds only the record (one pointer). Once the destruction of the thing has taken effect
// the record says so and every reference to it tests missing, so a stale reference can never reach
// freed memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace vm {

namespace detail {
/// Life records come from a per-thread pool of small blocks (see BlockPools.cpp): every scene
/// object and behaviour has one, and a general heap block would cost twice its size.
void* allocateLife();
void freeLife(void* life) noexcept;
}  // namespace detail

class Object;

/// Life record shared between an object and the references to it (single-threaded counts).
struct Life {
    explicit Life(Object* o) : object(o) {}
    /// The object, kept after its destruction only as an identity (never followed once not alive).
    Object* object;
    uint32_t refs = 1;  // the object's own hold plus one per reference
    bool alive = true;

    static void* operator new(size_t) { return detail::allocateLife(); }
    static void operator delete(void* p) noexcept { detail::freeLife(p); }
};

/// Base of everything references can point at (scene objects and behaviours).
class Object {
public:
    Object() : life_(new Life(this)) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { release(life_); }

    Life* life() const { return life_; }
    /// Marks the object destroyed: references test missing from here on.
    void markDead() { life_->alive = false; }
    bool isAlive() const { return life_->alive; }

    static void retain(Life* l) {
        if (l) ++l->refs;
    }
    static void release(Life* l) {
        if (l && --l->refs == 0) delete l;
    }

private:
    Life* life_;
};

/// A weak reference to an Object-derived T. Tests false once its target's destruction took effect.
/// The T* comes back from the record's Object* by a static cast, so reading a reference needs T
/// complete (a header with only a declaration of T keeps such reads in its .cpp).
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : life_(p ? p->life() : nullptr) { Object::retain(life_); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : Ref(o.get()) {}
    Ref(const Ref& o) : life_(o.life_) { Object::retain(life_); }
    Ref(Ref&& o) noexcept : life_(std::exchange(o.life_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(life_, o.life_);
        return *this;
    }
    ~Ref() { Object::release(life_); }

    /// The target, or nullptr when empty or destroyed.
    T* get() const { return life_ && life_->alive ? static_cast<T*>(life_->object) : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    /// True when this reference was set to something that has since been destroyed.
    bool wasDestroyed() const { return life_ && !life_->alive; }
    void reset() { *this = Ref(); }

    /// Identity comparison; two references to destroyed things compare as both missing.
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

    /// True when this reference was made to `o`, live or not: compares life records only, so it reads
    /// neither the target nor its record (a record outlives its object while referenced, so it never
    /// stands for another object).
    bool refersTo(const Object* o) const { return o && life_ == o->life(); }

    /// The address as stored, live or not; only for identity maps (template remapping).
    T* rawAddress() const { return life_ ? static_cast<T*>(life_->object) : nullptr; }

private:
    Life* life_ = nullptr;
};

template <class To, class From>
Ref<To> refCast(const Ref<From>& r) {
    return Ref<To>(dynamic_cast<To*>(r.get()));
}

}  // namespace vm
