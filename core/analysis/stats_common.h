// What the four statistics engines share: the "Apply filter" gate and the index that finds a
// key's row without searching the list.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tw {

class TFilter;

// The "Apply filter" toggle of an analysis window: while a filter is set, every frame from any
// source must pass it before it is counted. Set and read from any thread.
class TFilterGate {
 public:
  void Set(TFilter* filter) { FFilter.store(filter, std::memory_order_release); }
  TFilter* Get() const { return FFilter.load(std::memory_order_acquire); }
  bool Passes(const uint8_t* bytes, uint16_t length) const;

 private:
  std::atomic<TFilter*> FFilter{nullptr};
};

// Finds a row by its key's hash in a list that keeps its own order (first appearance, or the
// user's sort). Open addressing with linear probing; a slot holds the key's hash and the row's
// position + 1. The caller compares the row's key itself, and calls Rebuild after reordering.
class THashIndex {
 public:
  // The position of the row whose hash is `hash` and for which `same(position)` holds; -1 when
  // there is none.
  template <class Same>
  int64_t Find(uint32_t hash, Same same) const {
    if (FSlots.empty()) return -1;
    for (size_t i = hash & FMask;; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (slot.Position == 0) return -1;
      if (slot.Hash == hash && same(slot.Position - 1)) return slot.Position - 1;
    }
  }
  void Insert(uint32_t hash, uint32_t position);
  void Clear();
  // After the rows moved: `hashOf(position)` for every position below `count`.
  template <class HashOf>
  void Rebuild(size_t count, HashOf hashOf) {
    Clear();
    for (size_t p = 0; p < count; ++p) Insert(hashOf(p), static_cast<uint32_t>(p));
  }

 private:
  struct TSlot {
    uint32_t Hash = 0;
    uint32_t Position = 0;  // 0: empty
  };
  void Grow();
  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  size_t FCount = 0;
};

// A 32-bit mix of up to 64 bits (the finaliser of MurmurHash3).
inline uint32_t MixHash(uint64_t k) {
  k ^= k >> 33;
  k *= 0xFF51AFD7ED558CCDull;
  k ^= k >> 33;
  k *= 0xC4CEB9FE1A85EC53ull;
  k ^= k >> 33;
  return static_cast<uint32_t>(k);
}

// "50.0%", "33.33%", "100.0%": `part` of `whole` in percent, with one or two decimals.
std::string PercentText(int64_t part, int64_t whole);

}  // namespace tw
