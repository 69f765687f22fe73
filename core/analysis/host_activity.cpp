#include "analysis/host_activity.h"

#include <algorithm>

#include "analysis/frame_headers.h"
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

template <class Host>
void SortHosts(std::vector<Host>& hosts, int tab, THostSortKey key, int direction) {
  auto compare = [tab, key](const Host& a, const Host& b) -> int {
    int64_t x = 0, y = 0;
    if (key == hsAddress) return CompareAddress(a, b);
    x = key == hsPackets ? PacketsOf(a, tab) : TrafficOf(a, tab);
    y = key == hsPackets ? PacketsOf(b, tab) : TrafficOf(b, tab);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  std::stable_sort(hosts.begin(), hosts.end(),
                   [&](const Host& a, const Host& b) { return compare(a, b) * direction < 0; });
}

}  // namespace

template <class Host, class Key>
void THostActivity::Add(std::vector<Host>& hosts, THashIndex& index, const Key& address,
                        uint32_t hash, bool out, uint16_t length) {
  int64_t at = index.Find(hash, [&](size_t p) { return hosts[p].FAddress == address; });
  if (at < 0) {
    at = static_cast<int64_t>(hosts.size());
    hosts.emplace_back();
    hosts.back().FAddress = address;
    index.Insert(hash, static_cast<uint32_t>(at));
  }
  Host& host = hosts[static_cast<size_t>(at)];
  if (out) {
    ++host.FPacketsOut;
    host.FTrafficOut += length;
  } else {
    ++host.FPacketsIn;
    host.FTrafficIn += length;
  }
}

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
  const uint32_t hashes[4] = {HashOf(macSource), HashOf(macDestination),
                              h.IpVersion ? HashOf(ipSource) : 0,
                              h.IpVersion ? HashOf(ipDestination) : 0};
  std::lock_guard lock(FLock);
  Add(FHostsMAC, FIndexMAC, macSource, hashes[0], true, length);
  Add(FHostsMAC, FIndexMAC, macDestination, hashes[1], false, length);
  if (h.IpVersion == 0) return;
  Add(FHostsIP, FIndexIP, ipSource, hashes[2], true, length);
  Add(FHostsIP, FIndexIP, ipDestination, hashes[3], false, length);
}

void THostActivity::Reset() {
  std::lock_guard lock(FLock);
  FHostsMAC.clear();
  FHostsIP.clear();
  FIndexMAC.Clear();
  FIndexIP.Clear();
}

size_t THostActivity::Count(int tab) const {
  std::lock_guard lock(FLock);
  return IsMacTab(tab) ? FHostsMAC.size() : FHostsIP.size();
}

bool THostActivity::Row(int tab, size_t row, THostRow& out) const {
  std::lock_guard lock(FLock);
  if (IsMacTab(tab)) {
    if (row >= FHostsMAC.size()) return false;
    const TMACHost& host = FHostsMAC[row];
    out = {HostText(host.FAddress), PacketsOf(host, tab), TrafficOf(host, tab)};
  } else {
    if (row >= FHostsIP.size()) return false;
    const TIPHost& host = FHostsIP[row];
    out = {HostText(host.FAddress), PacketsOf(host, tab), TrafficOf(host, tab)};
  }
  return true;
}

std::vector<THostRow> THostActivity::Rows(int tab) const {
  std::vector<THostRow> rows;
  std::lock_guard lock(FLock);
  if (IsMacTab(tab))
    for (const TMACHost& h : FHostsMAC)
      rows.push_back({HostText(h.FAddress), PacketsOf(h, tab), TrafficOf(h, tab)});
  else
    for (const TIPHost& h : FHostsIP)
      rows.push_back({HostText(h.FAddress), PacketsOf(h, tab), TrafficOf(h, tab)});
  return rows;
}

std::vector<TMACHost> THostActivity::MacHosts() const {
  std::lock_guard lock(FLock);
  return FHostsMAC;
}

std::vector<TIPHost> THostActivity::IpHosts() const {
  std::lock_guard lock(FLock);
  return FHostsIP;
}

void THostActivity::SortLocked(int tab, THostSortKey key, int direction) {
  // The other kind's list takes the same view (senders, receivers, combined).
  const int macTab = IsMacTab(tab) ? tab : tab - 3;
  SortHosts(FHostsMAC, macTab, key, direction);
  SortHosts(FHostsIP, macTab + 3, key, direction);
  RebuildIndexes();
}

void THostActivity::RebuildIndexes() {
  FIndexMAC.Rebuild(FHostsMAC.size(), [this](size_t p) { return HashOf(FHostsMAC[p].FAddress); });
  FIndexIP.Rebuild(FHostsIP.size(), [this](size_t p) { return HashOf(FHostsIP[p].FAddress); });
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
  auto take = [&](const auto& hosts) {
    for (size_t i = 0; i < std::min(count, hosts.size()); ++i)
      slices.emplace_back(HostText(hosts[i].FAddress), PacketsOf(hosts[i], tab));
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
