// Data flows: one TDecoderItem per reconstructed TCP session, holding the client's and the
// server's payload chunks in the order the session manager delivered them. The flow list owns
// the payload bytes in one arena, so a chunk costs its bytes plus a 16-byte record.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/shared/ip_util.h"

namespace tw {

enum TFlowDirection : uint8_t {
  fdCTOS = 0,  // sent by the client
  fdSTOC = 1,  // sent by the server
  fdBoth = 2,  // a display mode only
};

// One payload chunk as delivered by one data callback. The bytes belong to whoever built the
// chunk (the flow list's arena here); the chunk itself is a small view of them.
class TDecoderData {
 public:
  TDecoderData() : FGapBefore(0), FDirection(0) {}
  TDecoderData(const uint8_t* bytes, uint32_t length, TFlowDirection direction,
               uint64_t gapBefore = 0)
      : FBytes(bytes),
        FLength(length),
        FGapBefore(static_cast<uint32_t>(gapBefore > kMaxGap ? kMaxGap : gapBefore)),
        FDirection(direction == fdSTOC ? 1 : 0) {}

  std::span<const uint8_t> Bytes() const { return {FBytes, FLength}; }
  uint32_t Length() const { return FLength; }
  TFlowDirection Direction() const { return FDirection ? fdSTOC : fdCTOS; }
  // Bytes of this direction missing from the capture just before this chunk (0 normally).
  uint32_t GapBefore() const { return FGapBefore; }

  static constexpr uint64_t kMaxGap = 0x7FFFFFFF;

 private:
  const uint8_t* FBytes = nullptr;
  uint32_t FLength = 0;
  uint32_t FGapBefore : 31;
  uint32_t FDirection : 1;
};
static_assert(sizeof(TDecoderData) == 16, "a chunk record stays small");

// The icon of a flow in the data-flow icon list.
enum TFlowIcon : int16_t {
  fiWeb = 0,
  fiMailRetrieval = 1,
  fiMailSubmission = 2,
  fiFileTransfer = 3,
  fiOther = 4,
};

// The payload bytes of the flows, in large blocks. A cleared store keeps its blocks for the next
// reconstruction, which then writes into memory the system has already handed out instead of
// fresh pages; Trim gives back what a pass did not use.
class TPayloadStore {
 public:
  TPayloadStore() = default;
  ~TPayloadStore();
  TPayloadStore(const TPayloadStore&) = delete;
  TPayloadStore& operator=(const TPayloadStore&) = delete;

  // A copy of `bytes` that lives until Reset or the store's end.
  const uint8_t* Store(std::span<const uint8_t> bytes);
  // Forgets every copy; keeps the blocks.
  void Reset();
  // Frees the blocks that hold no copy.
  void Trim();
  size_t BytesUsed() const { return FUsed; }
  size_t BytesReserved() const { return FReserved + FLargeBytes; }

  // Blocks grow from the first size to the largest, doubling.
  static constexpr size_t kFirstBlock = size_t(256) << 10;
  static constexpr size_t kLargestBlock = size_t(32) << 20;

 private:
  struct TBlock {
    uint8_t* Bytes;
    size_t Size;
  };
  std::vector<TBlock> FBlocks;
  size_t FReserved = 0;
  size_t FNextBlock = 0;  // the block to fill when the current one is full
  uint8_t* FCursor = nullptr;
  uint8_t* FLimit = nullptr;
  size_t FUsed = 0;
  std::vector<std::vector<uint8_t>> FLarge;  // copies bigger than a quarter block
  size_t FLargeBytes = 0;
};

// One data flow (one TCP session).
class TDecoderItem {
 public:
  TDecoderItem(uint32_t n, const TIPAddr& clientAddr, uint16_t clientPort,
               const TIPAddr& serverAddr, uint16_t serverPort);

  uint32_t N() const { return FN; }
  int16_t ImgIdx() const { return FImgIdx; }
  const std::string& SHost() const { return FSHost; }
  const std::string& DHost() const { return FDHost; }
  const TIPAddr& SAddr() const { return FSAddr; }
  const TIPAddr& DAddr() const { return FDAddr; }
  uint16_t SPort() const { return FSPort; }
  uint16_t DPort() const { return FDPort; }
  // Sum of the lengths of all chunks of both directions.
  uint64_t TotalLen() const { return FTotalLen; }
  const std::vector<TDecoderData>& DataList() const { return FDataList; }
  // Bytes missing from the capture in holes of the client's / the server's stream.
  uint64_t MissingBytes(TFlowDirection direction) const { return FMissing[direction == fdSTOC]; }

  void SetSHost(std::string host) { FSHost = std::move(host); }
  void SetDHost(std::string host) { FDHost = std::move(host); }
  // Appends a chunk whose bytes outlive the item (normally stored in the flow list's arena).
  void Append(const TDecoderData& chunk);
  void SetMissing(TFlowDirection direction, uint64_t bytes) {
    FMissing[direction == fdSTOC] = bytes;
  }
  // Gives back the chunk list's unused room (at the end of a reconstruction).
  void ShrinkToFit() { FDataList.shrink_to_fit(); }
  // Counts payload whose bytes are not kept (a listing that needs only the rows).
  void AddUnkept(uint64_t length) { FTotalLen += length; }
  // Drops the chunk list once the payload has been used (exported); TotalLen stays, so the row
  // still shows the session's length.
  void ForgetChunks() { std::vector<TDecoderData>().swap(FDataList); }

 private:
  uint32_t FN;
  int16_t FImgIdx;
  std::string FSHost, FDHost;
  TIPAddr FSAddr, FDAddr;
  uint16_t FSPort, FDPort;
  std::vector<TDecoderData> FDataList;
  uint64_t FTotalLen = 0;
  uint64_t FMissing[2] = {0, 0};
};

// The current data flows, in list order (sorting reorders them; numbers stay).
class TDecoderList {
 public:
  TDecoderList() = default;
  TDecoderList(const TDecoderList&) = delete;
  TDecoderList& operator=(const TDecoderList&) = delete;

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  TDecoderItem& operator[](size_t index) { return *FItems[index]; }
  const TDecoderItem& operator[](size_t index) const { return *FItems[index]; }
  std::vector<std::unique_ptr<TDecoderItem>>& Items() { return FItems; }
  const std::vector<std::unique_ptr<TDecoderItem>>& Items() const { return FItems; }

  // A new flow numbered Count() + 1 at the end of the list.
  TDecoderItem& Add(const TIPAddr& clientAddr, uint16_t clientPort, const TIPAddr& serverAddr,
                    uint16_t serverPort);
  // Copies `bytes` into the list's payload store and appends them to `flow` as one chunk.
  void AddData(TDecoderItem& flow, TFlowDirection direction, std::span<const uint8_t> bytes,
               uint64_t gapBefore = 0);
  // Appends `bytes` as one chunk without copying them: they must outlive the list's use.
  void AddReference(TDecoderItem& flow, TFlowDirection direction, std::span<const uint8_t> bytes,
                    uint64_t gapBefore = 0);
  // Destroys every flow and its payload.
  void Clear();

  // Payload bytes held (the sum of all flows' TotalLen).
  size_t PayloadBytes() const { return FStore.BytesUsed(); }
  // Memory held for payload (at least PayloadBytes).
  size_t PayloadReserved() const { return FStore.BytesReserved(); }
  // The end of a reconstruction: frees payload memory and chunk-list room left unused.
  void Trim();
  // The distinct addresses of all flows, each flow's client and then its server, in first-seen
  // order: the order in which host names are looked up.
  std::vector<TIPAddr> DistinctAddresses() const;
  // Sets the client and server host names of every flow whose address is `addr`; returns the
  // list positions of the flows that changed.
  std::vector<size_t> ApplyHostName(const TIPAddr& addr, const std::string& name);

 private:
  std::vector<std::unique_ptr<TDecoderItem>> FItems;
  TPayloadStore FStore;
};

}  // namespace tw
