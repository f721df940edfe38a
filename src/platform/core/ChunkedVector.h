#pragma once
// A growing array of records in fixed chunks: indexing is a shift and a mask, an element never
// moves once made, and growth adds one chunk instead of doubling the whole array. For what is kept
// by the thousand and grows with the number of NPCs (the engine's lists of objects and behaviours,
// the timer wheels' entries, the physics world's records): a doubling vector leaves up to half its
// room unused at its worst point, keeps the room of its largest size after it shrinks, and copies
// every element at each growth. Here a shrink gives back every chunk past the last one in use but one (kept so that a
// list going to and fro across a chunk boundary does not free and make a chunk each time).
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vm {

template <class T, size_t kChunkBits = 6>
class ChunkedVector {
public:
    static constexpr size_t kChunk = size_t(1) << kChunkBits;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    /// Elements the chunks made so far can hold.
    size_t capacity() const { return chunks_.size() * kChunk; }
    T& operator[](size_t i) { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    /// Appends a value-initialised element (chunks are made whole, value-initialised, and an
    /// element dropped by a shrink is reset to that state) and returns it.
    T& emplace_back() {
        if (size_ == capacity()) chunks_.push_back(std::make_unique<T[]>(kChunk));
        return (*this)[size_++];
    }
    void push_back(T value) { emplace_back() = std::move(value); }
    void pop_back() { truncate(size_ - 1); }
    void clear() { truncate(0); }

    /// Shrinks to the first `n` elements (n <= size()): the dropped ones are reset, in index order,
    /// and the chunks past the one the last element is in, but one, are freed.
    void truncate(size_t n) {
        for (size_t i = n; i < size_; ++i) (*this)[i] = T{};
        size_ = std::min(n, size_);
        const size_t inUse = (size_ + kChunk - 1) >> kChunkBits;
        if (chunks_.size() > inUse + 1) chunks_.resize(inUse + 1);
    }

    /// Removes every element for which pred(element) holds, keeping the others in order (as
    /// std::erase_if on a vector); returns how many went.
    template <class Pred>
    size_t erase_if(Pred pred) {
        size_t kept = 0;
        for (size_t i = 0; i < size_; ++i) {
            T& e = (*this)[i];
            if (pred(std::as_const(e))) continue;
            if (kept != i) (*this)[kept] = std::move(e);
            ++kept;
        }
        const size_t removed = size_ - kept;
        truncate(kept);
        return removed;
    }

    /// Calls fn(element) for the first `n` elements in index order, a chunk at a time (the walk
    /// of a loop that runs every frame). fn may write elements and append; the vector must not
    /// shrink meanwhile.
    template <class F>
    void walk(size_t n, F&& fn) {
        for (size_t first = 0; first < n; first += kChunk) {
            T* chunk = chunks_[first >> kChunkBits].get();
            const size_t count = std::min(kChunk, n - first);
            for (size_t j = 0; j < count; ++j) fn(chunk[j]);
        }
    }

    /// Walks the elements in index order.
    template <class V, class Self>
    class Iter {
    public:
        Iter(Self* v, size_t i) : v_(v), i_(i) {}
        V& operator*() const { return (*v_)[i_]; }
        V* operator->() const { return &(*v_)[i_]; }
        Iter& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const Iter& o) const { return i_ == o.i_; }
        bool operator!=(const Iter& o) const { return i_ != o.i_; }

    private:
        Self* v_;
        size_t i_;
    };
    using iterator = Iter<T, ChunkedVector>;
    using const_iterator = Iter<const T, const ChunkedVector>;
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

}  // namespace vm
