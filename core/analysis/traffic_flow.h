// Traffic flow: frames and bytes per second received by an adapter, sent by it, passing through
// it and broadcast, over the last 30 seconds, with maxima, averages and totals. The capture
// thread counts the current second through CountFrame (atomic counters: no count is lost when the
// timer takes them); Start, Tick and the readers run on one thread (the window's timer).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/analysis/frame_headers.h"
#include "core/analysis/stats_common.h"
#include "core/shared/ip_util.h"

namespace tw {

// The four categories (numbered 1 to 4 in the window's series tags).
enum TFlowCategory : int { fcIncoming = 0, fcOutgoing = 1, fcThrough = 2, fcBroadcast = 3 };
constexpr int kFlowCategories = 4;
constexpr int kFlowHistory = 30;

struct TFlowSecond {
  uint64_t Frames = 0;
  uint64_t Bytes = 0;
};

class TTrafficFlow {
 public:
  // Zeroes every counter, maximum, total and history and takes the adapter's MAC address.
  void Start(const THWAddr& adapterAddress);

  // The per-frame entry (any thread). A frame may count in several categories: to the adapter
  // (incoming), from it (outgoing), to FF-FF-FF-FF-FF-FF (broadcast); through when none of those.
  // Frames shorter than 14 bytes are not counted; bytes count as captured (without a header made
  // for a frame of another link).
  void CountFrame(const uint8_t* bytes, uint16_t length, TLinkOrigin origin = {});
  // The batch entry: the frames' sums go into the current second at once (a tick sees a batch
  // whole or not at all, except that frames and bytes are taken one after the other).
  void CountFrames(TAnalysisFrames frames);
  TFilterGate& Filter() { return FFilter; }

  // Once a second: maxima and totals take the current second, the history moves by one (entry 0
  // the newest), the current second starts from zero. Returns the second just ended.
  std::array<TFlowSecond, kFlowCategories> Tick();

  const std::array<TFlowSecond, kFlowHistory>& History(TFlowCategory c) const {
    return FHistory[c];
  }
  TFlowSecond Maximum(TFlowCategory c) const { return FMax[c]; }
  TFlowSecond Total(TFlowCategory c) const { return FSum[c]; }
  // The sum of the history divided by the seconds it holds: the seconds since Start until 30
  // have passed, 30 from then on (whole numbers; zero before the first tick).
  TFlowSecond Average(TFlowCategory c) const;

  // The table: six rows of a caption and the cells "Incoming", "Outgoing", "Through",
  // "Broadcast", "Total".
  std::vector<std::vector<std::string>> TableRows() const;
  // The table before the first tick.
  static std::vector<std::vector<std::string>> InitialTableRows();
  static const std::vector<std::string>& Columns();

 private:
  struct TCurrent {
    std::atomic<uint64_t> Frames{0};
    std::atomic<uint64_t> Bytes{0};
  };
  // The categories a frame counts in, as bits (1 << TFlowCategory); 0 for none.
  unsigned Categories(const uint8_t* bytes, uint16_t length) const;
  // The same for a frame of at least 14 bytes that passed the filter.
  static unsigned Categories(const uint8_t* bytes, uint64_t own);
  void Add(TFlowCategory c, uint64_t frames, uint64_t bytes) {
    FCurrent[c].Frames.fetch_add(frames, std::memory_order_relaxed);
    FCurrent[c].Bytes.fetch_add(bytes, std::memory_order_relaxed);
  }

  std::atomic<uint64_t> FAddress{0};  // the adapter's MAC in the low 48 bits, wire order
  std::array<TCurrent, kFlowCategories> FCurrent;
  std::array<TFlowSecond, kFlowCategories> FMax{};
  std::array<TFlowSecond, kFlowCategories> FSum{};
  std::array<std::array<TFlowSecond, kFlowHistory>, kFlowCategories> FHistory{};
  int FSeconds = 0;  // ticks since Start, up to kFlowHistory
  TFilterGate FFilter;
};

}  // namespace tw
