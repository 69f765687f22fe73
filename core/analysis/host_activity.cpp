#include "analysis/host_activity.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/memory_hints.h"

namespace tw {

namespace {

// The first table of a kind, taken at its first host: room for 2,048 hosts before it grows.
constexpr size_t kFirstSlots = 4096;

uint32_t HashOf(uint64_t macKey) {
  return MixHash(macKey);
}
uint32_t HashOf(uint32_t v4Key) {
  return MixHash(v4Key);
}
uint32_t HashOf(const uint8_t* v6Key) {
  uint64_t lo, hi;
  std::memcpy(&lo, v6Key, 8);
  std::memcpy(&hi, v6Key + 8, 8);
  return MixHash(lo ^ MixHash(hi + 1));
}

template <class Slot>
bool Taken(const Slot& slot) {
  return (slot.C.FPacketsIn | slot.C.FPacketsOut) != 0;
}

template <class Slot>
uint32_t SlotHash(const Slot& slot) {
  if constexpr (std::is_array_v<decltype(slot.Key)>)
    return HashOf(static_cast<const uint8_t*>(slot.Key));
  else
    return HashOf(slot.Key);
}

template <class Slot, class Key>
bool SameKey(const Slot& slot, const Key& key) {
  if constexpr (std::is_array_v<decltype(slot.Key)>)
    return std::memcmp(slot.Key, key, sizeof slot.Key) == 0;
  else
    return slot.Key == key;
}

template <class Slot, class Key>
void SetKey(Slot& slot, const Key& key) {
  if constexpr (std::is_array_v<decltype(slot.Key)>)
    std::memcpy(slot.Key, key, sizeof slot.Key);
  else
    slot.Key = key;
}

uint64_t MacKey(const uint8_t* bytes) {
  uint64_t k = 0;
  std::memcpy(&k, bytes, 6);
  return k;
}

// The counters a tab shows.
int64_t PacketsOf(const THostCounter& c, int tab) {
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
  auto compare = [&](uint32_t a, uint32_t b) -> int {
    if (key == hsAddress) {
      const auto c = address(a) <=> address(b);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const THostCounter& x = counter(a);
    const THostCounter& y = counter(b);
    const int64_t u = key == hsPackets ? PacketsOf(x, tab) : TrafficOf(x, tab);
    const int64_t v = key == hsPackets ? PacketsOf(y, tab) : TrafficOf(y, tab);
    return u < v ? -1 : u > v ? 1 : 0;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return compare(a, b) * direction < 0; });
}

void CountOut(THostCounter& c, uint16_t length) {
  ++c.FPacketsOut;
  c.FTrafficOut += length;
}

void CountIn(THostCounter& c, uint16_t length) {
  ++c.FPacketsIn;
  c.FTrafficIn += length;
}

}  // namespace

template <class Slot, class Key>
THostCounter& THostActivity::FindOrAdd(TTable<Slot>& table, std::vector<uint32_t>& order,
                                       uint32_t tag, const Key& key, uint32_t hash) {
  if ((table.Used + 1) * 2 > table.Slots.size()) Grow(table, order, tag);
  for (size_t i = hash & table.Mask;; i = (i + 1) & table.Mask) {
    Slot& slot = table.Slots[i];
    if (!Taken(slot)) {
      // The caller counts at once, which marks the slot taken.
      SetKey(slot, key);
      order.push_back(static_cast<uint32_t>(i) | tag);
      ++table.Used;
      return slot.C;
    }
    if (SameKey(slot, key)) return slot.C;
  }
}

template <class Slot>
void THostActivity::Grow(TTable<Slot>& table, std::vector<uint32_t>& order, uint32_t tag) {
  std::vector<Slot> old = std::move(table.Slots);
  const size_t count = old.empty() ? kFirstSlots : old.size() * 2;
  table.Slots = {};
  table.Slots.reserve(count);  // untouched yet: the hint decides the pages behind it
  PreferLargePages(table.Slots.data(), count * sizeof(Slot));
  table.Slots.assign(count, Slot{});
  table.Mask = count - 1;
  if (old.empty()) return;
  // Every taken slot is in the order: move each and renumber its entry.
  for (uint32_t& entry : order) {
    if ((entry & kV6) != tag) continue;
    const Slot& slot = old[entry & ~kV6];
    size_t i = SlotHash(slot) & table.Mask;
    while (Taken(table.Slots[i])) i = (i + 1) & table.Mask;
    table.Slots[i] = slot;
    entry = static_cast<uint32_t>(i) | tag;
  }
}

THostActivity::TLocated THostActivity::Locate(const TAnalysisFrame& f) const {
  TLocated at{};
  at.MacKeys[0] = MacKey(f.Bytes + 6);
  at.MacKeys[1] = MacKey(f.Bytes);
  at.MacHashes[0] = HashOf(at.MacKeys[0]);
  at.MacHashes[1] = HashOf(at.MacKeys[1]);
  const TAnalysisHeaders& h = f.Headers;
  if (h.IpVersion == 4) {
    uint32_t source, destination;
    std::memcpy(&source, f.Bytes + h.IpOffset + 12, 4);
    std::memcpy(&destination, f.Bytes + h.IpOffset + 16, 4);
    at.IpHashes[0] = HashOf(source);
    at.IpHashes[1] = HashOf(destination);
  } else if (h.IpVersion == 6) {
    at.IpHashes[0] = HashOf(f.Bytes + h.IpOffset + 8);
    at.IpHashes[1] = HashOf(f.Bytes + h.IpOffset + 24);
  }
  return at;
}

void THostActivity::Prefetch(const TAnalysisFrame& f, const TLocated& at) const {
  __builtin_prefetch(FMac.Home(at.MacHashes[0]), 1);
  __builtin_prefetch(FMac.Home(at.MacHashes[1]), 1);
  if (f.Headers.IpVersion == 4) {
    __builtin_prefetch(FV4.Home(at.IpHashes[0]), 1);
    __builtin_prefetch(FV4.Home(at.IpHashes[1]), 1);
  } else if (f.Headers.IpVersion == 6) {
    __builtin_prefetch(FV6.Home(at.IpHashes[0]), 1);
    __builtin_prefetch(FV6.Home(at.IpHashes[1]), 1);
  }
}

void THostActivity::CountLocked(const TAnalysisFrame& f, const TLocated& at) {
  const uint16_t length = f.Length;
  CountOut(FindOrAdd(FMac, FMacOrder, 0, at.MacKeys[0], at.MacHashes[0]), length);
  CountIn(FindOrAdd(FMac, FMacOrder, 0, at.MacKeys[1], at.MacHashes[1]), length);
  const TAnalysisHeaders& h = f.Headers;
  const uint8_t* ip = f.Bytes + h.IpOffset;
  if (h.IpVersion == 4) {
    uint32_t source, destination;
    std::memcpy(&source, ip + 12, 4);
    std::memcpy(&destination, ip + 16, 4);
    CountOut(FindOrAdd(FV4, FIpOrder, 0, source, at.IpHashes[0]), length);
    CountIn(FindOrAdd(FV4, FIpOrder, 0, destination, at.IpHashes[1]), length);
  } else if (h.IpVersion == 6) {
    CountOut(FindOrAdd(FV6, FIpOrder, kV6, ip + 8, at.IpHashes[0]), length);
    CountIn(FindOrAdd(FV6, FIpOrder, kV6, ip + 24, at.IpHashes[1]), length);
  }
}

void THostActivity::CountFrame(const uint8_t* bytes, uint16_t length) {
  if (length < 14 || !FFilter.Passes(bytes, length)) return;
  const TAnalysisFrame f{bytes, length, LocateAnalysisHeaders(bytes, length)};
  const TLocated at = Locate(f);
  std::lock_guard lock(FLock);
  // The four slots lie far apart: ask for all of them before counting in the first.
  Prefetch(f, at);
  CountLocked(f, at);
}

void THostActivity::CountFrames(TAnalysisFrames frames) {
  // The slots of the frame this many places ahead are fetched while this one is counted.
  constexpr size_t kAhead = 4;
  struct TAhead {
    TLocated At;
    bool Counts;
  };
  TAhead ring[kAhead];
  auto look = [&](size_t i) {
    const TAnalysisFrame& f = frames[i];
    TAhead& a = ring[i % kAhead];
    a.Counts = f.Length >= 14 && FFilter.Passes(f.Bytes, f.Length);
    if (!a.Counts) return;
    a.At = Locate(f);
    Prefetch(f, a.At);
  };
  std::lock_guard lock(FLock);
  for (size_t i = 0; i < std::min(kAhead, frames.size()); ++i) look(i);
  for (size_t i = 0; i < frames.size(); ++i) {
    const TAhead a = ring[i % kAhead];
    if (i + kAhead < frames.size()) look(i + kAhead);
    if (a.Counts) CountLocked(frames[i], a.At);
  }
}

TMACHost THostActivity::MacHost(uint32_t entry) const {
  const TMacSlot& slot = FMac.Slots[entry];
  TMACHost host;
  static_cast<THostCounter&>(host) = slot.C;
  std::memcpy(host.FAddress.FValue, &slot.Key, 6);
  return host;
}

TIPHost THostActivity::IpHost(uint32_t entry) const {
  TIPHost host;
  if (entry & kV6) {
    const TV6Slot& slot = FV6.Slots[entry & ~kV6];
    static_cast<THostCounter&>(host) = slot.C;
    host.FAddress = TIPAddr::FromV6(slot.Key);
  } else {
    const TV4Slot& slot = FV4.Slots[entry];
    static_cast<THostCounter&>(host) = slot.C;
    host.FAddress = TIPAddr::FromV4Stored(slot.Key);
  }
  return host;
}

void THostActivity::Reset() {
  std::lock_guard lock(FLock);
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
      FMacOrder, macTab, key, direction,
      [this](uint32_t e) -> const THostCounter& { return MacCounter(e); },
      [this](uint32_t e) { return MacHost(e).FAddress; });
  SortOrder(
      FIpOrder, macTab + 3, key, direction,
      [this](uint32_t e) -> const THostCounter& { return IpCounter(e); },
      [this](uint32_t e) { return IpHost(e).FAddress; });
}

void THostActivity::Sort(int tab, THostSortKey key, int direction) {
  std::lock_guard lock(FLock);
  SortLocked(tab, key, direction);
}

std::vector<std::pair<std::string, int64_t>> THostActivity::Refresh(int tab, THostSortKey key,
                                                                    int direction, size_t count) {
  std::vector<std::pair<std::string, int64_t>> slices;
  std::lock_guard lock(FLock);
  SortLocked(tab, hsPackets, direction);
  if (IsMacTab(tab)) {
    for (size_t i = 0; i < std::min(count, FMacOrder.size()); ++i) {
      const TMACHost h = MacHost(FMacOrder[i]);
      slices.emplace_back(HostText(h.FAddress), PacketsOf(h, tab));
    }
  } else {
    for (size_t i = 0; i < std::min(count, FIpOrder.size()); ++i) {
      const TIPHost h = IpHost(FIpOrder[i]);
      slices.emplace_back(HostText(h.FAddress), PacketsOf(h, tab));
    }
  }
  if (key != hsPackets) SortLocked(tab, key, direction);
  return slices;
}

std::string THostActivity::HostText(const THWAddr& address) {
  return address.HexText();
}
std::string THostActivity::HostText(const TIPAddr& address) {
  return address.Text();
}

}  // namespace tw
