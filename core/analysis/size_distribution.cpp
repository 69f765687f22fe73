/*
 * Counts frames and bytes per captured frame length. FIndex maps each length to its row's position
 * plus one, with 0 meaning the length was not counted yet, and FItems holds the rows in list
 * order: first appearance until a sort. Every counting path and every reader takes FLock, so a
 * reset or sort falls between two frames. Whenever rows move, FIndex is rewritten so the two never
 * disagree.
 */
#include "core/analysis/size_distribution.h"

#include <algorithm>

#include "core/shared/formatting.h"

namespace tw {

void TFrameSizeDistribution::First(uint16_t length) {
  // Appends a zero row, which CountLocked increments at once; storing size() after the push makes
  // the first size map to 1.
  FItems.push_back({0, length, 0});
  FIndex[length] = static_cast<uint32_t>(FItems.size());
}

inline void TFrameSizeDistribution::CountLocked(uint16_t length) {
  if (FIndex[length] == 0) [[unlikely]]
    First(length);
  // Example: lengths 60, 60, 1514 give the rows {60: 2 frames, 120 bytes} and {1514: 1 frame, 1514
  // bytes}, in that order.
  TSizeItem& item = FItems[FIndex[length] - 1];
  ++item.Frames;
  item.Traffic += length;
}

void TFrameSizeDistribution::CountFrame(const uint8_t* bytes, uint16_t length) {
  if (!FFilter.Passes(bytes, length)) return;
  std::lock_guard lock(FLock);
  CountLocked(length);
}

void TFrameSizeDistribution::CountFrames(TAnalysisFrames frames) {
  // The filter is read once per batch; with none set, the per-frame Passes call is skipped.
  const bool filtered = FFilter.Get() != nullptr;
  std::lock_guard lock(FLock);
  for (const TAnalysisFrame& f : frames)
    if (!filtered || FFilter.Passes(f.Bytes, f.Length)) CountLocked(f.CapturedLength());
}

void TFrameSizeDistribution::Reset() {
  std::lock_guard lock(FLock);
  // Only the counted sizes' entries are nonzero, so zeroing just those clears the index at the
  // cost of the rows' number rather than 65,536.
  for (const TSizeItem& item : FItems) FIndex[item.Size] = 0;
  FItems.clear();
}

size_t TFrameSizeDistribution::Count() const {
  std::lock_guard lock(FLock);
  return FItems.size();
}

std::vector<TSizeItem> TFrameSizeDistribution::Rows() const {
  std::lock_guard lock(FLock);
  return FItems;
}

bool TFrameSizeDistribution::RowTexts(size_t row, std::string texts[3]) const {
  TSizeItem item;
  {
    std::lock_guard lock(FLock);
    if (row >= FItems.size()) return false;
    item = FItems[row];
  }
  texts[0] = std::to_string(item.Size);
  texts[1] = std::to_string(item.Frames);
  texts[2] = FormatByteSize(item.Traffic);
  return true;
}

void TFrameSizeDistribution::SortLocked(TSizeSortKey key, int direction) {
  auto value = [key](const TSizeItem& item) -> int64_t {
    switch (key) {
      case ssFrames:
        return static_cast<int64_t>(item.Frames);
      case ssTraffic:
        return item.Traffic;
      default:
        return item.Size;
    }
  };
  std::stable_sort(FItems.begin(), FItems.end(), [&](const TSizeItem& a, const TSizeItem& b) {
    const int64_t x = value(a), y = value(b);
    // Direction +1 puts larger values first, any other value smaller first; stable_sort keeps
    // equal rows in their earlier order.
    return direction > 0 ? x > y : x < y;
  });
  // Rows moved, so each size's index entry is set to its new position plus one.
  for (size_t i = 0; i < FItems.size(); ++i) FIndex[FItems[i].Size] = static_cast<uint32_t>(i + 1);
}

void TFrameSizeDistribution::Sort(TSizeSortKey key, int direction) {
  std::lock_guard lock(FLock);
  SortLocked(key, direction);
}

std::vector<std::pair<uint16_t, uint64_t>> TFrameSizeDistribution::Refresh(TSizeSortKey key,
                                                                           int direction) {
  std::lock_guard lock(FLock);
  std::vector<std::pair<uint16_t, uint64_t>> bars;
  bars.reserve(FItems.size());
  for (const TSizeItem& item : FItems) bars.emplace_back(item.Size, item.Frames);
  // Sizes are unique, so the bars end up ordered by size whatever the list's sort key; they are
  // taken before the list is re-sorted.
  std::sort(bars.begin(), bars.end());
  SortLocked(key, direction);
  return bars;
}

}  // namespace tw
