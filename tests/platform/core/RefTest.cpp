// Weak references on their own: what a reference gives back is the pointer it was made from, also when
// the referenced type's Object part does not sit at its start, and once the target is marked destroyed
// (and even freed) every copy tests missing without reading freed memory.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "platform/core/Object.h"

namespace vm {
namespace {

/// A base ahead of Object, so that Object sits inside the derived type at an offset.
struct Ahead {
    virtual ~Ahead() = default;
    double payload[3] = {1, 2, 3};
};
struct Mixed : Ahead, Object {
    int value = 4;
};
struct Other : Object {};

TEST(Ref, GivesBackThePointerItWasMadeFromThroughEveryConversion) {
    auto a = std::make_unique<Mixed>();
    auto b = std::make_unique<Mixed>();
    Object* asObject = a.get();
    ASSERT_NE(static_cast<void*>(asObject), static_cast<void*>(a.get()));  // the offset is real

    Ref<Mixed> r(a.get());
    EXPECT_EQ(r.get(), a.get());
    EXPECT_EQ(r->value, 4);
    EXPECT_EQ(r.rawAddress(), a.get());
    Ref<Object> up = r;
    EXPECT_EQ(up.get(), asObject);
    EXPECT_EQ(refCast<Mixed>(up).get(), a.get());
    EXPECT_EQ(refCast<Other>(up).get(), nullptr);
    EXPECT_TRUE(r == a.get());
    EXPECT_FALSE(r == b.get());
    EXPECT_TRUE(r.refersTo(a.get()));
    EXPECT_FALSE(r.refersTo(b.get()));
    EXPECT_FALSE(Ref<Mixed>().refersTo(a.get()));
    EXPECT_FALSE(r.refersTo(nullptr));

    Ref<Mixed> second(b.get());
    second = r;
    EXPECT_EQ(second.get(), a.get());
    Ref<Mixed> moved = std::move(second);
    EXPECT_EQ(moved.get(), a.get());
    EXPECT_FALSE(second);
    EXPECT_FALSE(second.wasDestroyed());  // a moved-from reference is empty, not destroyed
}

TEST(Ref, EveryCopyTestsMissingOnceItsTargetIsDestroyedAndOutlivesIt) {
    auto a = std::make_unique<Mixed>();
    Mixed* address = a.get();
    Ref<Mixed> r(address);
    Ref<Object> up = r;
    Ref<Mixed> copy = r;
    EXPECT_FALSE(r.wasDestroyed());

    a->markDead();
    for (const Ref<Mixed>* each : {&r, &copy}) {
        EXPECT_FALSE(*each);
        EXPECT_EQ(each->get(), nullptr);
        EXPECT_TRUE(each->wasDestroyed());
        EXPECT_EQ(each->rawAddress(), address);  // still an identity for maps
    }
    EXPECT_FALSE(up);
    EXPECT_TRUE(r == nullptr);

    a.reset();  // the object is gone; the references keep only its life record
    EXPECT_FALSE(r);
    EXPECT_TRUE(copy.wasDestroyed());
    r.reset();
    EXPECT_FALSE(r.wasDestroyed());
    EXPECT_TRUE(up.wasDestroyed());
}

}  // namespace
}  // namespace vm
