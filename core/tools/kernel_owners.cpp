/*
 * Keeps, for each packet endpoint key and direction, a short time-ordered list of the processes
 * that kernel socket reports named, and answers which one owned a key when a packet was captured.
 * Add turns each report into a key with TPacketEndpoints::Of. It skips a report when the newest
 * owner is the same process under the same command name. Otherwise it names the process through
 * OwnerOf, a per-pid cache over /proc, and inserts it by time. Find, Sender and Receiver look a
 * key up at capture time plus the tolerance, and Expire drops keys that have no recent reports.
 */
#include "core/tools/kernel_owners.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace tw {

namespace {

// Owners kept per key: a key changes hands rarely (a port reused by the next run of a program).
constexpr size_t kMaxOwners = 4;
// Processes named again after this long (their identifier may have been reused).
constexpr uint64_t kRenameNs = 10'000'000'000ull;
constexpr size_t kMaxProcesses = 65536;

// The report's 16-byte command field may lack a terminating zero when the name fills it, so
// strnlen stops at the field's end and the copy never reads past it.
std::string CommOf(const char (&comm)[16]) {
  return std::string(comm, strnlen(comm, sizeof comm));
}

// The first line of a file, empty when it cannot be read.
std::string FirstLine(const std::string& path) {
  // A missing or unreadable file leaves the stream failed, so getline reads nothing and an empty
  // string comes back.
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether a thread of the process carries the command name (a report names the thread that
// acted; /proc/PID/comm is the main thread's).
bool ProcessHasComm(const std::string& dir, const std::string& comm) {
  // The main thread's name is tried first, then every entry under task/, so a report made by a
  // renamed worker thread still matches; the '.' test skips the . and .. entries.
  if (FirstLine(dir + "/comm") == comm) return true;
  DIR* tasks = opendir((dir + "/task").c_str());
  if (!tasks) return false;
  bool found = false;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    if (FirstLine(dir + "/task/" + entry->d_name + "/comm") == comm) {
      found = true;
      break;
    }
  }
  closedir(tasks);
  return found;
}

}  // namespace

TPacketEndpoints TPacketEndpoints::Of(int32_t protocol, const TIPAddr& source, uint16_t sourcePort,
                                      const TIPAddr& destination, uint16_t destinationPort) {
  TPacketEndpoints e;
  // Only family 6 copies 16 bytes; for IPv4 the first 4 bytes of the address storage are copied
  // and the rest of Source and Destination stays zero from the initializers.
  e.Family = source.Ver == atIPv6 ? 6 : 4;
  e.Protocol = static_cast<uint8_t>(protocol);
  e.SourcePort = sourcePort;
  e.DestinationPort = destinationPort;
  const size_t size = e.Family == 6 ? 16 : 4;
  std::memcpy(e.Source, source.V6Addr, size);
  std::memcpy(e.Destination, destination.V6Addr, size);
  return e;
}

TPacketEndpoints TPacketEndpoints::Of(const TSocketEvent& event) {
  TPacketEndpoints e;
  // Any family value other than 6 is taken as IPv4.
  e.Family = event.Family == 6 ? 6 : 4;
  e.Protocol = event.Protocol;
  e.SourcePort = event.SourcePort;
  e.DestinationPort = event.DestinationPort;
  const size_t size = e.Family == 6 ? 16 : 4;
  std::memcpy(e.Source, event.Source, size);
  std::memcpy(e.Destination, event.Destination, size);
  return e;
}

TPacketEndpoints TPacketEndpoints::Reversed() const {
  TPacketEndpoints e = *this;
  std::swap(e.SourcePort, e.DestinationPort);
  // All 16 bytes are swapped, so an IPv4 key keeps its zero tail; family and protocol stay as they
  // were.
  std::memcpy(e.Source, Destination, 16);
  std::memcpy(e.Destination, Source, 16);
  return e;
}

size_t TKernelOwners::TKeyHash::operator()(const TKey& key) const {
  const TPacketEndpoints& e = key.Endpoints;
  // Packs family, protocol, direction and both ports into one word, then folds in each address as
  // two 8-byte words with a multiply and a shift, four rounds in all.
  uint64_t h = uint64_t(e.Family) << 56 | uint64_t(e.Protocol) << 48 |
               uint64_t(key.Direction) << 40 | uint64_t(e.SourcePort) << 16 | e.DestinationPort;
  for (const uint8_t* address : {e.Source, e.Destination})
    for (size_t i = 0; i < 16; i += 8) {
      uint64_t word;
      std::memcpy(&word, address + i, 8);
      h = (h ^ word) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 31;
    }
  return static_cast<size_t>(h);
}

TKernelOwners::TKernelOwners() : TKernelOwners(TOptions{}) {}

TKernelOwners::TKernelOwners(TOptions options) : FOptions(std::move(options)) {}

TSocketOwnerPtr ReportedOwner(uint32_t pid, const std::string& comm, const std::string& procRoot) {
  const std::string dir = procRoot + "/" + std::to_string(pid);
  // The /proc view is used only while some thread of that pid still carries the report's name and
  // ProcessOwner returns the same pid.
  if (ProcessHasComm(dir, comm)) {
    TSocketOwnerPtr owner = ProcessOwner(pid, procRoot);
    if (owner->Pid == pid) return owner;
  }
  // Gone (or another program under the same number by now): the report's name is all there is.
  auto owner = std::make_shared<TSocketOwner>();
  owner->Pid = pid;
  owner->Name = comm;
  return owner;
}

TSocketOwnerPtr TKernelOwners::OwnerOf(uint32_t pid, const std::string& comm, uint64_t time) {
  auto it = FProcesses.find(pid);
  // A cached name is reused only with the same comm and less than kRenameNs (10 s) after it was
  // named: named at 5 s, a report at 14 s reuses it and one at 16 s names again. A report dated
  // before the naming wraps the unsigned difference and is named again.
  if (it != FProcesses.end() && it->second.Comm == comm && time - it->second.Named < kRenameNs)
    return it->second.Owner;
  // When kMaxProcesses entries are held, the whole cache is dropped before a new pid goes in; a
  // known pid simply has its entry replaced.
  if (it == FProcesses.end() && FProcesses.size() >= kMaxProcesses) FProcesses.clear();
  TSocketOwnerPtr owner =
      FOptions.Name ? FOptions.Name(pid, comm) : ReportedOwner(pid, comm, FOptions.ProcRoot);
  FProcesses[pid] = TProcess{comm, time, owner};
  return owner;
}

void TKernelOwners::Add(const TSocketEvent& event) {
  if (event.Pid == 0) return;
  const TKey key{TPacketEndpoints::Of(event), event.Direction};
  THistory& history = FKeys[key];
  // Newest follows every report, including repeats that add no owner, so Expire keeps a key alive
  // while its owner keeps reporting.
  history.Newest = std::max(history.Newest, event.Time);
  if (!history.Owners.empty()) {
    const TKernelOwner& last = history.Owners.back().Owner;
    // The same process reporting again: its ownership goes on.
    if (last.Owner->Pid == event.Pid && last.Inherited == event.Inherited &&
        history.Owners.back().Since <= event.Time) {
      // A repeat is skipped only if the process cache still holds the same comm; otherwise the
      // process is named again and a new entry is inserted.
      const std::string comm = CommOf(event.Comm);
      auto it = FProcesses.find(event.Pid);
      if (it != FProcesses.end() && it->second.Comm == comm) return;
    }
  }
  TSocketOwnerPtr owner = OwnerOf(event.Pid, CommOf(event.Comm), event.Time);
  // Reports of several processors may come a little out of order: keep the list by time.
  auto at = std::upper_bound(history.Owners.begin(), history.Owners.end(), event.Time,
                             [](uint64_t time, const TOwnerSince& o) { return time < o.Since; });
  // upper_bound places the entry after others with an equal time, so ties keep arrival order: with
  // owners since 10 and 30, a report at 20 lands between them.
  history.Owners.insert(at, {event.Time, {std::move(owner), event.Inherited}});
  // Beyond kMaxOwners (4), the oldest owner is dropped.
  if (history.Owners.size() > kMaxOwners) history.Owners.erase(history.Owners.begin());
}

TKernelOwner TKernelOwners::Find(TSocketEventDirection direction, const TPacketEndpoints& endpoints,
                                 uint64_t time) const {
  auto it = FKeys.find(TKey{endpoints, direction});
  if (it == FKeys.end()) return {};
  // The newest owner dated no later than the capture time plus ToleranceNs (1 ms by default) wins.
  // With owners since 100 ms and 200 ms, a packet at 199.5 ms takes the second, one at 150 ms the
  // first, and one at 98 ms none.
  const uint64_t latest = time + FOptions.ToleranceNs;
  const std::vector<TOwnerSince>& owners = it->second.Owners;
  for (auto o = owners.rbegin(); o != owners.rend(); ++o)
    if (o->Since <= latest) return o->Owner;
  return {};
}

TKernelOwner TKernelOwners::Sender(const TPacketEndpoints& endpoints, uint64_t time) const {
  if (TKernelOwner owner = Find(TSocketEventDirection::Sent, endpoints, time)) return owner;
  return Find(TSocketEventDirection::Received, endpoints.Reversed(), time);
}

TKernelOwner TKernelOwners::Receiver(const TPacketEndpoints& endpoints, uint64_t time) const {
  if (TKernelOwner owner = Find(TSocketEventDirection::Received, endpoints, time)) return owner;
  return Find(TSocketEventDirection::Sent, endpoints.Reversed(), time);
}

void TKernelOwners::Expire(uint64_t now) {
  // Returns early while now is below KeepNs so the subtraction cannot wrap. With KeepNs 30 s and
  // now 100 s, keys whose newest report is before 70 s go.
  if (now < FOptions.KeepNs) return;
  const uint64_t oldest = now - FOptions.KeepNs;
  std::erase_if(FKeys, [oldest](const auto& entry) { return entry.second.Newest < oldest; });
}

uint64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1'000'000'000ull + uint64_t(now.tv_nsec);
}

uint64_t MonotonicOfUnixTime(int64_t seconds, uint32_t nanoseconds) {
  // The offset between the clocks, read between two readings of the monotonic one.
  timespec before{}, real{}, after{};
  // The realtime reading is bracketed by two monotonic ones and their midpoint is taken as its
  // monotonic time. For real 1000 s and a midpoint of 40 s the offset is 960 s, so a stamp of
  // 1000.5 s maps to 40.5 s; results at or below zero become 0.
  clock_gettime(CLOCK_MONOTONIC, &before);
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &after);
  const auto ns = [](const timespec& t) {
    return int64_t(t.tv_sec) * 1'000'000'000ll + int64_t(t.tv_nsec);
  };
  const int64_t monotonic = (ns(before) + ns(after)) / 2;
  const int64_t stamp = seconds * 1'000'000'000ll + int64_t(nanoseconds);
  const int64_t result = stamp - (ns(real) - monotonic);
  return result > 0 ? static_cast<uint64_t>(result) : 0;
}

}  // namespace tw
