// The timing wheel against a plain list of every entry, sorted at each collection: the same
// entries come out in the same frames and the same order, also when what comes out queues more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "helpers/TestRandom.h"
#include "platform/core/TimerWheel.h"

namespace vm {
namespace {

using vm::testing::Lcg;

constexpr double kQuantum = 1.0 / 1024.0;
constexpr size_t kBuckets = 4096;  // a reach of 4 s

int64_t bucketOf(double t) { return int64_t(std::floor(t / kQuantum)); }

/// Every entry in one list. An entry joins the wheel at the first collection of a later frame than
/// the one it was queued in, into the bucket of its due time or, if that has passed, the bucket
/// the clock stands in; a collection hands out every joined entry that is due, by bucket, and in a
/// bucket in the order they joined.
class PlainTimers {
public:
    void add(double due, uint64_t frame, int id) { entries_.push_back({due, frame, id}); }

    std::vector<int> collect(double now, uint64_t frame) {
        for (Entry& e : entries_)
            if (!e.joined && e.frame < frame) {
                e.joined = true;
                e.bucket = std::max(bucketOf(e.due), cursor_);
                e.joinOrder = joins_++;
            }
        std::vector<const Entry*> due;
        for (const Entry& e : entries_)
            if (e.joined && !e.out && e.due <= now) due.push_back(&e);
        std::sort(due.begin(), due.end(), [](const Entry* a, const Entry* b) {
            return std::tie(a->bucket, a->joinOrder) < std::tie(b->bucket, b->joinOrder);
        });
        std::vector<int> ids;
        for (const Entry* e : due) ids.push_back(e->id);
        for (Entry& e : entries_)
            if (e.joined && e.due <= now) e.out = true;
        cursor_ = std::max(cursor_, bucketOf(now));
        return ids;
    }

private:
    struct Entry {
        double due;
        uint64_t frame;
        int id;
        bool joined = false, out = false;
        int64_t bucket = 0;
        uint64_t joinOrder = 0;
    };
    std::vector<Entry> entries_;
    int64_t cursor_ = 0;
    uint64_t joins_ = 0;
};

/// What an entry that comes out queues in turn: every third one waits again for a time of its own.
double requeueDelay(int id) { return id % 3 == 0 ? 0.001 * double(id % 1700) : -1.0; }

TEST(TimerWheelTest, HandsOutWhatAPlainSortedListHandsOutFrameByFrame) {
    TimerWheel<int> wheel(kQuantum, kBuckets);
    PlainTimers plain;
    Lcg rnd{2024u};
    double now = 0;
    int nextId = 0;
    size_t pending = 0, handedOut = 0;
    for (uint64_t frame = 1; frame <= 3000; ++frame) {
        // The clock mostly moves a frame, sometimes stands still (time scale 0), sometimes leaps.
        const float step = rnd.next();
        now += step < 0.1f ? 0.0 : step < 0.95f ? 1.0 / 60.0 : 0.3;
        const int adds = int(rnd.next() * 6.f);
        for (int k = 0; k < adds; ++k) {
            // Waits up to 3.5 s, some already over (they go in the bucket the clock is in), some
            // on a bucket's edge.
            const float kind = rnd.next();
            double due = kind < 0.1f ? now - 0.05 : kind < 0.2f ? double(bucketOf(now) + 3) * kQuantum : now + rnd.range(0.f, 3.5f);
            wheel.add(due, frame, nextId);
            plain.add(due, frame, nextId);
            ++nextId;
            ++pending;
        }
        std::vector<int> fromWheel;
        wheel.collect(now, frame, [&](int id) {
            fromWheel.push_back(id);
            if (double d = requeueDelay(id); d >= 0) {
                wheel.add(now + d, frame, nextId + int(fromWheel.size()) * 100000);
            }
        });
        const std::vector<int> expected = plain.collect(now, frame);
        ASSERT_EQ(fromWheel, expected) << "frame " << frame;
        size_t requeued = 0;
        for (size_t k = 0; k < expected.size(); ++k)
            if (double d = requeueDelay(expected[k]); d >= 0) {
                plain.add(now + d, frame, nextId + int(k + 1) * 100000);
                ++requeued;
            }
        handedOut += expected.size();
        pending = pending + requeued - expected.size();
        ASSERT_EQ(wheel.size(), pending) << "frame " << frame;
        nextId += 1;
    }
    EXPECT_GT(handedOut, 5000u);  // the run exercised the wheel
}

TEST(TimerWheelTest, WaitsBeyondTheWheelsReachComeOutOnTimeAndInBucketOrder) {
    TimerWheel<int> wheel(kQuantum, kBuckets);
    Lcg rnd{99u};
    struct Waiting {
        double due;
        uint64_t frame;
        bool out = false;
    };
    std::vector<Waiting> entries;
    double now = 0;
    int64_t cursor = 0;
    for (uint64_t frame = 1; frame <= 2400; ++frame) {
        now += 1.0 / 60.0;
        if (frame < 1200)
            for (int k = int(rnd.next() * 3.f); k > 0; --k) {
                const double due = now + (rnd.next() < 0.5f ? rnd.range(0.f, 2.f) : rnd.range(4.f, 12.f));
                wheel.add(due, frame, int(entries.size()));
                entries.push_back({due, frame});
            }
        std::vector<int> out;
        wheel.collect(now, frame, [&](int id) { out.push_back(id); });
        int64_t lastBucket = INT64_MIN;
        for (int id : out) {
            Waiting& e = entries[size_t(id)];
            ASSERT_FALSE(e.out) << "entry " << id << " came out twice";
            e.out = true;
            EXPECT_LE(e.due, now);
            EXPECT_LT(e.frame, frame);
            const int64_t bucket = std::max(bucketOf(e.due), cursor);
            EXPECT_GE(bucket, lastBucket) << "entry " << id << " out of bucket order";
            lastBucket = bucket;
        }
        // Nothing that was due stays behind.
        for (const Waiting& e : entries) {
            if (!e.out && e.frame < frame) {
                ASSERT_GT(e.due, now) << "frame " << frame;
            }
        }
        cursor = std::max(cursor, bucketOf(now));
    }
    EXPECT_TRUE(wheel.empty());
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const Waiting& e) { return e.out; }));
}

}  // namespace
}  // namespace vm
