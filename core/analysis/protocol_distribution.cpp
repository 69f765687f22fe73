#include "analysis/protocol_distribution.h"

#include <algorithm>
#include <cstdio>

#include "analysis/frame_headers.h"
#include "decoders/decoders.h"
#include "shared/formatting.h"
#include "shared/reference_db.h"

namespace tw {

TProtocolDistribution::TProtocolDistribution() = default;

void TProtocolDistribution::Add(TLevel& level, uint16_t key, uint16_t length) {
  uint32_t& slot = level.Index[key];
  if (slot == 0) {
    level.Items.push_back({key, 0, 0});
    slot = static_cast<uint32_t>(level.Items.size());
  }
  TProtoItem& item = level.Items[slot - 1];
  ++item.Frames;
  item.Traffic += length;
  ++level.Frames;
}

void TProtocolDistribution::CountFrame(const uint8_t* bytes, uint16_t length) {
  if (length < 14 || !FFilter.Passes(bytes, length)) return;
  const TAnalysisHeaders h = LocateAnalysisHeaders(bytes, length);
  if (!h.Classified) return;
  std::lock_guard lock(FLock);
  Add(FLevels[plFrame], h.FrameKey, length);
  if (h.IpVersion != 4) return;
  Add(FLevels[plIp], h.Protocol, length);
  if (!h.HasPorts) return;
  Add(FLevels[plSourcePort], h.SourcePort, length);
  Add(FLevels[plDestinationPort], h.DestinationPort, length);
}

void TProtocolDistribution::Reset() {
  std::lock_guard lock(FLock);
  for (TLevel& level : FLevels) {
    for (const TProtoItem& item : level.Items) level.Index[item.Proto] = 0;
    level.Items.clear();
    level.Frames = 0;
  }
}

size_t TProtocolDistribution::Count(TProtoLevel level) const {
  std::lock_guard lock(FLock);
  return FLevels[level].Items.size();
}

int64_t TProtocolDistribution::TotalFrames(TProtoLevel level) const {
  std::lock_guard lock(FLock);
  return FLevels[level].Frames;
}

std::vector<TProtoItem> TProtocolDistribution::Rows(TProtoLevel level) const {
  std::lock_guard lock(FLock);
  return FLevels[level].Items;
}

bool TProtocolDistribution::RowTexts(TProtoLevel level, size_t row,
                                     std::array<std::string, 4>& texts) const {
  TProtoItem item;
  int64_t total = 0;
  {
    std::lock_guard lock(FLock);
    const TLevel& l = FLevels[level];
    if (row >= l.Items.size()) return false;
    item = l.Items[row];
    total = l.Frames;
  }
  texts[pcProtocol] = ProtocolText(level, item.Proto);
  texts[pcFrames] = std::to_string(item.Frames);
  texts[pcPercent] = PercentText(item.Frames, total);
  texts[pcTraffic] = FormatByteSize(item.Traffic);
  return true;
}

std::vector<std::pair<std::string, int64_t>> TProtocolDistribution::TopRows(TProtoLevel level,
                                                                            size_t count) const {
  std::vector<TProtoItem> first;
  {
    std::lock_guard lock(FLock);
    const auto& items = FLevels[level].Items;
    first.assign(items.begin(), items.begin() + std::min(count, items.size()));
  }
  std::vector<std::pair<std::string, int64_t>> slices;
  for (const TProtoItem& item : first)
    slices.emplace_back(ProtocolText(level, item.Proto), item.Frames);
  return slices;
}

void TProtocolDistribution::Sort(TProtoLevel level, TProtoColumn column, bool descending) {
  std::lock_guard lock(FLock);
  TLevel& l = FLevels[level];
  auto order = [descending](auto a, auto b) { return descending ? b < a : a < b; };
  if (column == pcProtocol) {
    // Each key's text once, not once per comparison.
    std::vector<std::pair<std::string, TProtoItem>> keyed;
    keyed.reserve(l.Items.size());
    for (const TProtoItem& item : l.Items)
      keyed.emplace_back(ProtocolSortText(level, item.Proto), item);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return order(a.first, b.first); });
    for (size_t i = 0; i < keyed.size(); ++i) l.Items[i] = keyed[i].second;
  } else {
    const bool byTraffic = column == pcTraffic;
    std::stable_sort(l.Items.begin(), l.Items.end(), [&](const TProtoItem& a, const TProtoItem& b) {
      return byTraffic ? order(a.Traffic, b.Traffic) : order(a.Frames, b.Frames);
    });
  }
  for (size_t i = 0; i < l.Items.size(); ++i)
    l.Index[l.Items[i].Proto] = static_cast<uint32_t>(i + 1);
}

std::string TProtocolDistribution::ProtocolText(TProtoLevel level, uint16_t key) {
  switch (level) {
    case plFrame:
      return std::string(EtherTypeName(key, false));
    case plIp:
      return IpProtocolName(static_cast<uint8_t>(key));
    default: {
      std::string_view name = PortCaption(key);
      if (!name.empty()) return std::string(name);
      char text[40];
      std::snprintf(text, sizeof text, "Unknown (%u, 0x%X)", unsigned(key), unsigned(key));
      return text;
    }
  }
}

std::string TProtocolDistribution::ProtocolSortText(TProtoLevel level, uint16_t key) {
  if (level == plFrame) return std::string(EtherTypeName(key, true));
  return ProtocolText(level, key);
}

}  // namespace tw
