#pragma once
// An append-only record that keeps only its recent entries. Behaviours that remember what was asked
// of them (an animator's parameter writes, the clips a source or a clip player started) record into
// one, so that memory stays flat however long a session runs, while questions about the recent past
// ("which clips played in the last seconds, and when") can still be answered from the entries' times.
//
// At least the last kKept entries are always there, oldest first, in one contiguous vector; once it
// holds twice that many, the older half goes (constant time per entry on average).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vm {

template <class T>
class RecentHistory {
public:
    /// The fewest recent entries kept (at most twice as many are held).
    static constexpr size_t kKept = 256;

    void push(T entry) {
        if (entries_.size() >= 2 * kKept) entries_.erase(entries_.begin(), entries_.end() - std::ptrdiff_t(kKept - 1));
        entries_.push_back(std::move(entry));
        ++recorded_;
    }
    /// The entries kept, oldest first.
    const std::vector<T>& entries() const { return entries_; }
    /// How many entries were ever recorded (kept or dropped) since the last clear.
    uint64_t recorded() const { return recorded_; }
    void clear() {
        entries_.clear();
        recorded_ = 0;
    }

private:
    std::vector<T> entries_;
    uint64_t recorded_ = 0;
};

}  // namespace vm
