#pragma once
// A timing wheel for waits that come due by a clock (game or real seconds). Adding is O(1); each
// frame's collection visits only the buckets the clock has passed since the last one. Entries come
// out in bucket order (a bucket is `quantum` seconds), first-in first-out within a bucket, so the
// order is deterministic. An entry added in a frame never comes out in that same frame.
#include <bit>
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

namespace vm {

template <class Payload>
class TimerWheel {
public:
    /// `bucketCount` is rounded up to a power of two.
    explicit TimerWheel(double quantumSeconds = 1.0 / 1024.0, size_t bucketCount = 4096)
        : quantum_(quantumSeconds), inverseQuantum_(1.0 / quantumSeconds), buckets_(std::bit_ceil(bucketCount)),
          mask_(int64_t(buckets_.size()) - 1) {}

    /// Queues `payload` to come due at `due` seconds; `frame` is the frame it is queued in.
    void add(double due, uint64_t frame, const Payload& payload) { incoming_.push_back({due, frame, payload}); }

    /// Calls fn(payload) for every entry due at `now` that was queued before `frame`. fn may add.
    template <class F>
    void collect(double now, uint64_t frame, F&& fn) {
        admit(frame);
        int64_t nowBucket = bucketOf(now);
        if (nowBucket < cursor_) nowBucket = cursor_;
        if (count_ == 0) {  // nothing in the wheel: just move the cursor
            cursor_ = nowBucket;
            return;
        }
        int64_t span = std::min<int64_t>(nowBucket - cursor_ + 1, int64_t(buckets_.size()));
        for (int64_t i = 0; i < span; ++i) {
            int64_t b = cursor_ + i;
            auto& bucket = buckets_[size_t(b & mask_)];
            if (bucket.empty()) continue;
            // Take the bucket out: fn may add, and adds go to the incoming list, never here.
            std::vector<Entry> list;
            list.swap(bucket);
            for (size_t k = 0; k < list.size(); ++k) {
                if (list[k].due <= now) {
                    --count_;
                    fn(list[k].payload);
                } else {
                    bucket.push_back(list[k]);  // only in the bucket the clock is inside
                }
            }
            if (bucket.empty()) {
                list.clear();
                bucket.swap(list);  // keep the capacity
            }
        }
        cursor_ = nowBucket;
    }

    size_t size() const { return count_ + incoming_.size(); }
    bool empty() const { return size() == 0; }

private:
    struct Entry {
        double due;
        uint64_t frame;
        Payload payload;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const { return a.due > b.due; }
    };

    int64_t bucketOf(double t) const { return int64_t(std::floor(t * inverseQuantum_)); }

    void place(const Entry& e) {
        int64_t b = std::max(bucketOf(e.due), cursor_);
        if (b >= cursor_ + int64_t(buckets_.size())) {
            overflow_.push(e);
            return;
        }
        buckets_[size_t(b & mask_)].push_back(e);
    }

    void admit(uint64_t frame) {
        // Entries beyond the wheel's reach wait in a heap until the cursor comes close.
        while (!overflow_.empty() && bucketOf(overflow_.top().due) < cursor_ + int64_t(buckets_.size())) {
            Entry e = overflow_.top();
            overflow_.pop();
            place(e);
        }
        if (incoming_.empty()) return;
        size_t keep = 0;
        for (size_t i = 0; i < incoming_.size(); ++i) {
            const Entry& e = incoming_[i];
            if (e.frame < frame) {
                place(e);
                ++count_;
            } else {
                incoming_[keep++] = e;
            }
        }
        incoming_.resize(keep);
    }

    double quantum_, inverseQuantum_;
    int64_t cursor_ = 0;
    size_t count_ = 0;
    std::vector<std::vector<Entry>> buckets_;
    int64_t mask_;
    std::vector<Entry> incoming_;
    std::priority_queue<Entry, std::vector<Entry>, Later> overflow_;
};

}  // namespace vm
