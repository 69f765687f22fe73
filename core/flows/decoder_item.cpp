/*
 * Stores the reconstructed flows and the payload bytes they refer to. TDecoderList owns each
 * TDecoderItem and one TPayloadStore. AddData copies a chunk into the store and appends a 16-byte
 * view of it to the flow, while AddReference appends a view of bytes the caller keeps alive. The
 * store hands out space from mapped blocks and keeps those blocks across Reset, so the next
 * reconstruction reuses them; Trim then unmaps the blocks that pass did not reach. A stored
 * pointer stays valid until Clear or the list's destruction.
 */
#include "core/flows/decoder_item.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>

#include "core/flows/flow_list.h"

namespace tw {

TDecoderItem::TDecoderItem(uint32_t n, const TIPAddr& clientAddr, uint16_t clientPort,
                           const TIPAddr& serverAddr, uint16_t serverPort)
    : FN(n),
      FImgIdx(FlowIconIndex(clientPort, serverPort)),
      FSAddr(clientAddr),
      FDAddr(serverAddr),
      FSPort(clientPort),
      FDPort(serverPort) {}

void TDecoderItem::Append(const TDecoderData& chunk) {
  FDataList.push_back(chunk);
  // TotalLen grows by every chunk appended, in either direction.
  FTotalLen += chunk.Length();
}

TPayloadStore::~TPayloadStore() {
  // Every block is unmapped here, including those never reached since the last Reset; the large
  // copies are freed with FLarge.
  for (const TBlock& block : FBlocks) munmap(block.Bytes, block.Size);
}

const uint8_t* TPayloadStore::Store(std::span<const uint8_t> bytes) {
  const size_t size = bytes.size();
  FUsed += size;
  // A copy above a quarter of the largest block (8 MiB) gets its own vector, so it does not strand
  // the tail of a block. The pointer stays valid as FLarge grows, because moving an inner vector
  // keeps its buffer.
  if (size > kLargestBlock / 4) {
    FLarge.emplace_back(bytes.begin(), bytes.end());
    FLargeBytes += size;
    return FLarge.back().data();
  }
  // When the current block's room is too small, its tail is abandoned and the next block is taken.
  // A block kept from before Reset is reused first, and a new one is mapped only after all of
  // them. The loop repeats because that block may still be too small: a 4 MiB copy skips a reused
  // 256 KiB block, and a fresh 512 KiB one.
  while (static_cast<size_t>(FLimit - FCursor) < size) {
    if (FNextBlock == FBlocks.size()) {
      size_t blockSize =
          FBlocks.empty() ? kFirstBlock : std::min(FBlocks.back().Size * 2, kLargestBlock);
      void* p =
          mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
      // Huge pages are only requested for blocks of 2 MiB or more.
      if (blockSize >= (size_t(2) << 20)) madvise(p, blockSize, MADV_HUGEPAGE);
#endif
      FBlocks.push_back({static_cast<uint8_t*>(p), blockSize});
      FReserved += blockSize;
    }
    const TBlock& block = FBlocks[FNextBlock++];
    FCursor = block.Bytes;
    FLimit = block.Bytes + block.Size;
  }
  uint8_t* out = FCursor;
  // A zero-length copy touches no memory, and when no block is current it may return a null
  // pointer.
  if (size) std::memcpy(out, bytes.data(), size);
  FCursor += size;
  return out;
}

void TPayloadStore::Reset() {
  // This rewinds to the first block, and later Store calls overwrite its old bytes, so every chunk
  // pointer handed out before becomes stale.
  FNextBlock = 0;
  FCursor = FLimit = nullptr;
  FUsed = 0;
  FLarge.clear();
  FLargeBytes = 0;
}

void TPayloadStore::Trim() {
  // Blocks from FNextBlock on were not entered since the last Reset; the block being filled sits
  // at FNextBlock - 1 and stays.
  for (size_t i = FNextBlock; i < FBlocks.size(); ++i) {
    munmap(FBlocks[i].Bytes, FBlocks[i].Size);
    FReserved -= FBlocks[i].Size;
  }
  FBlocks.resize(FNextBlock);
  FLarge.shrink_to_fit();
}

TDecoderItem& TDecoderList::Add(const TIPAddr& clientAddr, uint16_t clientPort,
                                const TIPAddr& serverAddr, uint16_t serverPort) {
  // The first flow is numbered 1. Holding the items by unique_ptr keeps the returned reference
  // valid when FItems grows.
  FItems.push_back(std::make_unique<TDecoderItem>(static_cast<uint32_t>(FItems.size() + 1),
                                                  clientAddr, clientPort, serverAddr, serverPort));
  return *FItems.back();
}

void TDecoderList::AddData(TDecoderItem& flow, TFlowDirection direction,
                           std::span<const uint8_t> bytes, uint64_t gapBefore) {
  // TDecoderData records the length in 32 bits, so a longer chunk is refused before anything is
  // copied; the gap is clamped to kMaxGap inside TDecoderData.
  if (bytes.size() > UINT32_MAX) throw std::length_error("payload chunk too large");
  const uint8_t* stored = FStore.Store(bytes);
  flow.Append(TDecoderData(stored, static_cast<uint32_t>(bytes.size()), direction, gapBefore));
}

void TDecoderList::AddReference(TDecoderItem& flow, TFlowDirection direction,
                                std::span<const uint8_t> bytes, uint64_t gapBefore) {
  if (bytes.size() > UINT32_MAX) throw std::length_error("payload chunk too large");
  flow.Append(
      TDecoderData(bytes.data(), static_cast<uint32_t>(bytes.size()), direction, gapBefore));
}

void TDecoderList::Clear() {
  // The flows go first because their chunks point into the store, which is rewound next.
  FItems.clear();
  FItems.shrink_to_fit();
  FStore.Reset();
}

void TDecoderList::Trim() {
  FStore.Trim();
  // Call this once a reconstruction is done, since it discards the room later Add and AddData
  // calls would use.
  for (auto& flow : FItems) flow->ShrinkToFit();
}

std::vector<TIPAddr> TDecoderList::DistinctAddresses() const {
  std::vector<TIPAddr> out;
  // The set only filters out repeats, while `out` keeps first-seen order. For example, flows A→B
  // and C→A give A, B, C.
  std::set<TIPAddr> seen;
  auto add = [&](const TIPAddr& a) {
    if (seen.insert(a).second) out.push_back(a);
  };
  for (const auto& flow : FItems) {
    add(flow->SAddr());
    add(flow->DAddr());
  }
  return out;
}

std::vector<size_t> TDecoderList::ApplyHostName(const TIPAddr& addr, const std::string& name) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < FItems.size(); ++i) {
    TDecoderItem& flow = *FItems[i];
    bool hit = false;
    if (flow.SAddr() == addr) {
      flow.SetSHost(name);
      hit = true;
    }
    if (flow.DAddr() == addr) {
      flow.SetDHost(name);
      hit = true;
    }
    // A flow whose client and server both have `addr` gets both names and is listed once.
    if (hit) changed.push_back(i);
  }
  return changed;
}

}  // namespace tw
