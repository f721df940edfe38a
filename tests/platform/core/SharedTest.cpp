#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Shared.h"

namespace vm {
namespace {

/// Counts the values alive, so that a value kept too long or freed twice shows.
struct Counted {
    static inline int alive = 0;
    std::vector<std::string> names;
    int number = 7;
    Counted() { ++alive; }
    Counted(const Counted& o) : names(o.names), number(o.number) { ++alive; }
    ~Counted() { --alive; }
};

TEST(Shared, ANeverWrittenHolderReadsTheDefaultAndStoresNothing) {
    (void)*Shared<Counted>();  // the one default value, made at the first read
    const int base = Counted::alive;
    {
        Shared<Counted> a;
        Shared<Counted> b = a;
        Shared<Counted> c;
        EXPECT_EQ(a->number, 7);
        EXPECT_TRUE(b->names.empty());
        EXPECT_TRUE(b.sameAs(a));
        EXPECT_TRUE(c.sameAs(a));
        EXPECT_EQ(Counted::alive, base);
    }
    EXPECT_EQ(Counted::alive, base);
}

TEST(Shared, CopiesShareUntilOneWritesAndThenOnlyTheWriterChanges) {
    (void)*Shared<Counted>();  // the default value exists from here on
    const int base = Counted::alive;
    {
        Shared<Counted> original;
        original.write().names = {"Idle", "Attack"};
        EXPECT_EQ(Counted::alive, base + 1);
        Shared<Counted> first = original;
        Shared<Counted> second = original;
        EXPECT_TRUE(first.sameAs(original));
        EXPECT_TRUE(second.sameAs(original));
        EXPECT_EQ(Counted::alive, base + 1);  // one value for three holders

        first.write().names.push_back("Run");
        EXPECT_FALSE(first.sameAs(original));
        EXPECT_TRUE(second.sameAs(original));
        EXPECT_EQ(Counted::alive, base + 2);
        EXPECT_EQ(first->names, (std::vector<std::string>{"Idle", "Attack", "Run"}));
        EXPECT_EQ(original->names, (std::vector<std::string>{"Idle", "Attack"}));
        EXPECT_EQ(second->names, (std::vector<std::string>{"Idle", "Attack"}));

        // A holder that reads its value alone writes it in place.
        const Counted* own = &*first;
        first.write().number = 3;
        EXPECT_EQ(&*first, own);
        EXPECT_EQ(Counted::alive, base + 2);

        // The original written after its copies: the copies keep what they had.
        original.write().number = 11;
        EXPECT_EQ(second->number, 7);
        EXPECT_EQ(original->number, 11);
        EXPECT_EQ(Counted::alive, base + 3);

        // Assignment lets go of the old value once nothing else holds it.
        second = first;
        EXPECT_TRUE(second.sameAs(first));
        EXPECT_EQ(Counted::alive, base + 2);
        Shared<Counted> moved = std::move(second);
        EXPECT_TRUE(moved.sameAs(first));
        EXPECT_EQ(Counted::alive, base + 2);
    }
    EXPECT_EQ(Counted::alive, base);  // every stored value is gone with its last holder
}

}  // namespace
}  // namespace vm
