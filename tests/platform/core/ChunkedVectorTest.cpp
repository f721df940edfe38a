// The chunked array against a plain vector doing the same appends and writes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/ChunkedVector.h"

namespace vm {
namespace {

struct Record {
    int id = -1;
    std::unique_ptr<int> owned;  // records that cannot be copied, as the physics world's
};

TEST(ChunkedVectorTest, HoldsWhatAVectorHoldsAndNeverMovesAnElement) {
    ChunkedVector<Record, 3> chunked;  // chunks of 8
    std::vector<int> reference;
    std::vector<const Record*> addresses;
    for (int i = 0; i < 100; ++i) {
        Record& r = chunked.emplace_back();
        EXPECT_EQ(r.id, -1);  // a fresh element, as a vector's emplace_back makes it
        EXPECT_EQ(r.owned, nullptr);
        r.id = i * 7;
        r.owned = std::make_unique<int>(i);
        reference.push_back(i * 7);
        addresses.push_back(&r);
        if (i % 9 == 0) chunked[size_t(i / 2)].id += 1, reference[size_t(i / 2)] += 1;
    }
    ASSERT_EQ(chunked.size(), reference.size());
    size_t k = 0;
    for (const Record& r : chunked) {
        EXPECT_EQ(r.id, reference[k]) << k;
        EXPECT_EQ(*r.owned, int(k));
        EXPECT_EQ(&r, addresses[k]) << k;  // growth never moved it
        ++k;
    }
    EXPECT_EQ(k, reference.size());
    const ChunkedVector<Record, 3>& view = chunked;
    EXPECT_EQ(view[63].id, reference[63]);
    EXPECT_TRUE(ChunkedVector<Record>{}.empty());
}

}  // namespace
}  // namespace vm
