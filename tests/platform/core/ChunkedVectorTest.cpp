// The chunked array against a plain vector doing the same appends, writes, removals and shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "helpers/TestRandom.h"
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

/// Writes its id into a shared log when it is destroyed.
struct Logged {
    int id = -1;
    std::vector<int>* log = nullptr;
    Logged() = default;
    Logged(int i, std::vector<int>* l) : id(i), log(l) {}
    Logged(Logged&& o) noexcept : id(std::exchange(o.id, -1)), log(std::exchange(o.log, nullptr)) {}
    Logged& operator=(Logged&& o) noexcept {
        if (this != &o) {
            if (log) log->push_back(id);
            id = std::exchange(o.id, -1);
            log = std::exchange(o.log, nullptr);
        }
        return *this;
    }
    ~Logged() {
        if (log) log->push_back(id);
    }
};

TEST(ChunkedVectorTest, RemovalsAndShrinksMatchAVectorAndGiveBackChunks) {
    vm::testing::Lcg rnd{12345u};
    ChunkedVector<std::unique_ptr<int>, 2> chunked;  // chunks of 4
    std::vector<int> reference;
    for (int round = 0; round < 400; ++round) {
        const float what = rnd.next();
        if (what < 0.55f) {
            chunked.push_back(std::make_unique<int>(round));
            reference.push_back(round);
        } else if (what < 0.7f && !reference.empty()) {
            chunked.pop_back();
            reference.pop_back();
        } else if (what < 0.85f) {
            const int mod = 2 + int(rnd.next() * 4.f);
            const size_t removed = chunked.erase_if([&](const std::unique_ptr<int>& p) { return *p % mod == 0; });
            EXPECT_EQ(removed, size_t(std::erase_if(reference, [&](int v) { return v % mod == 0; })));
        } else {
            const size_t n = size_t(rnd.next() * float(reference.size() + 1)) % (reference.size() + 1);
            chunked.truncate(n);
            reference.resize(n);
        }
        ASSERT_EQ(chunked.size(), reference.size()) << round;
        for (size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(*chunked[i], reference[i]) << round << " at " << i;
        if (!reference.empty()) {
            EXPECT_EQ(*chunked.back(), reference.back());
        }
        // Room for what is held, rounded up to a chunk, and one spare chunk at most.
        const size_t chunksInUse = (reference.size() + 3) / 4;
        EXPECT_LE(chunked.capacity(), (chunksInUse + 1) * 4) << round;
        EXPECT_GE(chunked.capacity(), reference.size());
    }
    // What a shrink dropped comes back fresh.
    chunked.clear();
    EXPECT_TRUE(chunked.empty());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(chunked.emplace_back(), nullptr) << i;
}

TEST(ChunkedVectorTest, ShrinksDestroyInIndexOrderAsAVectorClearDoes) {
    std::vector<int> destroyed;
    {
        ChunkedVector<Logged, 2> chunked;
        for (int i = 0; i < 11; ++i) chunked.push_back(Logged(i, &destroyed));
        destroyed.clear();  // the moved-from temporaries log nothing; keep only the drops below
        chunked.erase_if([](const Logged& e) { return e.id == 1 || e.id == 6; });
        // The kept ones moved down over the removed ones, which went in index order.
        ASSERT_EQ(chunked.size(), 9u);
        EXPECT_EQ(destroyed, (std::vector<int>{1, 6}));
        destroyed.clear();
        chunked.truncate(5);
        EXPECT_EQ(destroyed, (std::vector<int>{7, 8, 9, 10}));
        destroyed.clear();
        chunked.clear();
        EXPECT_EQ(destroyed, (std::vector<int>{0, 2, 3, 4, 5}));
        destroyed.clear();
    }
    EXPECT_TRUE(destroyed.empty());  // nothing left to destroy twice
}

}  // namespace
}  // namespace vm
