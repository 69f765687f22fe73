// Protocol path texts ("TCP->http", "ARP->Request") are few and repeat for every frame, so a
// record keeps a 16-bit id of an interned text instead of a string of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tw {

class TProtoTextTable {
 public:
  static constexpr uint32_t kCapacity = 65536;
  static constexpr uint16_t kEmpty = 0;  // the empty text

  TProtoTextTable();
  ~TProtoTextTable();
  TProtoTextTable(const TProtoTextTable&) = delete;
  TProtoTextTable& operator=(const TProtoTextTable&) = delete;

  // The id of a text, adding it when new. Any thread. When the table is full, the text of the
  // last id is returned for every further new text (it never fills: the texts come from
  // fixed tables).
  uint16_t Intern(std::string_view text);
  // The text of an id (empty for unknown ids). Lock-free; any thread.
  std::string_view Text(uint16_t id) const {
    const std::string* s = FTexts[id].load(std::memory_order_acquire);
    return s ? std::string_view(*s) : std::string_view();
  }

  // Fast path for texts that are a function of a small key, like "the path of a TCP segment
  // whose service port is P": the id is remembered per (category, key) so that the text is
  // built and hashed once. Categories 0..15, keys 0..65535.
  template <class BuildText>
  uint16_t Cached(unsigned category, uint16_t key, BuildText&& build) {
    // A slot holds id + 1, so that 0 means "not built yet" even for the empty text.
    std::atomic<uint32_t>& slot = FCache[(category & 15) << 16 | key];
    const uint32_t cached = slot.load(std::memory_order_acquire);
    if (cached) [[likely]]
      return static_cast<uint16_t>(cached - 1);
    return Fill(slot, build);
  }
  size_t Count() const { return FCount.load(std::memory_order_acquire); }

 private:
  // The first use of a (category, key): out of line, so that the text building and its string
  // stay out of the callers' hot paths.
  template <class BuildText>
  [[gnu::noinline, gnu::cold]] uint16_t Fill(std::atomic<uint32_t>& slot, BuildText& build) {
    const uint16_t id = Intern(build());
    slot.store(uint32_t(id) + 1, std::memory_order_release);
    return id;
  }

  struct TImpl;
  TImpl* FImpl;
  std::atomic<const std::string*>* FTexts;
  std::atomic<uint32_t>* FCache;
  std::atomic<uint32_t> FCount{1};
};

// The process-wide table used by the packet records.
TProtoTextTable& ProtoTexts();

}  // namespace tw
