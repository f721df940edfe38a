#pragma once
// A value that copies hold together until one of them writes to it (copy on write). Behaviours keep
// the data that every copy of a template has in common (a clip player's clips, an NPC's sounds) in
// one: copying a template costs each copy a pointer and a count, and the first write to a copy (or
// to the template) gives the writer its own value, so the others never see it.
//
// A holder that was never written reads the type's default value without storing anything. Counts
// are not atomic, like the life records of scene objects: behaviours are copied and written on the
// main thread only.
#include <cstdint>
#include <utility>

namespace vm {

template <class T>
class Shared {
public:
    Shared() = default;
    Shared(const Shared& o) noexcept : block_(o.block_) {
        if (block_) ++block_->holders;
    }
    Shared(Shared&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    Shared& operator=(Shared o) noexcept {
        std::swap(block_, o.block_);
        return *this;
    }
    ~Shared() { release(); }

    const T& operator*() const { return block_ ? block_->value : defaultValue(); }
    const T* operator->() const { return &**this; }

    /// The value to change in place: first copied when another holder reads the same one.
    T& write() {
        if (!block_) {
            block_ = new Block{1, T{}};
        } else if (block_->holders > 1) {
            Block* own = new Block{1, block_->value};
            release();
            block_ = own;
        }
        return block_->value;
    }

    /// True when both read one stored value (two holders that were never written read the default).
    bool sameAs(const Shared& o) const { return block_ == o.block_; }

private:
    struct Block {
        uint32_t holders;
        T value;
    };
    static const T& defaultValue() {
        static const T kDefault{};
        return kDefault;
    }
    void release() noexcept {
        if (block_ && --block_->holders == 0) delete block_;
        block_ = nullptr;
    }

    Block* block_ = nullptr;  // none until the first write
};

}  // namespace vm
