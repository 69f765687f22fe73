/*
 * Hands out payload blocks carved in order from 8 MiB mapped regions. Give puts blocks back on a
 * free list per size for the next Take of that size, while blocks above kLargest get their own
 * heap allocation tracked in FSingle. One mutex guards all state; Prepare maps and touches the
 * next region outside it, so that Take can swap that region in instead of mapping one.
 */
#include "core/flows/payload_blocks.h"

#include <algorithm>
#include <bit>
#include <new>

#include "core/shared/record_vector.h"

namespace tw {

namespace {

// Free-list index of a power-of-two size from NextSize: 4096 gives 0, 8192 gives 1, 16384 gives 2.
int SizeIndex(size_t size) {
  return std::countr_zero(size) - std::countr_zero(TPayloadBlocks::kSmallest);
}

// Anonymous memory that prefers huge pages, as the capture list's chunks.
uint8_t* MapRegion(size_t size) {
  return static_cast<uint8_t*>(detail::MapChunk(size));
}

}  // namespace

TPayloadBlocks::~TPayloadBlocks() {
  for (uint8_t* region : FRegions) detail::UnmapChunk(region, kRegion);
  if (FSpare) detail::UnmapChunk(FSpare, kRegion);
  for (uint8_t* block : FSingle) delete[] block;
}

size_t TPayloadBlocks::NextSize(size_t previous, size_t needed) {
  if (needed > kLargest) return needed;
  // After a 4 KiB block, needing 100 bytes gives 8 KiB; a first block for 5000 bytes is
  // bit_ceil(5000) = 8 KiB.
  size_t size = previous ? std::min(previous * 2, kLargest) : kSmallest;
  return std::max(size, std::bit_ceil(needed));
}

uint8_t* TPayloadBlocks::Take(size_t size) {
  if (size > kLargest) {
    auto* block = new uint8_t[size];
    std::lock_guard guard(FLock);
    FSingle.insert(block);
    FSingleBytes += size;
    return block;
  }
  std::lock_guard guard(FLock);
  std::vector<uint8_t*>& free = FFree[SizeIndex(size)];
  if (!free.empty()) {
    uint8_t* block = free.back();
    free.pop_back();
    return block;
  }
  if (static_cast<size_t>(FLimit - FCursor) < size) {
    // A new region; what is left of the last one (less than a block) stays unused.
    FRegions.reserve(FRegions.size() + 1);
    FRegions.push_back(FSpare ? FSpare : MapRegion(kRegion));
    FSpare = nullptr;
    FCursor = FRegions.back();
    FLimit = FCursor + kRegion;
  }
  uint8_t* block = FCursor;
  FCursor += size;
  return block;
}

void TPayloadBlocks::Give(const std::vector<TBlock>& blocks) {
  std::lock_guard guard(FLock);
  for (const TBlock& block : blocks) {
    if (block.Size <= kLargest) {
      FFree[SizeIndex(block.Size)].push_back(block.Bytes);
    } else if (FSingle.erase(block.Bytes)) {
      FSingleBytes -= block.Size;
      delete[] block.Bytes;
    }
  }
}

size_t TPayloadBlocks::Reserved() const {
  std::lock_guard guard(FLock);
  return FRegions.size() * kRegion + FSingleBytes;
}

}  // namespace tw

namespace tw {

void TPayloadBlocks::Prepare() {
  {
    std::lock_guard guard(FLock);
    // Nothing to do when a spare is ready, another thread is preparing one, no region exists yet,
    // or more than half the current region is left.
    if (FSpare || FPreparing || FRegions.empty() ||
        static_cast<size_t>(FLimit - FCursor) > kRegion / 2)
      return;
    FPreparing = true;
  }
  uint8_t* region = nullptr;
  try {
    region = MapRegion(kRegion);
    // Writing one byte per 4096-byte page makes the system supply each page now rather than on
    // Take's first use.
    for (size_t at = 0; at < kRegion; at += 4096) static_cast<volatile uint8_t*>(region)[at] = 0;
  } catch (const std::bad_alloc&) {
    // Take maps its region itself, or says that it cannot.
  }
  std::lock_guard guard(FLock);
  FSpare = region;
  FPreparing = false;
}

}  // namespace tw
