// The frame size distribution: frames and bytes per captured frame length. The capture thread
// counts through CountFrame while the user-interface thread reads, sorts and resets, each under
// the engine's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/analysis/frame_headers.h"
#include "core/analysis/stats_common.h"

namespace tw {

struct TSizeItem {
  uint64_t Frames = 0;
  uint16_t Size = 0;  // captured length in bytes
  int64_t Traffic = 0;
};

// Sort keys (the column clicked: "Frames", "Traffic", "Frame Size (Bytes)").
enum TSizeSortKey : int { ssFrames = 0, ssTraffic = 1, ssSize = 2 };

class TFrameSizeDistribution {
 public:
  TFrameSizeDistribution() = default;
  TFrameSizeDistribution(const TFrameSizeDistribution&) = delete;
  TFrameSizeDistribution& operator=(const TFrameSizeDistribution&) = delete;

  // The per-frame entry (any thread). Every frame the filter gate lets through counts, however
  // short.
  void CountFrame(const uint8_t* bytes, uint16_t length);
  // The batch entry: counts the frames as CountFrame would, under one lock.
  void CountFrames(TAnalysisFrames frames);
  TFilterGate& Filter() { return FFilter; }

  void Reset();
  size_t Count() const;
  std::vector<TSizeItem> Rows() const;
  // "Frame Size (Bytes)", "Frames", "Traffic" of a row; false when it is gone.
  bool RowTexts(size_t row, std::string texts[3]) const;

  // Direction +1 orders by decreasing value, -1 by increasing (B's value minus A's, times the
  // direction).
  void Sort(TSizeSortKey key, int direction);
  // The window's refresh: the bars (size, frames) and the list sorted by `key`.
  std::vector<std::pair<uint16_t, uint64_t>> Refresh(TSizeSortKey key, int direction);

 private:
  void SortLocked(TSizeSortKey key, int direction);
  void CountLocked(uint16_t length);
  // A size's first frame: the size joins the list.
  [[gnu::noinline]] void First(uint16_t length);

  mutable std::mutex FLock;
  std::vector<TSizeItem> FItems;
  std::vector<uint32_t> FIndex = std::vector<uint32_t>(65536, 0);  // size -> position + 1
  TFilterGate FFilter;
};

}  // namespace tw
