#pragma once
// A timing wheel for waits that come due by a clock (game or real seconds). Adding is O(1); each
// frame's collection visits only the buckets the clock has passed since the last one. Entries come
// out in bucket order (a bucket is `quantum` seconds), first-in first-out within a bucket, so the
// order is deterministic. An entry added in a frame never comes out in that same frame.
#include <bit>
#include <cmath>
#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "platform/core/ChunkedVector.h"

namespace vm {

template <class Payload>
class TimerWheel {
public:
    /// `bucketCount` is rounded up to a power of two.
    explicit TimerWheel(double quantumSeconds = 1.0 / 1024.0, size_t bucketCount = 4096)
        : quantum_(quantumSeconds), inverseQuantum_(1.0 / quantumSeconds), buckets_(std::bit_ceil(bucketCount)),
          mask_(int64_t(buckets_.size()) - 1) {}

    /// Queues `payload` to come due at `due` seconds; `frame` is the frame it is queued in.
    void add(double due, uint64_t frame, const Payload& payload) {
        append(incoming_, make({due, frame, payload}));
        ++incomingCount_;
    }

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
            List& bucket = buckets_[size_t(b & mask_)];
            if (!bucket.head) continue;
            // Take the bucket out: fn may add, and adds go to the incoming list, never here.
            Node* node = std::exchange(bucket, List{}).head;
            while (node) {
                Node* next = node->next;
                if (next) __builtin_prefetch(next);  // fn takes long enough to bring it in
                if (node->entry.due <= now) {
                    --count_;
                    const Payload payload = node->entry.payload;
                    release(node);  // before fn, so that what fn adds can take its place
                    fn(payload);
                } else {
                    append(bucket, node);  // only in the bucket the clock is inside
                }
                node = next;
            }
        }
        cursor_ = nowBucket;
    }

    size_t size() const { return count_ + incomingCount_; }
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
    /// Entries live in one pool of nodes, each bucket (and the incoming list) a first-in first-out
    /// chain through it: the wheel holds about as many entries as are waiting, where a vector per
    /// bucket kept the room of the most that bucket ever held, and the room of its doubling. Nodes
    /// never move (the pool grows by chunks), so the chains link them directly.
    struct Node {
        Entry entry;
        Node* next = nullptr;
    };
    struct List {
        Node* head = nullptr;
        Node* tail = nullptr;
    };

    int64_t bucketOf(double t) const { return int64_t(std::floor(t * inverseQuantum_)); }

    Node* make(const Entry& e) {
        Node* node = free_;
        if (node) free_ = node->next;
        else node = &nodes_.emplace_back();
        node->entry = e;
        return node;
    }
    void release(Node* node) {
        node->next = free_;
        free_ = node;
    }
    static void append(List& list, Node* node) {
        node->next = nullptr;
        if (list.tail) list.tail->next = node;
        else list.head = node;
        list.tail = node;
    }

    void place(Node* node) {
        const Entry& e = node->entry;
        int64_t b = std::max(bucketOf(e.due), cursor_);
        if (b >= cursor_ + int64_t(buckets_.size())) {
            overflow_.push(e);
            release(node);
            return;
        }
        append(buckets_[size_t(b & mask_)], node);
    }

    void admit(uint64_t frame) {
        // Entries beyond the wheel's reach wait in a heap until the cursor comes close.
        while (!overflow_.empty() && bucketOf(overflow_.top().due) < cursor_ + int64_t(buckets_.size())) {
            Entry e = overflow_.top();
            overflow_.pop();
            place(make(e));
        }
        if (incomingCount_ == 0) return;
        Node* node = std::exchange(incoming_, List{}).head;
        while (node) {
            Node* next = node->next;
            if (node->entry.frame < frame) {
                --incomingCount_;
                place(node);
                ++count_;
            } else {
                append(incoming_, node);
            }
            node = next;
        }
    }

    double quantum_, inverseQuantum_;
    int64_t cursor_ = 0;
    size_t count_ = 0;  // in the buckets and the overflow heap
    std::vector<List> buckets_;
    int64_t mask_;
    List incoming_;
    size_t incomingCount_ = 0;
    ChunkedVector<Node, 8> nodes_;
    Node* free_ = nullptr;  // chain of unused nodes
    std::priority_queue<Entry, std::vector<Entry>, Later> overflow_;
};

}  // namespace vm
