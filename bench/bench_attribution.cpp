// What process attribution costs, per packet, on each method, and what the kernel method costs
// the programs it watches:
//   BM_KernelLookup        the kernel method in user space: a captured packet's sender found
//                          among the reports of 1,000 sockets (both directions reported)
//   BM_KernelReportIntake  one report taken in (its owner already named)
//   BM_SocketTableLookup   the socket table method once its tables are read: the sender's
//                          lookup among 1,000 connected sockets and the packet filled in
//   BM_HelperReportStream  one report passed through the capture helper's stream: put into a
//                          block by the helper and taken out by the program (no I/O)
//   BM_HelperPoll          (root) one poll of the reports through a running capture helper
//                          (tarnwick-capture --processes): the request, the helper's answer with
//                          no report waiting, and its reading; the program without rights pays
//                          this once for each batch of captured frames it attributes
//   BM_UdpSender/N        (root) a sender on lo, datagrams of 32 bytes to a local socket as
//                          fast as it can, alternately without and with the kernel programs
//                          attached (15 rounds of 100,000 each, the order alternating): /0 the
//                          programs of the loopback monitor (the sending side), /1 those of a
//                          capture on another adapter (both sides), /2 no programs either time
//                          (the noise floor), /3 the sending side's programs loaded by the
//                          capture helper (as for a program without rights). Counters: processor
//                          nanoseconds per datagram without (BareNs) and with (KernelNs) the
//                          programs, and Slowdown% = the time the programs add to each datagram,
//                          which is the share they take of a sender pushing 100,000 datagrams a
//                          second
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/capture/capture_stream.h"
#include "core/capture/helper_socket_events.h"
#include "core/platform/capture_rights.h"
#include "core/platform/socket_events.h"
#include "core/tools/kernel_owners.h"
#include "core/tools/loopback_capture.h"

namespace {

constexpr int kSockets = 1000;

tw::TIPAddr Loopback() {
  return tw::TIPAddr::FromV4Stored(htonl(INADDR_LOOPBACK));
}

tw::TSocketEvent Report(uint64_t time, uint32_t pid, uint16_t from, uint16_t to,
                        tw::TSocketEventDirection direction) {
  tw::TSocketEvent e;
  e.Time = time;
  e.Pid = pid;
  e.Direction = direction;
  e.Protocol = 6;
  const uint32_t address = htonl(INADDR_LOOPBACK);
  std::memcpy(e.Source, &address, 4);
  std::memcpy(e.Destination, &address, 4);
  e.SourcePort = from;
  e.DestinationPort = to;
  std::memcpy(e.Comm, "client", 6);
  return e;
}

tw::TKernelOwners::TOptions QuietNames() {
  tw::TKernelOwners::TOptions options;
  options.Name = [](uint32_t pid, const std::string& comm) {
    auto owner = std::make_shared<tw::TSocketOwner>();
    owner->Pid = pid;
    owner->Name = comm;
    return tw::TSocketOwnerPtr(owner);
  };
  return options;
}

void BM_KernelLookup(benchmark::State& state) {
  tw::TKernelOwners owners(QuietNames());
  std::vector<tw::TPacketEndpoints> packets;
  for (int i = 0; i < kSockets; ++i) {
    const auto client = static_cast<uint16_t>(40000 + i);
    owners.Add(Report(1000, 100 + i, client, 8080, tw::TSocketEventDirection::Sent));
    owners.Add(Report(1000, 7, client, 8080, tw::TSocketEventDirection::Received));
    owners.Add(Report(1000, 7, 8080, client, tw::TSocketEventDirection::Sent));
    packets.push_back(tw::TPacketEndpoints::Of(6, Loopback(), client, Loopback(), 8080));
    packets.push_back(tw::TPacketEndpoints::Of(6, Loopback(), 8080, Loopback(), client));
  }
  size_t i = 0, missed = 0;
  for (auto _ : state) {
    const tw::TKernelOwner owner = owners.Sender(packets[i], 5000);
    missed += !owner;
    benchmark::DoNotOptimize(owner.Owner.get());
    if (++i == packets.size()) i = 0;
  }
  state.counters["Missed"] = static_cast<double>(missed);
}
BENCHMARK(BM_KernelLookup);

void BM_KernelReportIntake(benchmark::State& state) {
  tw::TKernelOwners owners(QuietNames());
  std::vector<tw::TSocketEvent> reports;
  for (int i = 0; i < kSockets; ++i)
    reports.push_back(
        Report(0, 100, static_cast<uint16_t>(40000 + i), 8080, tw::TSocketEventDirection::Sent));
  size_t i = 0;
  uint64_t time = 0;
  for (auto _ : state) {
    reports[i].Time = ++time;
    owners.Add(reports[i]);
    if (++i == reports.size()) i = 0;
  }
}
BENCHMARK(BM_KernelReportIntake);

void BM_SocketTableLookup(benchmark::State& state) {
  tw::TSocketTable table;
  auto owner = std::make_shared<tw::TSocketOwner>();
  owner->Pid = 100;
  owner->Name = "client";
  owner->Path = "/usr/bin/client";
  for (int i = 0; i < kSockets; ++i) {
    tw::TSocketEntry e;
    e.LocalAddress = e.RemoteAddress = Loopback();
    e.LocalPort = static_cast<uint16_t>(40000 + i);
    e.RemotePort = 8080;
    e.State = tw::TSocketState::Established;
    e.Owner = owner;
    table.Entries.push_back(e);
  }
  tw::TSocketOwnerCache::TOptions options;
  options.Reader = [&] { return table; };
  tw::TSocketOwnerCache cache(options);
  tw::TLoopbackAttribution attribution(cache);
  attribution.RefreshFor(tw::TSocketOwnerCache::TClock::now());
  std::vector<tw::TLoopbackPacket> packets;
  for (int i = 0; i < kSockets; ++i) {
    tw::TLoopbackPacket p;
    p.Protocol = 6;
    p.Source = p.Destination = Loopback();
    p.SourcePort = static_cast<uint16_t>(40000 + i);
    p.DestinationPort = 8080;
    packets.push_back(p);
  }
  const auto arrival = tw::TSocketOwnerCache::TClock::time_point{};
  size_t i = 0, missed = 0;
  tw::TLBSessionItem item;
  for (auto _ : state) {
    missed += !attribution.TryAttribute(item, packets[i], arrival) || item.FProcessID != 100;
    if (++i == packets.size()) i = 0;
  }
  state.counters["Missed"] = static_cast<double>(missed);
}
BENCHMARK(BM_SocketTableLookup);

void BM_HelperReportStream(benchmark::State& state) {
  std::vector<tw::TSocketEvent> reports;
  for (uint32_t i = 0; i < tw::capstream::kMaxEventsPerBlock; ++i)
    reports.push_back(
        Report(i, 100, static_cast<uint16_t>(40000 + i), 8080, tw::TSocketEventDirection::Sent));
  std::vector<uint8_t> stream;
  std::vector<tw::TSocketEvent> back;
  for (auto _ : state) {
    stream.clear();
    back.clear();
    tw::capstream::AppendSocketEvents(stream, 0, reports);
    tw::capstream::TBlock block;
    size_t size = 0;
    uint64_t lost = 0;
    tw::capstream::SplitBlock(stream, block, size);
    tw::capstream::DecodeSocketEvents(block.Body, lost, back);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(reports.size()));
}
BENCHMARK(BM_HelperReportStream);

void BM_HelperPoll(benchmark::State& state) {
  const std::string helper = tw::CaptureHelperPath();
  if (geteuid() != 0 || helper.empty()) {
    state.SkipWithError("needs root and the capture helper");
    return;
  }
  std::string why;
  auto events = tw::OpenHelperSocketEvents(helper, tw::TSocketEventOptions{.Received = false}, why);
  if (!events) {
    state.SkipWithError(("the helper cannot load the kernel programs: " + why).c_str());
    return;
  }
  std::vector<tw::TSocketEvent> reports;
  for (auto _ : state) {
    reports.clear();
    events->Poll(reports);
  }
}
BENCHMARK(BM_HelperPoll)->Unit(benchmark::kMicrosecond);

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Processor time of this thread per datagram, in nanoseconds, of `count` sends to `to` from a
// socket made now (made under the programs, when they are attached, as a program started under
// the monitor would). Processor time, not elapsed time: the other work of a busy machine moves
// the latter by more than the programs cost. (On lo the receiving side, the ingress program
// with it, runs in the sender's thread too.)
double SendRound(const sockaddr_in& to, int count) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  char payload[32];
  std::memset(payload, 'x', sizeof payload);
  const double start = ThreadCpuNs();
  for (int i = 0; i < count; ++i)
    sendto(fd, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  const double ns = ThreadCpuNs() - start;
  close(fd);
  return ns / count;
}

// Arg 0: the programs the loopback monitor attaches (the sending side); 1: those of a capture on
// another adapter (both sides); 2: none, both times (how far two rounds differ by chance); 3: the
// sending side's, loaded by the capture helper.
void BM_UdpSender(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("loading the kernel programs needs root");
    return;
  }
  const int mode = static_cast<int>(state.range(0));
  // The receiver drains nothing: a full queue drops the datagram after the programs ran.
  const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof to;
  bind(receiver, reinterpret_cast<sockaddr*>(&to), sizeof to);
  getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &size);
  constexpr int kRounds = 15, kCount = 100000;
  std::vector<double> bare, kernel;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::string why;
      std::unique_ptr<tw::TSocketEventSource> events;
      // Which goes first alternates: neither side gains from coming after the other.
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (round % 2 == 0)) {
          bare.push_back(SendRound(to, kCount));
          continue;
        }
        if (mode == 3) {
          events = tw::OpenHelperSocketEvents(tw::CaptureHelperPath(),
                                              tw::TSocketEventOptions{.Received = false}, why);
        } else if (mode != 2) {
          events = tw::OpenKernelSocketEvents(tw::TSocketEventOptions{.Received = mode == 1}, why);
        }
        if (mode != 2) {
          if (!events) {
            state.SkipWithError(("the kernel programs cannot be loaded: " + why).c_str());
            close(receiver);
            return;
          }
        }
        kernel.push_back(SendRound(to, kCount));
        events.reset();
      }
    }
  }
  close(receiver);
  // Medians of the rounds: the machine's other work moves single rounds.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double b = median(bare), k = median(kernel);
  state.counters["BareNs"] = b;
  state.counters["KernelNs"] = k;
  state.counters["Slowdown%"] = 100.0 * (k - b) / b;
}
BENCHMARK(BM_UdpSender)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
