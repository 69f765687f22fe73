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

#include "core/analysis/frame_headers.h"
#include "core/analysis/pie_slices.h"
#include "core/analysis/stats_common.h"
#include "core/shared/ip_util.h"
#include "core/shared/keyed_hash.h"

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
  // The same for a frame whose headers are located already (one walk for several engines).
  void CountFrame(const TAnalysisFrame& frame);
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
  // The window's refresh: sorts both lists by packets, then by `key`, and returns the pie: the
  // tab's most active hosts by the tab's packets (whatever the list's order) and "Other", in
  // percent of all the tab's packets.
  std::vector<TPieSlice> Refresh(int tab, THostSortKey key, int direction);

  static std::string HostText(const THWAddr& address);
  static std::string HostText(const TIPAddr& address);

 private:
  // Hosts of one kind in an open-addressing table: the keys in one array and each host's
  // counters in another, slot for slot. A lookup reads keys (eight bytes a slot, so a probe past
  // the home slot stays in the line) and then adds to one 32-byte counter block (two to a cache
  // line, never across two). A MAC address or IPv4 address is a 64-bit key with kNoKey in the
  // free slots (no 48- or 32-bit key reaches it); an IPv6 slot holds the address, and its frame
  // counters mark it taken (a host is added only to count a frame).
  struct alignas(32) TCounts : THostCounter {};
  struct TV6Key {
    uint8_t B[16];
  };
  template <class Key>
  struct TTable {
    std::vector<Key> Keys;
    std::vector<TCounts> Counts;
    size_t Mask = 0;
    unsigned Shift = 63;  // a key's home slot is its hash's top bits (once the table exists)
    size_t Used = 0;
    size_t Home(uint64_t hash) const { return static_cast<size_t>(hash >> Shift); }
  };
  // The list order of one kind: slot numbers, IPv6 ones marked with kV6.
  static constexpr uint32_t kV6 = 0x80000000u;
  // A frame's keys and their hashes, taken from its bytes before the lock; their home slots,
  // taken under it once the tables have room.
  struct TLocated {
    uint64_t MacKeys[2];
    uint64_t MacHashes[2];
    uint64_t IpKeys[2];  // IPv4 addresses as stored
    uint64_t IpHashes[2];
    const uint8_t* V6Keys[2];
    size_t Homes[4];    // source and destination MAC, source and destination IP
    uint16_t Length;    // as captured
    uint8_t IpVersion;  // 0, 4 or 6
    bool MacHosts;      // false for a made Ethernet header: its addresses are no stations
  };
  // False when the frame does not count (shorter than 14 bytes).
  bool Locate(const TAnalysisFrame& f, TLocated& at) const;
  // Takes the frame's home slots and asks for their lines (the tables must have room already).
  void Prefetch(TLocated& at) const;
  // Makes room for `extra` more hosts in each table the frames may add to (before counting, so
  // that no slot moves while a run of frames is counted).
  void Reserve(size_t macs, size_t v4s, size_t v6s);
  void CountLocked(const TLocated& at);
  template <class Key>
  void Grow(TTable<Key>& table, std::vector<uint32_t>& order, uint32_t tag, size_t extra);
  TCounts& FindOrAdd(uint64_t key, size_t home, TTable<uint64_t>& table,
                     std::vector<uint32_t>& order);
  [[gnu::noinline]] TCounts& Add(uint64_t key, size_t slot, TTable<uint64_t>& table,
                                 std::vector<uint32_t>& order);
  TCounts& FindOrAddV6(const uint8_t* key, size_t home);
  THostCounter MacCounter(uint32_t entry) const;
  THostCounter IpCounter(uint32_t entry) const;
  TMACHost MacHost(uint32_t entry) const;
  TIPHost IpHost(uint32_t entry) const;
  void SortLocked(int tab, THostSortKey key, int direction);

  const THashKeys FHashKeys = ProcessHashKeys();  // a copy: no shared state read per lookup
  mutable std::mutex FLock;
  TTable<uint64_t> FMac;
  TTable<uint64_t> FV4;
  TTable<TV6Key> FV6;
  std::vector<uint32_t> FMacOrder;  // first appearance until sorted
  std::vector<uint32_t> FIpOrder;
  TFilterGate FFilter;
};

}  // namespace tw
