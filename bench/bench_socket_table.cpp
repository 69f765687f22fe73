// The connection table and the per-packet owner lookup with 10,000 open loopback sockets (5,000
// connections made here, both ends in this process), beside `ss -tanp` listing the same sockets.
//   BM_NetStatRefresh   what the NetStat window's refresh does: read every TCP and UDP socket
//                       with its owner, make the rows, sort them
//   BM_ReadSocketTable  the same read of TCP sockets only (what ss -tanp lists)
//   BM_SsTanp           `ss -tanp` run to /dev/null (process start included: that is what a user
//                       waits for)
//   BM_OwnerLookupWarm  one lookup per packet, endpoints cycling over the 10,000 sockets
//   BM_OwnerLookupUnknown  a packet of a socket that is not there (answered from memory)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/tools/netstat.h"
#include "core/tools/socket_owner_cache.h"

extern char** environ;

namespace {

constexpr int kConnections = 5000;

// The listener and both ends of each connection, open for the program's life.
class TLoopbackSockets {
 public:
  TLoopbackSockets() {
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2 * kConnections + 100) {
      limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2 * kConnections + 100);
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 512) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size))
      Fail("listener");
    FFds.push_back(listener);
    for (int i = 0; i < kConnections; ++i) {
      int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        Fail("connect");
      int server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (server < 0) Fail("accept");
      // Closed with a reset at exit: no TIME_WAIT sockets left for the next run.
      const linger reset{1, 0};
      setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      setsockopt(server, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      sockaddr_in local{};
      socklen_t localSize = sizeof local;
      getsockname(client, reinterpret_cast<sockaddr*>(&local), &localSize);
      ClientPorts.push_back(ntohs(local.sin_port));
      FFds.push_back(client);
      FFds.push_back(server);
    }
    ServerPort = ntohs(a.sin_port);
  }

  std::vector<uint16_t> ClientPorts;
  uint16_t ServerPort = 0;

 private:
  [[noreturn]] static void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
  }
  std::vector<int> FFds;
};

TLoopbackSockets& Sockets() {
  static TLoopbackSockets sockets;
  return sockets;
}

void BM_NetStatRefresh(benchmark::State& state) {
  Sockets();
  tw::TNetStatNaming naming;
  size_t rows = 0;
  for (auto _ : state) {
    tw::TSocketTable table = tw::ReadSocketTable();
    std::vector<tw::TNetStatRow> list = tw::NetStatRows(table, naming, false);
    tw::SortNetStatRows(list, tw::TNetStatColumn::Application, true, false);
    rows = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_NetStatRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadSocketTable(benchmark::State& state) {
  Sockets();
  tw::TSocketTableOptions options;
  options.Udp = false;
  size_t rows = 0;
  for (auto _ : state) {
    tw::TSocketTable table = tw::ReadSocketTable(options);
    rows = table.Entries.size();
    benchmark::DoNotOptimize(table.Entries.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReadSocketTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SsTanp(benchmark::State& state) {
  Sockets();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char ss[] = "ss", options[] = "-tanp";
  char* argv[] = {ss, options, nullptr};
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
BENCHMARK(BM_SsTanp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OwnerLookupWarm(benchmark::State& state) {
  TLoopbackSockets& sockets = Sockets();
  tw::TSocketOwnerCache cache;
  cache.Refresh();
  tw::TIPAddr lo;
  tw::TIPAddr::Parse("127.0.0.1", lo);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const uint16_t client = sockets.ClientPorts[i % sockets.ClientPorts.size()];
    // Each connection's two directions: the client's packets, then the server's.
    tw::TSocketOwnerPtr owner =
        i & 1 ? cache.Lookup(tw::TSocketProtocol::Tcp, lo, sockets.ServerPort, lo, client)
              : cache.Lookup(tw::TSocketProtocol::Tcp, lo, client, lo, sockets.ServerPort);
    found += owner != nullptr;
    ++i;
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(i);
  state.counters["refreshes"] = static_cast<double>(cache.Statistics().Refreshes);
}
BENCHMARK(BM_OwnerLookupWarm);

void BM_OwnerLookupUnknown(benchmark::State& state) {
  Sockets();
  tw::TSocketOwnerCache cache;
  cache.Refresh();
  tw::TIPAddr lo;
  tw::TIPAddr::Parse("127.0.0.2", lo);
  for (auto _ : state)
    benchmark::DoNotOptimize(cache.Lookup(tw::TSocketProtocol::Udp, lo, 9, lo, 9));
  state.counters["refreshes"] = static_cast<double>(cache.Statistics().Refreshes);
}
BENCHMARK(BM_OwnerLookupUnknown);

}  // namespace
