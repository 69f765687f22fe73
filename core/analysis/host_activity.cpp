#include "analysis/host_activity.h"

#include <algorithm>
#include <type_traits>

#include "analysis/frame_headers.h"
#include "platform/memory_hints.h"
#include "shared/byte_reader.h"

namespace tw {

namespace {

uint32_t HashOf(const THWAddr& a) {
  uint64_t k = 0;
  std::memcpy(&k, a.FValue, 6);
  return MixHash(k);
}

uint32_t HashOf(const TIPAddr& a) {
  uint64_t lo = 0, hi = 0;
  std::memcpy(&lo, a.V6Addr, 8);
  if (a.Ver == atIPv6)
    std::memcpy(&hi, a.V6Addr + 8, 8);
  else
    lo &= 0xFFFFFFFFull;
  return MixHash(lo ^ MixHash(hi + a.Ver));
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

// IPv4 before IPv6, numerically within a version; MAC addresses as 48-bit big-endian numbers.
template <class Host>
int CompareAddress(const Host& a, const Host& b) {
  auto c = a.FAddress <=> b.FAddress;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

template <class Table>
void SortHosts(Table& table, int tab, THostSortKey key, int direction) {
  using Host = std::remove_cvref_t<decltype(table.Slots[0].H)>;
  auto compare = [tab, key](const Host& a, const Host& b) -> int {
    if (key == hsAddress) return CompareAddress(a, b);
    const int64_t x = key == hsPackets ? PacketsOf(a, tab) : TrafficOf(a, tab);
    const int64_t y = key == hsPackets ? PacketsOf(b, tab) : TrafficOf(b, tab);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  std::stable_sort(table.Order.begin(), table.Order.end(), [&](uint32_t a, uint32_t b) {
    return compare(table.Slots[a].H, table.Slots[b].H) * direction < 0;
  });
  table.Renumber();
}

}  // namespace

template <class Host>
Host& THostActivity::TTable<Host>::FindOrAdd(const decltype(Host::FAddress)& address,
                                             uint32_t hash) {
  if ((Order.size() + 1) * 2 > Slots.size()) Grow();
  for (size_t i = hash & Mask;; i = (i + 1) & Mask) {
    TSlot& slot = Slots[i];
    if (slot.Position == 0) {
      slot.H = Host{};
      slot.H.FAddress = address;
      slot.Hash = hash;
      Order.push_back(static_cast<uint32_t>(i));
      slot.Position = static_cast<uint32_t>(Order.size());
      return slot.H;
    }
    if (slot.Hash == hash && slot.H.FAddress == address) return slot.H;
  }
}

template <class Host>
void THostActivity::TTable<Host>::Grow() {
  std::vector<TSlot> old = std::move(Slots);
  const size_t count = old.empty() ? 64 : old.size() * 2;
  Slots.reserve(count);  // untouched yet: the hint decides the pages behind it
  PreferLargePages(Slots.data(), count * sizeof(TSlot));
  Slots.assign(count, TSlot{});
  Mask = Slots.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.Position == 0) continue;
    size_t i = slot.Hash & Mask;
    while (Slots[i].Position != 0) i = (i + 1) & Mask;
    Slots[i] = slot;
    Order[slot.Position - 1] = static_cast<uint32_t>(i);
  }
}

template <class Host>
void THostActivity::TTable<Host>::Clear() {
  Slots.clear();
  Order.clear();
  Mask = 0;
}

template <class Host>
void THostActivity::TTable<Host>::Renumber() {
  for (size_t p = 0; p < Order.size(); ++p) Slots[Order[p]].Position = static_cast<uint32_t>(p + 1);
}

namespace {

void CountOut(THostCounter& c, uint16_t length) {
  ++c.FPacketsOut;
  c.FTrafficOut += length;
}

void CountIn(THostCounter& c, uint16_t length) {
  ++c.FPacketsIn;
  c.FTrafficIn += length;
}

}  // namespace

void THostActivity::CountFrame(const uint8_t* bytes, uint16_t length) {
  if (length < 14 || !FFilter.Passes(bytes, length)) return;
  const TAnalysisHeaders h = LocateAnalysisHeaders(bytes, length);
  const THWAddr macSource = THWAddr::Create(bytes + 6);
  const THWAddr macDestination = THWAddr::Create(bytes);
  TIPAddr ipSource, ipDestination;
  if (h.IpVersion == 4) {
    ipSource = TIPAddr::FromV4(bytes + h.IpOffset + 12);
    ipDestination = TIPAddr::FromV4(bytes + h.IpOffset + 16);
  } else if (h.IpVersion == 6) {
    ipSource = TIPAddr::FromV6(bytes + h.IpOffset + 8);
    ipDestination = TIPAddr::FromV6(bytes + h.IpOffset + 24);
  }
  const uint32_t macHashes[2] = {HashOf(macSource), HashOf(macDestination)};
  const uint32_t ipHashes[2] = {h.IpVersion ? HashOf(ipSource) : 0,
                                h.IpVersion ? HashOf(ipDestination) : 0};
  std::lock_guard lock(FLock);
  // The four slots lie far apart: ask for all of them before counting in the first.
  __builtin_prefetch(FHostsMAC.Home(macHashes[0]), 1);
  __builtin_prefetch(FHostsMAC.Home(macHashes[1]), 1);
  if (h.IpVersion) {
    __builtin_prefetch(FHostsIP.Home(ipHashes[0]), 1);
    __builtin_prefetch(FHostsIP.Home(ipHashes[1]), 1);
  }
  CountOut(FHostsMAC.FindOrAdd(macSource, macHashes[0]), length);
  CountIn(FHostsMAC.FindOrAdd(macDestination, macHashes[1]), length);
  if (h.IpVersion == 0) return;
  CountOut(FHostsIP.FindOrAdd(ipSource, ipHashes[0]), length);
  CountIn(FHostsIP.FindOrAdd(ipDestination, ipHashes[1]), length);
}

void THostActivity::Reset() {
  std::lock_guard lock(FLock);
  FHostsMAC.Clear();
  FHostsIP.Clear();
}

size_t THostActivity::Count(int tab) const {
  std::lock_guard lock(FLock);
  return IsMacTab(tab) ? FHostsMAC.Order.size() : FHostsIP.Order.size();
}

bool THostActivity::Row(int tab, size_t row, THostRow& out) const {
  std::lock_guard lock(FLock);
  if (IsMacTab(tab)) {
    if (row >= FHostsMAC.Order.size()) return false;
    const TMACHost& host = FHostsMAC.At(row);
    out = {HostText(host.FAddress), PacketsOf(host, tab), TrafficOf(host, tab)};
  } else {
    if (row >= FHostsIP.Order.size()) return false;
    const TIPHost& host = FHostsIP.At(row);
    out = {HostText(host.FAddress), PacketsOf(host, tab), TrafficOf(host, tab)};
  }
  return true;
}

std::vector<THostRow> THostActivity::Rows(int tab) const {
  std::vector<THostRow> rows;
  std::lock_guard lock(FLock);
  auto add = [&](const auto& table) {
    for (size_t r = 0; r < table.Order.size(); ++r) {
      const auto& h = table.At(r);
      rows.push_back({HostText(h.FAddress), PacketsOf(h, tab), TrafficOf(h, tab)});
    }
  };
  if (IsMacTab(tab))
    add(FHostsMAC);
  else
    add(FHostsIP);
  return rows;
}

std::vector<TMACHost> THostActivity::MacHosts() const {
  std::lock_guard lock(FLock);
  std::vector<TMACHost> hosts;
  for (size_t r = 0; r < FHostsMAC.Order.size(); ++r) hosts.push_back(FHostsMAC.At(r));
  return hosts;
}

std::vector<TIPHost> THostActivity::IpHosts() const {
  std::lock_guard lock(FLock);
  std::vector<TIPHost> hosts;
  for (size_t r = 0; r < FHostsIP.Order.size(); ++r) hosts.push_back(FHostsIP.At(r));
  return hosts;
}

void THostActivity::SortLocked(int tab, THostSortKey key, int direction) {
  // The other kind's list takes the same view (senders, receivers, combined).
  const int macTab = IsMacTab(tab) ? tab : tab - 3;
  SortHosts(FHostsMAC, macTab, key, direction);
  SortHosts(FHostsIP, macTab + 3, key, direction);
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
  auto take = [&](const auto& table) {
    for (size_t i = 0; i < std::min(count, table.Order.size()); ++i)
      slices.emplace_back(HostText(table.At(i).FAddress), PacketsOf(table.At(i), tab));
  };
  if (IsMacTab(tab))
    take(FHostsMAC);
  else
    take(FHostsIP);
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
