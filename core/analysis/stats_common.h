// What the four statistics engines share: the "Apply filter" gate, the hash of the host tables
// and the percent text.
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
