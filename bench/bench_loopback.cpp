// The loopback monitor's cost per packet, with 50 TCP connections open on 127.0.0.1 (both ends
// in this process), beside one full socket-to-process scan and `ss -tanp`:
//   BM_FrameWalk        what the capture thread does with a frame: find the TCP payload
//   BM_AttributeWarm    attribution of one packet once the cache knows its sockets: the sender's
//                       lookup, the process name and endpoints copied into the packet
//   BM_FullScan         one full read of the TCP sockets with their processes (sock_diag and
//                       every /proc/PID/fd): what a cache miss may cost
//   BM_SsTanp           `ss -tanp` run to /dev/null (process start included)
//   BM_Live100k         (root) the monitor capturing on lo while the 50 connections send 100,000
//                       small packets in one second: counters Seen (packets the monitor took),
//                       Dropped (the capture buffer's drops), Wrong (packets not attributed to
//                       this process), BytesSeen% (payload bytes the monitor took of those sent)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/tools/loopback_capture.h"
#include "core/tools/socket_table.h"

extern char** environ;

namespace {

constexpr int kConnections = 50;

struct TPair {
  int Client = -1, Server = -1;
  uint16_t ClientPort = 0, ServerPort = 0;
};

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

// 50 connections to one listener, both ends open for the program's life.
const std::vector<TPair>& Pairs() {
  static std::vector<TPair> pairs = [] {
    std::vector<TPair> made;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, kConnections);
    a.sin_port = htons(PortOf(listener));
    for (int i = 0; i < kConnections; ++i) {
      TPair p;
      p.Client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      connect(p.Client, reinterpret_cast<sockaddr*>(&a), sizeof a);
      p.Server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      const int one = 1;
      setsockopt(p.Client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      p.ClientPort = PortOf(p.Client);
      p.ServerPort = PortOf(p.Server);
      made.push_back(p);
    }
    return made;
  }();
  return pairs;
}

uint32_t Loopback() {
  return htonl(INADDR_LOOPBACK);
}

void BM_FrameWalk(benchmark::State& state) {
  std::vector<uint8_t> frame(14 + 20 + 32 + 64);
  frame[12] = 0x08;
  uint8_t* ip = frame.data() + 14;
  ip[0] = 0x45;
  ip[2] = 0;
  ip[3] = 20 + 32 + 64;
  ip[9] = 6;
  ip[20 + 12] = 0x80;  // 32-byte TCP header (timestamps)
  tw::TLoopbackPacket packet;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tw::LoopbackPacketOf(frame.data(), frame.size(), packet));
    benchmark::DoNotOptimize(packet.PayloadLength);
  }
}
BENCHMARK(BM_FrameWalk);

void BM_AttributeWarm(benchmark::State& state) {
  const std::vector<TPair>& pairs = Pairs();
  tw::TSocketOwnerCache cache;
  tw::TLoopbackAttribution attribution(cache);
  attribution.RefreshFor(tw::TSocketOwnerCache::TClock::now());
  std::vector<tw::TLoopbackPacket> packets;
  for (const TPair& p : pairs) {
    tw::TLoopbackPacket toServer;
    toServer.Protocol = 6;
    toServer.Source = toServer.Destination = tw::TIPAddr::FromV4Stored(Loopback());
    toServer.SourcePort = p.ClientPort;
    toServer.DestinationPort = p.ServerPort;
    tw::TLoopbackPacket toClient = toServer;
    std::swap(toClient.SourcePort, toClient.DestinationPort);
    packets.push_back(toServer);
    packets.push_back(toClient);
  }
  const auto arrival = tw::TSocketOwnerCache::TClock::time_point{};
  size_t i = 0, wrong = 0;
  tw::TLBSessionItem item;
  for (auto _ : state) {
    if (!attribution.TryAttribute(item, packets[i], arrival) ||
        item.FProcessID != static_cast<uint32_t>(getpid()))
      ++wrong;
    if (++i == packets.size()) i = 0;
  }
  state.counters["Wrong"] = static_cast<double>(wrong);
}
BENCHMARK(BM_AttributeWarm);

void BM_FullScan(benchmark::State& state) {
  Pairs();
  tw::TSocketTableOptions options;
  options.Udp = false;
  size_t entries = 0;
  for (auto _ : state) entries = tw::ReadSocketTable(options).Entries.size();
  state.counters["Sockets"] = static_cast<double>(entries);
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond);

void BM_SsTanp(benchmark::State& state) {
  Pairs();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char ss[] = "ss", tanp[] = "-tanp";
  char* argv[] = {ss, tanp, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "ss", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("ss is not installed");
      break;
    }
    int status;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_SsTanp)->Unit(benchmark::kMillisecond);

void BM_Live100k(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("capturing on lo needs root");
    return;
  }
  const std::vector<TPair>& pairs = Pairs();
  constexpr int kPackets = 100000;
  for (auto _ : state) {
    tw::TLBSessionList list;
    tw::TLoopbackMonitor monitor(list);
    monitor.Cache().Refresh();
    if (monitor.Start() != 0) {
      state.SkipWithError(monitor.LastError().c_str());
      return;
    }
    std::atomic<bool> stop{false};
    std::thread drain([&] {
      char buffer[65536];
      while (!stop)
        for (const TPair& p : pairs) recv(p.Server, buffer, sizeof buffer, MSG_DONTWAIT);
    });
    char payload[32];
    std::memset(payload, 'x', sizeof payload);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPackets; ++i) {
      send(pairs[static_cast<size_t>(i % kConnections)].Client, payload, sizeof payload, 0);
      // 100,000 a second: 10 microseconds apart, checked every 100 packets.
      if (i % 100 == 99)
        std::this_thread::sleep_until(start + std::chrono::microseconds(10 * (i + 1)));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    monitor.Stop();
    stop = true;
    drain.join();
    size_t wrong = 0, ours = 0, bytes = 0;
    {
      tw::TListLock<tw::TLBSessionList> lock(list);
      for (const tw::TLBSessionItem& item : list) {
        bool mine = false;
        for (const TPair& p : pairs) mine |= item.FLocalPort == p.ClientPort;
        if (!mine) continue;
        ++ours;
        bytes += item.FBytes.size();
        if (item.FProcessID != static_cast<uint32_t>(getpid())) ++wrong;
      }
    }
    state.counters["SendSeconds"] = seconds;
    state.counters["Seen"] = static_cast<double>(ours);
    state.counters["Dropped"] = static_cast<double>(monitor.Dropped());
    state.counters["Wrong"] = static_cast<double>(wrong);
    // TCP may put two sends into one segment when the reader lags: the bytes tell whether
    // anything was lost.
    state.counters["BytesSeen%"] = 100.0 * static_cast<double>(bytes) / (kPackets * sizeof payload);
  }
}
BENCHMARK(BM_Live100k)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
