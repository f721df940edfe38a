#pragma once
// A growing array of records in fixed chunks: indexing is a shift and a mask, an element never
// moves once made, and growth adds one chunk instead of doubling the whole array. For large records
// kept by the thousand (the physics world's collider and body records), whose doubling vector left
// up to half its room unused and copied every record at each growth.
#include <cstddef>
#include <memory>
#include <vector>

namespace vm {

template <class T, size_t kChunkBits = 6>
class ChunkedVector {
public:
    static constexpr size_t kChunk = size_t(1) << kChunkBits;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
    /// Appends a value-initialised element (chunks are made whole, value-initialised) and returns it.
    T& emplace_back() {
        if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<T[]>(kChunk));
        return (*this)[size_++];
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
