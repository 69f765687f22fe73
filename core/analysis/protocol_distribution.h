// The protocol distribution: frames and bytes per link-layer frame type, IPv4 protocol, and
// TCP/UDP source and destination port. The capture thread counts through CountFrame while the
// user-interface thread reads rows, sorts and resets; one lock guards the four lists, held for
// one frame's or one batch's updates or one whole pass, so a reset falls between two frames,
// never inside one.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/analysis/frame_headers.h"
#include "core/analysis/pie_slices.h"
#include "core/analysis/stats_common.h"

namespace tw {

// The four levels, in the order of the window's tabs.
enum TProtoLevel : int { plFrame = 0, plIp = 1, plSourcePort = 2, plDestinationPort = 3 };
constexpr int kProtoLevels = 4;

struct TProtoItem {
  uint16_t Proto = 0;  // EtherType or frame kind, IP protocol number, or port
  int64_t Frames = 0;
  int64_t Traffic = 0;  // sum of captured lengths
};

// Table columns: "Protocol", "Frames", "Percent", "Traffic".
enum TProtoColumn : int { pcProtocol = 0, pcFrames = 1, pcPercent = 2, pcTraffic = 3 };

class TProtocolDistribution {
 public:
  TProtocolDistribution();
  TProtocolDistribution(const TProtocolDistribution&) = delete;
  TProtocolDistribution& operator=(const TProtocolDistribution&) = delete;

  // The per-frame entry (any thread). Frames the filter gate rejects, frames shorter than 14
  // bytes and frames that cannot be classified are not counted. IPv4 frames (behind VLAN tags
  // too) count under their protocol; TCP and UDP datagrams that are first fragments count under
  // their ports, read after the header length the IPv4 header states.
  void CountFrame(const uint8_t* bytes, uint16_t length);
  // The same for a frame whose headers are located already (one walk for several engines).
  void CountFrame(const TAnalysisFrame& frame);
  // The batch entry: counts the frames as CountFrame would, one after another, under one lock.
  void CountFrames(TAnalysisFrames frames);
  TFilterGate& Filter() { return FFilter; }

  // Empties all four lists.
  void Reset();

  size_t Count(TProtoLevel level) const;
  int64_t TotalFrames(TProtoLevel level) const;
  // A copy of a level's rows in the list's order.
  std::vector<TProtoItem> Rows(TProtoLevel level) const;
  // The texts of row `row` of a level: "Protocol", "Frames", "Percent", "Traffic"; false when
  // the row is gone (a reset came in between).
  bool RowTexts(TProtoLevel level, size_t row, std::array<std::string, 4>& texts) const;
  // The pie: the level's rows with the most frames and "Other", in percent of all its frames as
  // the table shows them, whatever the list's order.
  std::vector<TPieSlice> PieSlices(TProtoLevel level) const;

  // Sorts a level's list by a column; rows counted later are appended at the end.
  void Sort(TProtoLevel level, TProtoColumn column, bool descending);

  // The "Protocol" text of a key at a level: the long frame-type name, the IP protocol name, the
  // port's service name or "Unknown (5555, 0x15B3)".
  static std::string ProtocolText(TProtoLevel level, uint16_t key);
  // The text "Protocol" sorts by: the short frame-type name ("IP", "ARP"), else ProtocolText.
  static std::string ProtocolSortText(TProtoLevel level, uint16_t key);

 private:
  struct TCounter {
    int64_t Frames = 0;  // 0: the key was not counted yet
    int64_t Traffic = 0;
  };
  struct TLevel {
    // The counters by key (65,536 of them in the engine's block; one cache line holds four
    // keys' counters), and the keys in the list's order: first appearance until sorted.
    TCounter* Counters = nullptr;
    std::vector<uint16_t> Order;
    int64_t Frames = 0;
    TProtoItem Item(size_t row) const {
      const uint16_t key = Order[row];
      return {key, Counters[key].Frames, Counters[key].Traffic};
    }
  };
  static void Add(TLevel& level, uint16_t key, uint16_t length);
  // A key's first frame: the key joins the list.
  [[gnu::noinline]] static void First(TLevel& level, uint16_t key);
  // Where the frame's port counters are, to fetch them ahead.
  void Prefetch(const TAnalysisHeaders& h) const;
  void CountLocked(const TAnalysisHeaders& h, uint16_t length);

  mutable std::mutex FLock;
  std::vector<TCounter> FCounters;  // the four levels' counters in one block
  std::array<TLevel, kProtoLevels> FLevels;
  TFilterGate FFilter;
};

}  // namespace tw
