// Memory for the payload of flows that are still being received: blocks of 4, 8 and 16 KiB (a
// flow's first blocks grow with it, so a short flow takes little; few sizes, so that memory
// given back in one size is soon taken again in the same size), larger chunks alone; carved
// from large regions that prefer huge pages and recycled through a free list per size. The
// payload of a new flow goes into memory that an exported flow gave back instead of into fresh
// pages, which on a busy machine (or a virtual one whose host takes freed memory back) cost far
// more than the copy. Blocks may be given back on another thread than the one that took them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace tw {

class TPayloadBlocks {
 public:
  static constexpr size_t kSmallest = size_t(4) << 10;
  static constexpr size_t kLargest = size_t(16) << 10;

  TPayloadBlocks() = default;
  ~TPayloadBlocks();
  TPayloadBlocks(const TPayloadBlocks&) = delete;
  TPayloadBlocks& operator=(const TPayloadBlocks&) = delete;

  // The size of the block that follows one of `previous` bytes (0: the first) in a flow that
  // needs room for `needed` more bytes: twice the previous up to kLargest, at least the next
  // power of two of `needed`, and exactly `needed` beyond kLargest.
  static size_t NextSize(size_t previous, size_t needed);
  // A block of `size` bytes, a size NextSize gave. Throws std::bad_alloc.
  uint8_t* Take(size_t size);
  struct TBlock {
    uint8_t* Bytes;
    size_t Size;
  };
  // Gives blocks back for reuse.
  void Give(const std::vector<TBlock>& blocks);
  // Memory taken from the system for blocks.
  size_t Reserved() const;
  // Maps the region that will follow the one blocks are carved from, and touches its pages, once
  // that one is half used. Called on a thread with time to spare, it takes the cost of fresh
  // pages (zeroing, and the host's work behind it in a virtual machine) off the thread that fills
  // the blocks.
  void Prepare();

 private:
  static constexpr size_t kRegion = size_t(8) << 20;
  static constexpr int kSizes = 3;  // 4, 8, 16 KiB

  mutable std::mutex FLock;
  std::vector<uint8_t*> FFree[kSizes];
  std::vector<uint8_t*> FRegions;
  uint8_t* FCursor = nullptr;
  uint8_t* FLimit = nullptr;
  uint8_t* FSpare = nullptr;  // a prepared region
  bool FPreparing = false;
  std::unordered_set<uint8_t*> FSingle;  // blocks beyond kLargest, allocated one by one
  size_t FSingleBytes = 0;
};

}  // namespace tw
