// A vector of small trivially copyable records kept in large chunks that ask the kernel for
// transparent huge pages. Growing never copies records (no reallocation), the first write to
// fresh memory is cheap, and indexing is a shift and a mask. Random-access iterators, so the
// standard algorithms (sort, rotate, move) work on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <vector>

namespace tw {

namespace detail {
// Every chunk is mapped and unmapped with the same size, kChunkItems * sizeof(T).
void* MapChunk(size_t bytes);
void UnmapChunk(void* p, size_t bytes);
}  // namespace detail

template <class T>
class TRecordVector {
  // Records are placed in raw chunk memory, shifted with std::move and dropped by lowering FSize
  // alone, so no destructor of theirs ever runs.
  static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

 public:
  // Record i lives in chunk i >> 17 at slot i & kChunkMask: index 300000 is chunk 2, slot 37856.
  static constexpr size_t kChunkShift = 17;
  static constexpr size_t kChunkItems = size_t(1) << kChunkShift;  // 128 Ki records a chunk
  static constexpr size_t kChunkMask = kChunkItems - 1;

  // Holds the owner and an index, not a pointer, so stepping across a chunk boundary needs nothing
  // special. Comparisons look at the index only, so both iterators must come from one vector.
  template <class V, class Owner>
  class TIterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_const_t<V>;
    using difference_type = std::ptrdiff_t;
    using pointer = V*;
    using reference = V&;

    TIterator() = default;
    TIterator(Owner* owner, size_t index) : FOwner(owner), FIndex(index) {}
    // Lets an iterator convert to a const_iterator.
    template <class V2, class O2>
    TIterator(const TIterator<V2, O2>& other) : FOwner(other.FOwner), FIndex(other.FIndex) {}

    reference operator*() const { return (*FOwner)[FIndex]; }
    pointer operator->() const { return &(*FOwner)[FIndex]; }
    reference operator[](difference_type n) const { return (*FOwner)[FIndex + n]; }
    TIterator& operator++() {
      ++FIndex;
      return *this;
    }
    TIterator operator++(int) {
      TIterator t = *this;
      ++FIndex;
      return t;
    }
    TIterator& operator--() {
      --FIndex;
      return *this;
    }
    TIterator operator--(int) {
      TIterator t = *this;
      --FIndex;
      return t;
    }
    TIterator& operator+=(difference_type n) {
      FIndex += n;
      return *this;
    }
    TIterator& operator-=(difference_type n) {
      FIndex -= n;
      return *this;
    }
    friend TIterator operator+(TIterator it, difference_type n) { return it += n; }
    friend TIterator operator+(difference_type n, TIterator it) { return it += n; }
    friend TIterator operator-(TIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const TIterator& a, const TIterator& b) {
      return static_cast<difference_type>(a.FIndex) - static_cast<difference_type>(b.FIndex);
    }
    friend bool operator==(const TIterator& a, const TIterator& b) { return a.FIndex == b.FIndex; }
    friend auto operator<=>(const TIterator& a, const TIterator& b) {
      return a.FIndex <=> b.FIndex;
    }
    size_t Index() const { return FIndex; }

   private:
    template <class, class>
    friend class TIterator;
    Owner* FOwner = nullptr;
    size_t FIndex = 0;
  };
  using iterator = TIterator<T, TRecordVector>;
  using const_iterator = TIterator<const T, const TRecordVector>;
  using value_type = T;

  TRecordVector() = default;
  ~TRecordVector() { shrink_to_fit_all(); }
  // Copying is disabled because the chunk pointers are owned and unmapped by the destructor.
  TRecordVector(const TRecordVector&) = delete;
  TRecordVector& operator=(const TRecordVector&) = delete;

  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  // No bounds check; at() is the checked form.
  T& operator[](size_t i) { return FChunks[i >> kChunkShift][i & kChunkMask]; }
  const T& operator[](size_t i) const { return FChunks[i >> kChunkShift][i & kChunkMask]; }
  T& at(size_t i) {
    if (i >= FSize) throw std::out_of_range("record index");
    return (*this)[i];
  }
  // Needs a non-empty vector.
  T& back() { return (*this)[FSize - 1]; }
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, FSize); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, FSize); }

  T& emplace_back() {
    // A new chunk is added exactly when FSize reaches the capacity, e.g. at 131072 records with
    // one chunk. Existing records never move, so earlier references stay valid.
    if ((FSize >> kChunkShift) >= FChunks.size()) AddChunk();
    T* slot = &(*this)[FSize];
    ::new (static_cast<void*>(slot)) T();
    ++FSize;
    return *slot;
  }
  void push_back(const T& value) { emplace_back() = value; }
  // pop_back, clear and resize only change FSize; the chunks stay mapped for reuse until Trim.
  void pop_back() { --FSize; }
  iterator insert(iterator pos, const T& value) {
    // The index is taken before emplace_back so it still names the slot; the records from there to
    // the old end then shift up one, starting from the back.
    size_t index = pos.Index();
    emplace_back();
    std::move_backward(begin() + index, end() - 1, end());
    (*this)[index] = value;
    return begin() + index;
  }
  iterator erase(iterator pos) {
    // Shifts the following records down one; pos must not be end().
    std::move(pos + 1, end(), pos);
    --FSize;
    return pos;
  }
  // Shrinks (or grows with default records).
  void resize(size_t n) {
    while (FSize < n) emplace_back();
    FSize = n;
  }
  void clear() { FSize = 0; }
  // Frees the chunks that hold no records (all of them when empty).
  void shrink_to_fit() { Trim(0); }
  // Frees the chunks that hold no records, keeping at least `keepChunks` of them.
  void Trim(size_t keepChunks) {
    // The chunks in use are FSize rounded up to whole chunks: 131073 records keep 2, and 0 records
    // keep none unless keepChunks asks for more.
    size_t needed = std::max((FSize + kChunkMask) >> kChunkShift, keepChunks);
    while (FChunks.size() > needed) {
      detail::UnmapChunk(FChunks.back(), kChunkItems * sizeof(T));
      FChunks.pop_back();
    }
  }
  size_t capacity() const { return FChunks.size() * kChunkItems; }

 private:
  // One pointer per chunk, in index order.
  std::vector<T*> FChunks;
  size_t FSize = 0;

  void AddChunk() { FChunks.push_back(static_cast<T*>(detail::MapChunk(kChunkItems * sizeof(T)))); }
  // Frees every chunk; run by the destructor.
  void shrink_to_fit_all() {
    FSize = 0;
    shrink_to_fit();
  }
};

}  // namespace tw
