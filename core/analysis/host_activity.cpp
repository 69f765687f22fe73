/*
 * Counts frames and captured bytes per sending and receiving host in three open-addressing tables
 * (MAC, IPv4, IPv6), each read through a list of slot numbers that holds the display order. A
 * frame is counted in steps. Locate takes its keys and keyed hashes before the lock. Under the
 * lock, Reserve grows the tables so that no slot moves, and Prefetch turns the hashes into home
 * slots, which depend on the size Reserve settles. CountLocked then finds or adds each host and
 * counts it. The readers, Sort and Refresh go through the order lists under the same lock, and
 * Reset empties tables and lists together.
 */
#include "core/analysis/host_activity.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "core/decoders/frame_locator.h"
#include "core/platform/memory_hints.h"
#include "core/shared/byte_reader.h"
#include "core/shared/keyed_hash.h"

namespace tw {

namespace {

// The first table of a kind, taken at its first host: room for 2,048 hosts before it grows.
constexpr size_t kFirstSlots = 4096;

// A key's home slot is the top bits of its hash, keyed with the process's secrets: the hosts
// come from the wire, and a fixed hash let a sender pick addresses that all share one home.
uint64_t HashOf(uint64_t key, const THashKeys& keys) {
  // Only the table's top hash bits pick the slot (see TTable::Home), so the whole 64-bit keyed
  // hash matters.
  return KeyedHash(key, keys);
}
uint64_t HashOfV6(const uint8_t* key, const THashKeys& keys) {
  // The 16 address bytes go in as two 64-bit halves; memcpy reads them from frame bytes of any
  // alignment.
  uint64_t lo, hi;
  std::memcpy(&lo, key, 8);
  std::memcpy(&hi, key + 8, 8);
  return KeyedHash(lo, hi, keys);
}

// The six address bytes become the low 48 bits with the top 16 bits zero, so a MAC key never
// equals kNoKey; MacHost unpacks them in the same byte order.
uint64_t MacKey(const uint8_t* bytes) {
  return LoadLE48(bytes);
}

// Marks a free slot of a MAC or IPv4 table (keys are 48 or 32 bits).
constexpr uint64_t kNoKey = ~uint64_t(0);

// The counters a tab shows.
int64_t PacketsOf(const THostCounter& c, int tab) {
  // Tabs repeat per kind: tab % 3 is 0 senders, 1 receivers, 2 combined, so tab 4 (IP receivers)
  // reads FPacketsIn like tab 1.
  switch (tab % 3) {
    case 0:
      return c.FPacketsOut;
    case 1:
      return c.FPacketsIn;
    default:
      return c.PacketsBoth();
  }
}

int64_t TrafficOf(const THostCounter& c, int tab) {
  switch (tab % 3) {
    case 0:
      return c.FTrafficOut;
    case 1:
      return c.FTrafficIn;
    default:
      return c.TrafficBoth();
  }
}

// Sorts a list's order by the tab's counters or by address (IPv4 before IPv6, numerically within
// a version; MAC addresses as 48-bit big-endian numbers).
template <class CounterOf, class AddressOf>
void SortOrder(std::vector<uint32_t>& order, int tab, THostSortKey key, int direction,
               CounterOf counter, AddressOf address) {
  // Three-way result (-1, 0, 1) so that the sign can be flipped by direction below.
  auto compare = [&](uint32_t a, uint32_t b) -> int {
    if (key == hsAddress) {
      const auto c = address(a) <=> address(b);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const THostCounter x = counter(a);
    const THostCounter y = counter(b);
    const int64_t u = key == hsPackets ? PacketsOf(x, tab) : TrafficOf(x, tab);
    const int64_t v = key == hsPackets ? PacketsOf(y, tab) : TrafficOf(y, tab);
    return u < v ? -1 : u > v ? 1 : 0;
  };
  // With direction -1 a larger value sorts first; equal rows keep their previous order, which
  // Refresh relies on. A direction of 0 makes every comparison false and leaves the order as it
  // was.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return compare(a, b) * direction < 0; });
}

}  // namespace

// The common case (the host is at its home slot or just after it) stays small enough to inline;
// a new host goes through Add.
inline THostActivity::TCounts& THostActivity::FindOrAdd(uint64_t key, size_t home,
                                                        TTable<uint64_t>& table,
                                                        std::vector<uint32_t>& order) {
  // Linear probing from the home slot; the loop ends because Reserve keeps each table at most half
  // full, so a free slot always lies ahead. Reserve must have created the table first, or there
  // are no keys to read.
  const uint64_t* keys = table.Keys.data();
  for (size_t i = home;; i = (i + 1) & table.Mask) {
    if (keys[i] == key) return table.Counts[i];
    if (keys[i] == kNoKey) return Add(key, i, table, order);
  }
}

// `slot` is the free slot the probe stopped at. Its counters are still zero; the caller counts at
// once. The slot number joins the order list, so an unsorted list is in order of first appearance.
THostActivity::TCounts& THostActivity::Add(uint64_t key, size_t slot, TTable<uint64_t>& table,
                                           std::vector<uint32_t>& order) {
  table.Keys[slot] = key;
  order.push_back(static_cast<uint32_t>(slot));
  ++table.Used;
  return table.Counts[slot];
}

namespace {
// An IPv6 slot has no free-key marker: a host counted once has a frame counter above zero, so zero
// counters mean free.
bool Taken(const THostCounter& c) {
  return (c.FPacketsIn | c.FPacketsOut) != 0;
}
}  // namespace

THostActivity::TCounts& THostActivity::FindOrAddV6(const uint8_t* key, size_t home) {
  for (size_t i = home;; i = (i + 1) & FV6.Mask) {
    TCounts& counts = FV6.Counts[i];
    // The caller counts at once, which marks a new slot taken.
    if (!Taken(counts)) {
      std::memcpy(FV6.Keys[i].B, key, 16);
      FIpOrder.push_back(static_cast<uint32_t>(i) | kV6);
      ++FV6.Used;
      return counts;
    }
    // The key bytes of a taken slot are compared only after the free check; a free slot's bytes
    // may be stale or zero.
    if (std::memcmp(FV6.Keys[i].B, key, 16) == 0) return counts;
  }
}

template <class Key>
void THostActivity::Grow(TTable<Key>& table, std::vector<uint32_t>& order, uint32_t tag,
                         size_t extra) {
  constexpr bool v6 = std::is_same_v<Key, TV6Key>;
  // Starts at 4096 slots (or the current size) and doubles until Used + extra is at most half.
  // Example: Used 2047, extra 2 at 4096 slots gives 4098 > 4096, so the size becomes 8192. Sizes
  // stay powers of two, which Mask and Shift need.
  size_t count = std::max(kFirstSlots, table.Keys.size());
  while ((table.Used + extra) * 2 > count) count *= 2;
  if (count == table.Keys.size()) return;
  // The old arrays stay alive in `old` while every host is moved out of them.
  TTable<Key> old = std::move(table);
  table = {};
  table.Used = old.Used;
  // Untouched yet when the hint is given: it decides the pages behind them.
  table.Keys.reserve(count);
  PreferLargePages(table.Keys.data(), count * sizeof(Key));
  table.Counts.reserve(count);
  PreferLargePages(table.Counts.data(), count * sizeof(TCounts));
  // IPv6 keys are zeroed; their slots read as free through the zeroed counters instead of a key
  // marker.
  if constexpr (v6)
    table.Keys.resize(count);
  else
    table.Keys.assign(count, kNoKey);
  table.Counts.assign(count, TCounts{});
  table.Mask = count - 1;
  // For 4096 slots, countr_zero is 12 and Shift is 52, so Home takes the hash's top 12 bits, 0 to
  // 4095.
  table.Shift = static_cast<unsigned>(64 - std::countr_zero(count));
  // Every taken slot is in the order: move each and renumber its entry.
  for (uint32_t& entry : order) {
    // FIpOrder holds IPv4 entries (tag 0) and IPv6 entries (tag kV6); only this table's entries
    // are moved. Rehashing through the order list visits just the taken slots and keeps the list's
    // order while each entry is renumbered.
    if ((entry & kV6) != tag) continue;
    const size_t from = entry & ~kV6;
    size_t i;
    if constexpr (v6) {
      i = table.Home(HashOfV6(old.Keys[from].B, FHashKeys));
      while (Taken(table.Counts[i])) i = (i + 1) & table.Mask;
    } else {
      i = table.Home(HashOf(old.Keys[from], FHashKeys));
      while (table.Keys[i] != kNoKey) i = (i + 1) & table.Mask;
    }
    table.Keys[i] = old.Keys[from];
    table.Counts[i] = old.Counts[from];
    entry = static_cast<uint32_t>(i) | tag;
  }
}

inline void THostActivity::Reserve(size_t macs, size_t v4s, size_t v6s) {
  // The MAC table is reserved for every frame; the IP tables only when a frame carries that
  // version, so an IPv6-free capture never builds an IPv6 table.
  if ((FMac.Used + macs) * 2 > FMac.Keys.size()) Grow(FMac, FMacOrder, 0, macs);
  if (v4s != 0 && (FV4.Used + v4s) * 2 > FV4.Keys.size()) Grow(FV4, FIpOrder, 0, v4s);
  if (v6s != 0 && (FV6.Used + v6s) * 2 > FV6.Keys.size()) Grow(FV6, FIpOrder, kV6, v6s);
}

// Index 0 is the source and index 1 the destination in every array here: the source MAC is at byte
// 6, the destination at byte 0. Headers must be located already, since IpOffset is read from them.
inline bool THostActivity::Locate(const TAnalysisFrame& f, TLocated& at) const {
  if (f.Length < 14) return false;
  // The counted length can differ from Length when the Ethernet header was made for another link.
  at.Length = f.CapturedLength();
  at.MacHosts = !f.Origin.MadeHeader();
  at.MacKeys[0] = MacKey(f.Bytes + 6);
  at.MacKeys[1] = MacKey(f.Bytes);
  at.MacHashes[0] = HashOf(at.MacKeys[0], FHashKeys);
  at.MacHashes[1] = HashOf(at.MacKeys[1], FHashKeys);
  const TAnalysisHeaders& h = f.Headers;
  at.IpVersion = h.IpVersion;
  const uint8_t* ip = f.Bytes + h.IpOffset;
  if (h.IpVersion == 4) {
    const uint32_t source = ipfield::V4Source(ip), destination = ipfield::V4Destination(ip);
    at.IpKeys[0] = source;
    at.IpKeys[1] = destination;
    at.IpHashes[0] = HashOf(source, FHashKeys);
    at.IpHashes[1] = HashOf(destination, FHashKeys);
  } else if (h.IpVersion == 6) {
    // These are pointers into the frame's bytes, used only while this batch or call is counted.
    at.V6Keys[0] = ipfield::V6Source(ip);
    at.V6Keys[1] = ipfield::V6Destination(ip);
    at.IpHashes[0] = HashOfV6(at.V6Keys[0], FHashKeys);
    at.IpHashes[1] = HashOfV6(at.V6Keys[1], FHashKeys);
  }
  return true;
}

namespace {
template <class Table>
void PrefetchSlot(const Table& table, size_t slot) {
  // The key is only read; the counters are fetched for writing (second argument 1).
  __builtin_prefetch(&table.Keys[slot], 0);
  __builtin_prefetch(&table.Counts[slot], 1);
}
}  // namespace

// Must run after Reserve: Home uses the Shift that Grow may change. Homes 2 and 3 are set only for
// IP frames.
inline void THostActivity::Prefetch(TLocated& at) const {
  at.Homes[0] = FMac.Home(at.MacHashes[0]);
  at.Homes[1] = FMac.Home(at.MacHashes[1]);
  PrefetchSlot(FMac, at.Homes[0]);
  PrefetchSlot(FMac, at.Homes[1]);
  if (at.IpVersion == 4) {
    at.Homes[2] = FV4.Home(at.IpHashes[0]);
    at.Homes[3] = FV4.Home(at.IpHashes[1]);
    PrefetchSlot(FV4, at.Homes[2]);
    PrefetchSlot(FV4, at.Homes[3]);
  } else if (at.IpVersion == 6) {
    at.Homes[2] = FV6.Home(at.IpHashes[0]);
    at.Homes[3] = FV6.Home(at.IpHashes[1]);
    PrefetchSlot(FV6, at.Homes[2]);
    PrefetchSlot(FV6, at.Homes[3]);
  }
}

namespace {
void CountOut(THostCounter& c, int64_t length) {
  ++c.FPacketsOut;
  c.FTrafficOut += length;
}
void CountIn(THostCounter& c, int64_t length) {
  ++c.FPacketsIn;
  c.FTrafficIn += length;
}
}  // namespace

inline void THostActivity::CountLocked(const TLocated& at) {
  const int64_t length = at.Length;
  // A made header's zero addresses are not counted as MAC hosts; the frame still counts for its IP
  // hosts.
  if (at.MacHosts) [[likely]] {
    CountOut(FindOrAdd(at.MacKeys[0], at.Homes[0], FMac, FMacOrder), length);
    CountIn(FindOrAdd(at.MacKeys[1], at.Homes[1], FMac, FMacOrder), length);
  }
  if (at.IpVersion == 4) {
    CountOut(FindOrAdd(at.IpKeys[0], at.Homes[2], FV4, FIpOrder), length);
    CountIn(FindOrAdd(at.IpKeys[1], at.Homes[3], FV4, FIpOrder), length);
  } else if (at.IpVersion == 6) {
    CountOut(FindOrAddV6(at.V6Keys[0], at.Homes[2]), length);
    CountIn(FindOrAddV6(at.V6Keys[1], at.Homes[3]), length);
  }
}

void THostActivity::CountFrame(const uint8_t* bytes, uint16_t length) {
  // Rejects short frames before LocateAnalysisHeaders walks them.
  if (length < 14) return;
  CountFrame(TAnalysisFrame{bytes, length, LocateAnalysisHeaders(bytes, length)});
}

void THostActivity::CountFrame(const TAnalysisFrame& f) {
  TLocated at{};
  if (!Locate(f, at) || !FFilter.Passes(f.Bytes, f.Length)) return;
  std::lock_guard lock(FLock);
  // Room for the two hosts per kind this frame may add, before Prefetch takes home slots.
  Reserve(2, at.IpVersion == 4 ? 2 : 0, at.IpVersion == 6 ? 2 : 0);
  // The slots lie far apart: ask for all of them before counting in the first.
  Prefetch(at);
  CountLocked(at);
}

void THostActivity::CountFrames(TAnalysisFrames frames) {
  // The keys of up to this many frames are taken before the lock; under it, the slots of the
  // frame kAhead places on are fetched while one is counted (memory here answers in several
  // hundred nanoseconds: the fetches must be many and early).
  constexpr size_t kRun = 256;
  constexpr size_t kAhead = 8;
  // TLocated has no initializers and at[] is not cleared: CountLocked reads the IP fields only for
  // IP version 4 or 6, and Locate sets them in those cases.
  TLocated at[kRun];
  // When Get returns null, the per-frame Passes call is skipped.
  const bool filtered = FFilter.Get() != nullptr;
  for (size_t first = 0; first < frames.size(); first += kRun) {
    const size_t end = std::min(frames.size(), first + kRun);
    size_t n = 0, v4 = 0, v6 = 0;
    for (size_t i = first; i < end; ++i) {
      const TAnalysisFrame& f = frames[i];
      if (filtered && !FFilter.Passes(f.Bytes, f.Length)) continue;
      if (!Locate(f, at[n])) continue;
      v4 += at[n].IpVersion == 4;
      v6 += at[n].IpVersion == 6;
      ++n;
    }
    // The lock is taken once per run of up to 256 frames and released between runs, so readers can
    // get in during a long batch.
    std::lock_guard lock(FLock);
    // Each located frame may add up to two hosts per kind; v4 and v6 count only the frames of that
    // version.
    Reserve(2 * n, 2 * v4, 2 * v6);
    // The first kAhead frames are fetched before counting starts; each later step fetches frame i
    // + kAhead, so every frame's slots are requested eight counts ahead.
    for (size_t i = 0; i < std::min(kAhead, n); ++i) Prefetch(at[i]);
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) Prefetch(at[i + kAhead]);
      CountLocked(at[i]);
    }
  }
}

THostCounter THostActivity::MacCounter(uint32_t entry) const {
  return FMac.Counts[entry];
}

THostCounter THostActivity::IpCounter(uint32_t entry) const {
  // The kV6 bit picks the table; the remaining bits are the slot number.
  return entry & kV6 ? FV6.Counts[entry & ~kV6] : FV4.Counts[entry];
}

TMACHost THostActivity::MacHost(uint32_t entry) const {
  TMACHost host;
  static_cast<THostCounter&>(host) = FMac.Counts[entry];
  for (int i = 0; i < 6; ++i)
    host.FAddress.FValue[i] = static_cast<uint8_t>(FMac.Keys[entry] >> 8 * i);
  return host;
}

TIPHost THostActivity::IpHost(uint32_t entry) const {
  TIPHost host;
  if (entry & kV6) {
    static_cast<THostCounter&>(host) = FV6.Counts[entry & ~kV6];
    host.FAddress = TIPAddr::FromV6(FV6.Keys[entry & ~kV6].B);
  } else {
    static_cast<THostCounter&>(host) = FV4.Counts[entry];
    host.FAddress = TIPAddr::FromV4Stored(static_cast<uint32_t>(FV4.Keys[entry]));
  }
  return host;
}

void THostActivity::Reset() {
  std::lock_guard lock(FLock);
  // Empty tables are assigned, so the next count starts again from 4096 slots.
  FMac = {};
  FV4 = {};
  FV6 = {};
  FMacOrder.clear();
  FIpOrder.clear();
}

size_t THostActivity::Count(int tab) const {
  std::lock_guard lock(FLock);
  return IsMacTab(tab) ? FMacOrder.size() : FIpOrder.size();
}

// Count and Row take the lock separately: a Reset between them shortens the list, hence the bounds
// check.
bool THostActivity::Row(int tab, size_t row, THostRow& out) const {
  std::lock_guard lock(FLock);
  if (IsMacTab(tab)) {
    if (row >= FMacOrder.size()) return false;
    const TMACHost host = MacHost(FMacOrder[row]);
    out = {HostText(host.FAddress), PacketsOf(host, tab), TrafficOf(host, tab)};
  } else {
    if (row >= FIpOrder.size()) return false;
    const TIPHost host = IpHost(FIpOrder[row]);
    out = {HostText(host.FAddress), PacketsOf(host, tab), TrafficOf(host, tab)};
  }
  return true;
}

std::vector<THostRow> THostActivity::Rows(int tab) const {
  std::vector<THostRow> rows;
  std::lock_guard lock(FLock);
  if (IsMacTab(tab)) {
    for (uint32_t entry : FMacOrder) {
      const TMACHost h = MacHost(entry);
      rows.push_back({HostText(h.FAddress), PacketsOf(h, tab), TrafficOf(h, tab)});
    }
  } else {
    for (uint32_t entry : FIpOrder) {
      const TIPHost h = IpHost(entry);
      rows.push_back({HostText(h.FAddress), PacketsOf(h, tab), TrafficOf(h, tab)});
    }
  }
  return rows;
}

std::vector<TMACHost> THostActivity::MacHosts() const {
  std::lock_guard lock(FLock);
  std::vector<TMACHost> hosts;
  hosts.reserve(FMacOrder.size());
  for (uint32_t entry : FMacOrder) hosts.push_back(MacHost(entry));
  return hosts;
}

std::vector<TIPHost> THostActivity::IpHosts() const {
  std::lock_guard lock(FLock);
  std::vector<TIPHost> hosts;
  hosts.reserve(FIpOrder.size());
  for (uint32_t entry : FIpOrder) hosts.push_back(IpHost(entry));
  return hosts;
}

void THostActivity::SortLocked(int tab, THostSortKey key, int direction) {
  // The other kind's list takes the same view (senders, receivers, combined).
  const int macTab = IsMacTab(tab) ? tab : tab - 3;
  SortOrder(
      FMacOrder, macTab, key, direction, [this](uint32_t e) { return MacCounter(e); },
      [this](uint32_t e) { return MacHost(e).FAddress; });
  SortOrder(
      FIpOrder, macTab + 3, key, direction, [this](uint32_t e) { return IpCounter(e); },
      [this](uint32_t e) { return IpHost(e).FAddress; });
}

void THostActivity::Sort(int tab, THostSortKey key, int direction) {
  std::lock_guard lock(FLock);
  SortLocked(tab, key, direction);
}

std::vector<TPieSlice> THostActivity::Refresh(int tab, THostSortKey key, int direction) {
  std::lock_guard lock(FLock);
  // Two stable sorts: hosts equal under `key` end up in packet order.
  SortLocked(tab, hsPackets, direction);
  if (key != hsPackets) SortLocked(tab, key, direction);
  const bool mac = IsMacTab(tab);
  const std::vector<uint32_t>& order = mac ? FMacOrder : FIpOrder;
  std::vector<int64_t> packets;
  packets.reserve(order.size());
  int64_t total = 0;
  for (uint32_t entry : order) {
    packets.push_back(PacketsOf(mac ? MacCounter(entry) : IpCounter(entry), tab));
    total += packets.back();
  }
  // PieSlices runs while the lock is still held, so the labels read `order` as it was counted.
  return PieSlices(packets, total, [&](size_t row) {
    return mac ? HostText(MacHost(order[row]).FAddress) : HostText(IpHost(order[row]).FAddress);
  });
}

std::string THostActivity::HostText(const THWAddr& address) {
  return address.HexText();
}
std::string THostActivity::HostText(const TIPAddr& address) {
  return address.Text();
}

}  // namespace tw
