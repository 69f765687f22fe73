/*
 * Implements the socket owner cache. Each lookup turns its endpoints into a 40-byte key and
 * searches two hash indexes built from the last socket table; on a miss it may refresh while
 * holding the lock and then remember endpoints that are still unknown. RefreshLocked replaces
 * FTable through the injected reader or through ReadTables, and BuildIndex then rebuilds FExact
 * and FLocal from it. ReadTables rescans process descriptors only when an inode appears that the
 * previous read did not list. Public members take FLock; Find, RefreshLocked, ReadTables and
 * BuildIndex expect it to be held already.
 */
#include "core/tools/socket_owner_cache.h"

#include <cstring>
#include <unordered_set>

#include "core/tools/socket_diag.h"

namespace tw {

namespace {

// When the miss map reaches this size it is cleared entirely rather than trimmed, which bounds its
// memory.
constexpr size_t kMaxMisses =
    1 << 16;  // unknown endpoints remembered before they are all forgotten

// Whether an IPv6 address is IPv4-mapped (::ffff:a.b.c.d).
bool IsV4Mapped(const TIPAddr& a) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return a.Ver == atIPv6 && std::memcmp(a.V6Addr, kPrefix, sizeof kPrefix) == 0;
}

// The address bytes and family a key holds.
int KeyAddress(const TIPAddr& a, uint8_t (&bytes)[16]) {
  std::memset(bytes, 0, sizeof bytes);
  if (a.Ver == atIPv4) {
    std::memcpy(bytes, a.V4Addr, 4);
    return 4;
  }
  if (IsV4Mapped(a)) {
    std::memcpy(bytes, a.V6Addr + 12, 4);
    return 4;
  }
  std::memcpy(bytes, a.V6Addr, 16);
  return 6;
}

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

bool TSocketOwnerCache::TKey::operator==(const TKey& other) const {
  // Comparing raw bytes works because the fields add up to 40 bytes with no hidden padding (see
  // the static_assert), and every byte, Padding included, is initialized.
  return std::memcmp(this, &other, sizeof(TKey)) == 0;
}

size_t TSocketOwnerCache::TKeyHash::operator()(const TKey& key) const {
  static_assert(sizeof(TKey) == 40, "a key is five 64-bit words");
  uint64_t words[5];
  std::memcpy(words, &key, sizeof words);
  uint64_t h = 0;
  // Each of the five words is multiplied and then mixed in; the final shift and xor fold the high
  // bits into the low ones.
  for (uint64_t w : words) h = Mix(h, w * 0xFF51AFD7ED558CCDull);
  return static_cast<size_t>(h ^ (h >> 29));
}

TSocketOwnerCache::TSocketOwnerCache() : TSocketOwnerCache(TOptions()) {}

TSocketOwnerCache::TSocketOwnerCache(TOptions options) : FOptions(std::move(options)) {}

TSocketOwnerCache::~TSocketOwnerCache() = default;

TSocketOwnerCache::TKey TSocketOwnerCache::MakeKey(TSocketProtocol protocol, const TIPAddr& local,
                                                   uint16_t localPort, const TIPAddr& remote,
                                                   uint16_t remotePort) {
  TKey key;
  key.Protocol = static_cast<uint8_t>(protocol);
  // The key's family comes from the local address alone; the remote address is only converted to
  // bytes.
  key.Family = static_cast<uint8_t>(KeyAddress(local, key.Local));
  KeyAddress(remote, key.Remote);
  key.LocalPort = localPort;
  key.RemotePort = remotePort;
  return key;
}

TSocketOwnerPtr TSocketOwnerCache::Find(const TKey& exact) const {
  if (auto it = FExact.find(exact); it != FExact.end()) return it->second;
  TKey local = exact;
  // Clears the remote half to match FLocal keys, which BuildIndex stores with a zero remote part.
  local.RemotePort = 0;
  std::memset(local.Remote, 0, sizeof local.Remote);
  if (auto it = FLocal.find(local); it != FLocal.end()) return it->second;
  // Next, an all-zero local address is tried, which is the unspecified address of the family.
  std::memset(local.Local, 0, sizeof local.Local);
  if (auto it = FLocal.find(local); it != FLocal.end()) return it->second;
  // An IPv4 key also tries family 6 with an all-zero local address, the key that a socket bound to
  // [::] produces.
  if (local.Family == 4) {
    local.Family = 6;  // [::] of a dual-stack socket
    if (auto it = FLocal.find(local); it != FLocal.end()) return it->second;
  }
  return nullptr;
}

TSocketOwnerPtr TSocketOwnerCache::Lookup(TSocketProtocol protocol, const TIPAddr& localAddress,
                                          uint16_t localPort, const TIPAddr& remoteAddress,
                                          uint16_t remotePort) {
  const TKey key = MakeKey(protocol, localAddress, localPort, remoteAddress, remotePort);
  std::lock_guard<std::mutex> lock(FLock);
  ++FStatistics.Lookups;
  if (TSocketOwnerPtr owner = Find(key)) {
    ++FStatistics.Hits;
    return owner;
  }
  const TClock::time_point now = Now();
  // With MissHoldTime 1000 ms and a miss recorded at t=0, a lookup at t=400 returns null without
  // reading; at t=1200 the entry is dropped and the lookup goes on.
  if (auto miss = FMisses.find(key); miss != FMisses.end()) {
    if (now - miss->second < FOptions.MissHoldTime) return nullptr;
    FMisses.erase(miss);
  }
  // With MinRefreshInterval 100 ms and the last refresh at t=50, a miss at t=120 returns null and
  // records nothing, because 70 ms is too soon.
  if (FRefreshed && now - FLastRefresh < FOptions.MinRefreshInterval) return nullptr;
  RefreshLocked(now);
  if (TSocketOwnerPtr owner = Find(key)) return owner;
  if (FMisses.size() >= kMaxMisses) FMisses.clear();
  FMisses[key] = now;
  return nullptr;
}

TSocketOwnerPtr TSocketOwnerCache::LookupConnected(TSocketProtocol protocol,
                                                   const TIPAddr& localAddress, uint16_t localPort,
                                                   const TIPAddr& remoteAddress,
                                                   uint16_t remotePort) const {
  const TKey key = MakeKey(protocol, localAddress, localPort, remoteAddress, remotePort);
  std::lock_guard<std::mutex> lock(FLock);
  // Searches the exact index only, with no wildcard steps and no refresh, so it only ever sees the
  // last read.
  auto it = FExact.find(key);
  return it != FExact.end() ? it->second : nullptr;
}

void TSocketOwnerCache::Refresh() {
  std::lock_guard<std::mutex> lock(FLock);
  RefreshLocked(Now());
}

TSocketTable TSocketOwnerCache::Table() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FTable;
}

TSocketOwnerCache::TStatistics TSocketOwnerCache::Statistics() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FStatistics;
}

TSocketOwnerCache::TClock::time_point TSocketOwnerCache::Now() const {
  return FOptions.Now ? FOptions.Now() : TClock::now();
}

void TSocketOwnerCache::RefreshLocked(TClock::time_point now) {
  // The read runs while FLock is held, so lookups on other threads wait for it.
  FTable = FOptions.Reader ? FOptions.Reader() : ReadTables();
  FRefreshed = true;
  FLastRefresh = now;
  ++FStatistics.Refreshes;
  BuildIndex();
}

TSocketTable TSocketOwnerCache::ReadTables() {
  TSocketTableOptions options;
  // Owners are assigned below from the long-lived FProcesses, so ReadSocketTable skips its own
  // full scan.
  options.Owners = false;
  options.ProcRoot = FOptions.ProcRoot;
  TSocketTable table = ReadSocketTable(options);
  // The descriptors are read again only when a socket turned up that the last read did not
  // list. Sockets listed before whose owner the scan did not see (processes hidden from this
  // user) do not count: they would make every refresh a scan.
  bool unknown = FStatistics.ProcessScans == 0;
  // The first read always scans, since no scan has been made yet. Entries without an inode never
  // count.
  std::unordered_set<uint64_t> inodes;
  inodes.reserve(table.Entries.size());
  for (const TSocketEntry& e : table.Entries) {
    if (e.Inode == 0) continue;
    inodes.insert(e.Inode);
    // An inode counts as new when the last read did not list it and the last scan did not find it
    // either.
    if (!unknown && !FKnownInodes.count(e.Inode) && !FProcesses.Find(e.Inode)) unknown = true;
  }
  // The set is replaced on every read, so "known" means listed by the immediately previous read.
  FKnownInodes = std::move(inodes);
  if (unknown) {
    FProcesses.Scan(FOptions.ProcRoot);
    ++FStatistics.ProcessScans;
  }
  AssignSocketOwners(table.Entries, FProcesses);
  return table;
}

void TSocketOwnerCache::BuildIndex() {
  // Both indexes are rebuilt from scratch for each table.
  FExact.clear();
  FLocal.clear();
  FExact.reserve(FTable.Entries.size());
  FLocal.reserve(FTable.Entries.size());
  for (const TSocketEntry& e : FTable.Entries) {
    // An entry without an owner is indexed with the system owner, so a hit never returns null.
    const TSocketOwnerPtr& owner = e.Owner ? e.Owner : SystemSocketOwner();
    // Any remote part puts an entry in FExact. For duplicate keys, try_emplace keeps the first
    // entry in table order.
    if (e.RemotePort != 0 || !e.RemoteAddress.IsEmpty())
      FExact.try_emplace(
          MakeKey(e.Protocol, e.LocalAddress, e.LocalPort, e.RemoteAddress, e.RemotePort), owner);
    else  // bound without a peer: listeners, unconnected UDP sockets
      FLocal.try_emplace(MakeKey(e.Protocol, e.LocalAddress, e.LocalPort, TIPAddr(), 0), owner);
  }
}

}  // namespace tw
