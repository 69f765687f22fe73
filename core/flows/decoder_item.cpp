#include "flows/decoder_item.h"

#include <set>
#include <stdexcept>

#include "flows/flow_list.h"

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
  FTotalLen += chunk.Length();
}

TDecoderItem& TDecoderList::Add(const TIPAddr& clientAddr, uint16_t clientPort,
                                const TIPAddr& serverAddr, uint16_t serverPort) {
  FItems.push_back(std::make_unique<TDecoderItem>(static_cast<uint32_t>(FItems.size() + 1),
                                                  clientAddr, clientPort, serverAddr, serverPort));
  return *FItems.back();
}

void TDecoderList::AddData(TDecoderItem& flow, TFlowDirection direction,
                           std::span<const uint8_t> bytes, uint64_t gapBefore) {
  if (bytes.size() > UINT32_MAX) throw std::length_error("payload chunk too large");
  const uint8_t* stored;
  if (bytes.size() <= TByteArena::kBlockSize) {
    stored = FArena.Store(bytes.data(), bytes.size());
  } else {
    FLarge.emplace_back(bytes.begin(), bytes.end());
    FLargeBytes += bytes.size();
    stored = FLarge.back().data();
  }
  flow.Append(TDecoderData(stored, static_cast<uint32_t>(bytes.size()), direction, gapBefore));
}

void TDecoderList::Clear() {
  FItems.clear();
  FItems.shrink_to_fit();
  FArena.Clear();
  FLarge.clear();
  FLargeBytes = 0;
}

std::vector<TIPAddr> TDecoderList::DistinctAddresses() const {
  std::vector<TIPAddr> out;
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
    if (hit) changed.push_back(i);
  }
  return changed;
}

}  // namespace tw
