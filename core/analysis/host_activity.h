// Host activity: frames and bytes each station sent and received, by MAC address (every frame)
// and by IP address (IPv4 and IPv6 frames, behind VLAN tags too). The capture thread counts
// through CountFrame (or a batch through CountFrames) while the user-interface thread reads,
// sorts and resets; one lock guards both lists, held for one frame's or one batch's updates or
// one whole pass.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/frame_headers.h"
#include "analysis/stats_common.h"
#include "shared/ip_util.h"

namespace tw {

struct THostCounter {
  int64_t FPacketsIn = 0;   // frames the host received (it is the destination)
  int64_t FPacketsOut = 0;  // frames the host sent (it is the source)
  int64_t FTrafficIn = 0;   // bytes received (captured lengths)
  int64_t FTrafficOut = 0;  // bytes sent
  int64_t PacketsBoth() const { return FPacketsIn + FPacketsOut; }
  int64_t TrafficBoth() const { return FTrafficIn + FTrafficOut; }
};

struct TIPHost : THostCounter {
  TIPAddr FAddress;
};

struct TMACHost : THostCounter {
  THWAddr FAddress;
};

// The six tabs: senders, receivers and combined, by MAC (0-2) and by IP (3-5).
enum THostTab : int {
  htSendersMAC = 0,
  htReceiversMAC = 1,
  htCombinedMAC = 2,
  htSendersIP = 3,
  htReceiversIP = 4,
  htCombinedIP = 5
};
constexpr int kHostTabs = 6;
inline bool IsMacTab(int tab) {
  return tab < htSendersIP;
}

// Sort keys: the column clicked ("Packets", "Traffic", "Host").
enum THostSortKey : int { hsPackets = 0, hsTraffic = 1, hsAddress = 2 };

// One row as a tab shows it.
struct THostRow {
  std::string Host;  // twelve upper-case hex digits, dotted IPv4 or the IPv6 text
  int64_t Packets = 0;
  int64_t Traffic = 0;
};

class THostActivity {
 public:
  THostActivity() = default;
  THostActivity(const THostActivity&) = delete;
  THostActivity& operator=(const THostActivity&) = delete;

  // The per-frame entry (any thread). Frames shorter than 14 bytes and frames the filter gate
  // rejects are not counted. A frame whose source equals its destination counts once out and
  // once in on the same host.
  void CountFrame(const uint8_t* bytes, uint16_t length);
  // The batch entry: counts the frames as CountFrame would, one after another, under one lock,
  // fetching the hosts of frames further on while it counts.
  void CountFrames(TAnalysisFrames frames);
  TFilterGate& Filter() { return FFilter; }

  void Reset();

  // Rows of the MAC list (tabs 0-2) or the IP list (3-5).
  size_t Count(int tab) const;
  // Row `row` as tab `tab` shows it; false when it is gone.
  bool Row(int tab, size_t row, THostRow& out) const;
  // Every row of a tab, in the list's order.
  std::vector<THostRow> Rows(int tab) const;
  // Copies of the counters, in the list's order.
  std::vector<TMACHost> MacHosts() const;
  std::vector<TIPHost> IpHosts() const;

  // Sorts both lists: the tab's list by the tab's values (`direction` +1 ascending, -1
  // descending), the other list by `key` with the counters of its own tab of the same view.
  void Sort(int tab, THostSortKey key, int direction);
  // The window's refresh: sorts both lists by packets, takes the first `count` hosts of the
  // tab's list (host text, the tab's packet value) for the pie, then sorts by `key`.
  std::vector<std::pair<std::string, int64_t>> Refresh(int tab, THostSortKey key, int direction,
                                                       size_t count);

  static std::string HostText(const THWAddr& address);
  static std::string HostText(const TIPAddr& address);

 private:
  // Hosts of one kind in an open-addressing table that holds each host's key and counters in
  // its slot (one memory access per count; 40 bytes for MAC and IPv4 hosts, 48 for IPv6). A
  // slot is taken when its host has counted a frame, so the counters mark the empty slots.
  struct TMacSlot {
    uint64_t Key;  // the six bytes as stored, in the low 48 bits
    THostCounter C;
  };
  struct TV4Slot {
    uint32_t Key;  // the four bytes as stored
    THostCounter C;
  };
  struct TV6Slot {
    uint8_t Key[16];
    THostCounter C;
  };
  template <class Slot>
  struct TTable {
    std::vector<Slot> Slots;
    size_t Mask = 0;
    size_t Used = 0;
    const Slot* Home(uint32_t hash) const { return Slots.empty() ? nullptr : &Slots[hash & Mask]; }
  };
  // The list order of one kind: slot numbers, IPv6 ones marked with kV6.
  static constexpr uint32_t kV6 = 0x80000000u;
  struct TLocated {
    uint64_t MacKeys[2];
    uint32_t MacHashes[2];
    uint32_t IpHashes[2];
  };
  TLocated Locate(const TAnalysisFrame& f) const;
  void Prefetch(const TAnalysisFrame& f, const TLocated& at) const;
  void CountLocked(const TAnalysisFrame& f, const TLocated& at);
  template <class Slot, class Key>
  THostCounter& FindOrAdd(TTable<Slot>& table, std::vector<uint32_t>& order, uint32_t tag,
                          const Key& key, uint32_t hash);
  template <class Slot>
  void Grow(TTable<Slot>& table, std::vector<uint32_t>& order, uint32_t tag);
  const THostCounter& MacCounter(uint32_t entry) const { return FMac.Slots[entry].C; }
  const THostCounter& IpCounter(uint32_t entry) const {
    return entry & kV6 ? FV6.Slots[entry & ~kV6].C : FV4.Slots[entry].C;
  }
  TMACHost MacHost(uint32_t entry) const;
  TIPHost IpHost(uint32_t entry) const;
  void SortLocked(int tab, THostSortKey key, int direction);

  mutable std::mutex FLock;
  TTable<TMacSlot> FMac;
  TTable<TV4Slot> FV4;
  TTable<TV6Slot> FV6;
  std::vector<uint32_t> FMacOrder;  // first appearance until sorted
  std::vector<uint32_t> FIpOrder;
  TFilterGate FFilter;
};

}  // namespace tw
