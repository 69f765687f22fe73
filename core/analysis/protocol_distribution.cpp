/*
 * Counts frames and captured bytes at four levels: frame kind or EtherType, IPv4 protocol, and
 * source and destination port. Each level has a dense counter for every 16-bit key, and an Order
 * list of the keys seen, in order of first appearance until Sort reorders it. Frames reach
 * CountLocked through CountFrame or CountFrames under one lock. Readers copy what they need under
 * that lock and format outside it where they can.
 */
#include "core/analysis/protocol_distribution.h"

#include <algorithm>
#include <cstdio>

#include "core/analysis/frame_headers.h"
#include "core/decoders/decoders.h"
#include "core/platform/memory_hints.h"
#include "core/shared/formatting.h"
#include "core/shared/reference_db.h"

namespace tw {

TProtocolDistribution::TProtocolDistribution() {
  // Counting reads these 4 MiB at random places: large pages spare the address cache.
  const size_t count = size_t(kProtoLevels) * 65536;
  // The counters are reserved before they are written, so the page hint is given while the memory
  // is untouched; each level then takes its 65536-counter slice of the one block.
  FCounters.reserve(count);
  PreferLargePages(FCounters.data(), count * sizeof(TCounter));
  FCounters.assign(count, TCounter{});
  for (int level = 0; level < kProtoLevels; ++level)
    FLevels[level].Counters = FCounters.data() + size_t(level) * 65536;
}

void TProtocolDistribution::First(TLevel& level, uint16_t key) {
  level.Order.push_back(key);
}

inline void TProtocolDistribution::Add(TLevel& level, uint16_t key, uint16_t length) {
  TCounter& counter = level.Counters[key];
  // A key's first frame appends it to Order, so Order lists each key exactly once; Reset relies on
  // that.
  if (counter.Frames == 0) [[unlikely]]
    First(level, key);
  ++counter.Frames;
  counter.Traffic += length;
  // The level's total counts every frame added here and is what the percentages are of.
  ++level.Frames;
}

void TProtocolDistribution::Prefetch(const TAnalysisHeaders& h) const {
  // Only IPv4 frames with ports reach the port levels (see CountLocked), so only those are
  // prefetched.
  if (h.HasPorts && h.IpVersion == 4) {
    __builtin_prefetch(&FLevels[plSourcePort].Counters[h.SourcePort], 1);
    __builtin_prefetch(&FLevels[plDestinationPort].Counters[h.DestinationPort], 1);
  }
}

void TProtocolDistribution::CountLocked(const TAnalysisHeaders& h, uint16_t length) {
  Add(FLevels[plFrame], h.FrameKey, length);
  // Each level is counted only when the one above it was: the frame level always, the IP protocol
  // level for IPv4, the port levels when both ports were read.
  if (h.IpVersion != 4) return;
  Add(FLevels[plIp], h.Protocol, length);
  if (!h.HasPorts) return;
  Add(FLevels[plSourcePort], h.SourcePort, length);
  Add(FLevels[plDestinationPort], h.DestinationPort, length);
}

void TProtocolDistribution::CountFrame(const uint8_t* bytes, uint16_t length) {
  if (length < 14) return;
  CountFrame(TAnalysisFrame{bytes, length, LocateAnalysisHeaders(bytes, length)});
}

void TProtocolDistribution::CountFrame(const TAnalysisFrame& f) {
  // The cheap Classified check comes before the filter.
  if (!f.Headers.Classified || !FFilter.Passes(f.Bytes, f.Length)) return;
  std::lock_guard lock(FLock);
  // The port counters are far apart in memory: fetch them while the others are counted.
  Prefetch(f.Headers);
  CountLocked(f.Headers, f.CapturedLength());
}

void TProtocolDistribution::CountFrames(TAnalysisFrames frames) {
  // The port counters of a frame a few places ahead are fetched while this one is counted.
  constexpr size_t kAhead = 8;
  const bool filtered = FFilter.Get() != nullptr;
  // Unlike host activity, one lock covers the whole batch.
  std::lock_guard lock(FLock);
  for (size_t i = 0; i < std::min(kAhead, frames.size()); ++i) Prefetch(frames[i].Headers);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Frames are prefetched before their own checks, so a frame skipped later may still have been
    // fetched.
    if (i + kAhead < frames.size()) Prefetch(frames[i + kAhead].Headers);
    const TAnalysisFrame& f = frames[i];
    if (!f.Headers.Classified || (filtered && !FFilter.Passes(f.Bytes, f.Length))) continue;
    CountLocked(f.Headers, f.CapturedLength());
  }
}

void TProtocolDistribution::Reset() {
  std::lock_guard lock(FLock);
  for (TLevel& level : FLevels) {
    // Only the keys in Order are cleared, not the whole 4 MiB.
    for (uint16_t key : level.Order) level.Counters[key] = {};
    level.Order.clear();
    level.Frames = 0;
  }
}

size_t TProtocolDistribution::Count(TProtoLevel level) const {
  std::lock_guard lock(FLock);
  return FLevels[level].Order.size();
}

int64_t TProtocolDistribution::TotalFrames(TProtoLevel level) const {
  std::lock_guard lock(FLock);
  return FLevels[level].Frames;
}

std::vector<TProtoItem> TProtocolDistribution::Rows(TProtoLevel level) const {
  std::lock_guard lock(FLock);
  const TLevel& l = FLevels[level];
  std::vector<TProtoItem> items;
  items.reserve(l.Order.size());
  for (size_t row = 0; row < l.Order.size(); ++row) items.push_back(l.Item(row));
  return items;
}

bool TProtocolDistribution::RowTexts(TProtoLevel level, size_t row,
                                     std::array<std::string, 4>& texts) const {
  TProtoItem item;
  int64_t total = 0;
  {
    std::lock_guard lock(FLock);
    const TLevel& l = FLevels[level];
    if (row >= l.Order.size()) return false;
    item = l.Item(row);
    total = l.Frames;
  }
  texts[pcProtocol] = ProtocolText(level, item.Proto);
  texts[pcFrames] = std::to_string(item.Frames);
  texts[pcPercent] = PercentText(item.Frames, total);
  texts[pcTraffic] = FormatByteSize(item.Traffic);
  return true;
}

std::vector<TPieSlice> TProtocolDistribution::PieSlices(TProtoLevel level) const {
  std::vector<int64_t> frames;
  std::vector<uint16_t> keys;
  int64_t total = 0;
  {
    std::lock_guard lock(FLock);
    const TLevel& l = FLevels[level];
    frames.reserve(l.Order.size());
    for (uint16_t key : l.Order) frames.push_back(l.Counters[key].Frames);
    // Keys are copied with the counts, so the labels read this snapshot after the lock is
    // released.
    keys = l.Order;
    total = l.Frames;
  }
  return tw::PieSlices(frames, total, [&](size_t row) { return ProtocolText(level, keys[row]); });
}

void TProtocolDistribution::Sort(TProtoLevel level, TProtoColumn column, bool descending) {
  std::lock_guard lock(FLock);
  TLevel& l = FLevels[level];
  // Descending swaps the operands; stable_sort keeps the earlier order of equal rows.
  auto order = [descending](const auto& a, const auto& b) { return descending ? b < a : a < b; };
  if (column == pcProtocol) {
    // Each key's text once, not once per comparison.
    std::vector<std::pair<std::string, uint16_t>> keyed;
    keyed.reserve(l.Order.size());
    for (uint16_t key : l.Order) keyed.emplace_back(ProtocolSortText(level, key), key);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return order(a.first, b.first); });
    for (size_t i = 0; i < keyed.size(); ++i) l.Order[i] = keyed[i].second;
  } else {
    const bool byTraffic = column == pcTraffic;
    std::stable_sort(l.Order.begin(), l.Order.end(), [&](uint16_t a, uint16_t b) {
      const TCounter& x = l.Counters[a];
      const TCounter& y = l.Counters[b];
      return byTraffic ? order(x.Traffic, y.Traffic) : order(x.Frames, y.Frames);
    });
  }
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
      // A port without a caption, say key 8080, reads "Unknown (8080, 0x1F90)".
      std::snprintf(text, sizeof text, "Unknown (%u, 0x%X)", unsigned(key), unsigned(key));
      return text;
    }
  }
}

std::string TProtocolDistribution::ProtocolSortText(TProtoLevel level, uint16_t key) {
  // The frame level sorts by EtherTypeName's text with its flag set; other levels sort by the text
  // they show.
  if (level == plFrame) return std::string(EtherTypeName(key, true));
  return ProtocolText(level, key);
}

}  // namespace tw
