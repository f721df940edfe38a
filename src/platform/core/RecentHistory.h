#pragma once
// An append-only record that keeps only its recent entries. Behaviours that remember what was asked
// of them (an animator's parameter writes, the clips a source or a clip player started) record into
// one, so that memory stays flat however long a session runs, while questions about the recent past
// ("which clips played in the last seconds, and when") can still be answered from the entries' times.
//
// At least the last kKept entries are always there, oldest first, in one contiguous vector; once it
// holds twice that many, the older half goes (constant time per entry on average). A record that is
// never written (the engine keeps no histories) costs one pointer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vm {

template <class T>
class RecentHistory {
public:
    /// The fewest recent entries kept (at most twice as many are held).
    static constexpr size_t kKept = 256;

    void push(T entry) {
        if (!kept_) kept_ = std::make_unique<Kept>();  // made at the first entry: most never get one
        std::vector<T>& e = kept_->entries;
        if (e.size() >= 2 * kKept) e.erase(e.begin(), e.end() - std::ptrdiff_t(kKept - 1));
        e.push_back(std::move(entry));
        ++kept_->recorded;
    }
    /// The entries kept, oldest first.
    const std::vector<T>& entries() const {
        static const std::vector<T> kNone;
        return kept_ ? kept_->entries : kNone;
    }
    /// How many entries were ever recorded (kept or dropped) since the last clear.
    uint64_t recorded() const { return kept_ ? kept_->recorded : 0; }
    void clear() { kept_.reset(); }

private:
    struct Kept {
        std::vector<T> entries;
        uint64_t recorded = 0;
    };
    std::unique_ptr<Kept> kept_;  // none until the first entry
};

}  // namespace vm
