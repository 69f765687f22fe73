// Process attribution on `lo` with real short-lived programs (needs root, curl and python3): a
// local server answers 100 runs each of curl, a Python client that connects, sends and exits at
// once, and a UDP client, over 127.0.0.1 and [::1]. Every client names its process identifier in
// what it sends, so each packet can be checked against the process that really sent it. Under
// the kernel method every packet must be credited right; under the socket table the share that
// is credited right is printed (that method loses programs that exit before it looks).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/tools/loopback_capture.h"

extern char** environ;

namespace tw::test {
namespace {

constexpr int kRuns = 100;

// Python without a version manager's wrapper scripts in between (they start slowly).
std::string Python() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool HaveProgram(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Starts `sh -c command` (which may exec the program: the process keeps its identifier).
pid_t Spawn(const std::string& command, int* output = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe[2] = {-1, -1};
  if (output) {
    if (::pipe(pipe) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
  }
  // Clients that find the server gone say so on standard error; the packets tell the test.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    ::close(pipe[1]);
    *output = pipe[0];
  }
  return pid;
}

// A local server in Python: HTTP (and raw TCP) on a listener and a UDP echo, on 127.0.0.1 and
// ::1. It prints its four ports: TCP and UDP over IPv4, then over IPv6.
const char* const kServer = R"PY(
import selectors, socket
sel = selectors.DefaultSelector()
ports = []
for family, host in ((socket.AF_INET, '127.0.0.1'), (socket.AF_INET6, '::1')):
    t = socket.socket(family, socket.SOCK_STREAM)
    t.bind((host, 0)); t.listen(256); t.setblocking(False)
    u = socket.socket(family, socket.SOCK_DGRAM)
    u.bind((host, 0)); u.setblocking(False)
    sel.register(t, selectors.EVENT_READ, 'listener')
    sel.register(u, selectors.EVENT_READ, 'udp')
    ports += [t.getsockname()[1], u.getsockname()[1]]
print(*ports, flush=True)
def drop(s):
    sel.unregister(s); s.close()
while True:
    for key, _ in sel.select():
        s = key.fileobj
        try:
            if key.data == 'listener':
                c, _ = s.accept(); c.setblocking(False)
                sel.register(c, selectors.EVENT_READ, bytearray())
            elif key.data == 'udp':
                data, peer = s.recvfrom(2048)
                s.sendto(b'echo ' + data, peer)
            else:
                data = s.recv(4096)
                if not data:
                    drop(s); continue
                key.data.extend(data)
                if key.data.startswith(b'GET ') and b'\r\n\r\n' in key.data:
                    body = b'served ' + bytes(key.data.split(b' ')[1])
                    s.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n' % len(body) + body)
                    drop(s)
                elif not key.data.startswith(b'GET '):
                    s.sendall(b'got ' + data)
        except OSError:
            try: drop(s)
            except Exception: pass
)PY";

enum TKind { kCurl, kPython, kUdp, kKindCount };
const char* const kKindNames[] = {"curl", "Python client", "UDP client"};

std::string ClientCommand(TKind kind, int family, uint16_t port) {
  const std::string host = family == 4 ? "127.0.0.1" : "::1";
  const std::string pyFamily = family == 4 ? "socket.AF_INET" : "socket.AF_INET6";
  const std::string p = std::to_string(port);
  switch (kind) {
    case kCurl:
      return "exec curl -s -o /dev/null --max-time 10 -g 'http://" +
             (family == 4 ? host : "[" + host + "]") + ":" + p + "/pid='$$";
    case kPython:
      return "exec " + Python() + " -c \"import os, socket; s = socket.socket(" + pyFamily +
             ", socket.SOCK_STREAM); s.connect(('" + host + "', " + p +
             ")); s.sendall(b'pid=%d' % os.getpid())\"";
    default:
      return "exec " + Python() + " -c \"import os, socket; s = socket.socket(" + pyFamily +
             ", socket.SOCK_DGRAM); s.sendto(b'pid=%d' % os.getpid(), ('" + host + "', " + p +
             "))\"";
  }
}

// The "pid=N" a client put into its packet, 0 when there is none.
uint32_t PidTag(const TBytes& payload) {
  const std::string text(payload.begin(), payload.end());
  const size_t at = text.find("pid=");
  if (at == std::string::npos) return 0;
  return static_cast<uint32_t>(std::strtoul(text.c_str() + at + 4, nullptr, 10));
}

struct TTally {
  size_t Packets = 0, Right = 0;
  std::set<uint32_t> Runs;  // client processes seen with their tag
};

struct TOutcome {
  TOwnerMethod Method = TOwnerMethod::SocketTable;
  std::string WhyNotKernel;
  TTally Tally[kKindCount][2];  // kind, family (IPv4, IPv6)
  std::vector<uint32_t> Spawned[kKindCount][2];
  size_t CurlFlowsRight = 0, CurlFlows = 0;
};

// Runs every client `kRuns` times under a monitor and checks each packet of the server's ports.
TOutcome RunClients(bool useKernel) {
  TOutcome outcome;
  TLBSessionList list;
  TLoopbackMonitor monitor(list);
  monitor.SetUseKernel(useKernel);
  EXPECT_EQ(monitor.Start(), 0) << monitor.LastError();
  outcome.Method = monitor.Method();
  outcome.WhyNotKernel = monitor.KernelUnavailableReason();

  // The server starts under the monitor, so the kernel sees its sockets made.
  int output = -1;
  const pid_t server = Spawn("exec " + Python() + " -c \"$TW_TEST_SERVER\"", &output);
  (void)server;
  std::string line;
  char c;
  while (line.size() < 128 && ::read(output, &c, 1) == 1 && c != '\n') line += c;
  unsigned ports[4] = {};
  EXPECT_EQ(std::sscanf(line.c_str(), "%u %u %u %u", &ports[0], &ports[1], &ports[2], &ports[3]), 4)
      << line;

  // A few clients at a time, as a busy machine has them.
  for (int run = 0; run < kRuns; ++run) {
    std::vector<pid_t> batch;
    for (int kind = 0; kind < kKindCount; ++kind)
      for (int f = 0; f < 2; ++f) {
        const uint16_t port = static_cast<uint16_t>(ports[f * 2 + (kind == kUdp ? 1 : 0)]);
        const pid_t pid = Spawn(ClientCommand(TKind(kind), f == 0 ? 4 : 6, port));
        outcome.Spawned[kind][f].push_back(static_cast<uint32_t>(pid));
        batch.push_back(pid);
      }
    for (pid_t pid : batch) ::waitpid(pid, nullptr, 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  monitor.Stop();
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  ::close(output);

  // Which kind and family a server port stands for.
  std::map<uint16_t, std::pair<int, int>> serverPorts;  // port -> (TCP 0 / UDP 1, family index)
  for (int i = 0; i < 4; ++i) serverPorts[static_cast<uint16_t>(ports[i])] = {i % 2, i / 2};
  // In capture order: a client's first packet names its process (and the kind of client);
  // the client's later packets and the server's answers belong to the same exchange until the
  // next client takes the port.
  struct TExchange {
    uint32_t Tag = 0;
    int Kind = kPython;
  };
  std::map<std::tuple<int32_t, int, uint16_t>, TExchange> exchanges;  // protocol, family, port
  {
    TListLock<TLBSessionList> lock(list);
    for (const TLBSessionItem& p : list) {
      const uint16_t sender = p.SenderPort();
      const uint16_t receiver = p.FDirection == fdSTOC ? p.FLocalPort : p.FRemotePort;
      const bool fromServer = serverPorts.count(sender) != 0;
      if (!serverPorts.count(fromServer ? sender : receiver)) continue;
      const int family = p.FLocalAddr.Ver == atIPv6 ? 1 : 0;
      const auto key = std::make_tuple(p.FProtocol, family, fromServer ? receiver : sender);
      if (const uint32_t tag = PidTag(p.FBytes); tag && !fromServer) {
        const bool curl = std::string(p.FBytes.begin(), p.FBytes.end()).starts_with("GET ");
        exchanges[key] = {tag, p.FProtocol == 17 ? kUdp : curl ? kCurl : kPython};
      }
      auto it = exchanges.find(key);
      if (it == exchanges.end()) continue;  // not one of our clients
      const uint32_t expected = fromServer ? static_cast<uint32_t>(server) : it->second.Tag;
      TTally& tally = outcome.Tally[it->second.Kind][family];
      ++tally.Packets;
      if (p.FProcessID == expected) ++tally.Right;
      if (!fromServer && p.FProcessID == expected) tally.Runs.insert(expected);
    }
  }
  // The Session View of each curl GET: one flow, the request as client data, the answer as
  // server data.
  TLBFlowList flows;
  ReconstructLBFlows(list, flows);
  TListLock<TLBFlowList> lock(flows);
  for (const TLBFlowItem& flow : flows) {
    if (flow.FProtocol != 6 || !serverPorts.count(flow.FDstPort) || flow.FData.empty()) continue;
    const std::string first(flow.FData[0].FBytes.begin(), flow.FData[0].FBytes.end());
    if (!first.starts_with("GET /pid=")) continue;
    ++outcome.CurlFlows;
    std::string client, server;
    for (const TLBFlowDataItem& chunk : flow.FData)
      (chunk.FDirection == fdCTOS ? client : server) +=
          std::string(chunk.FBytes.begin(), chunk.FBytes.end());
    if (client.starts_with("GET /pid=") && client.find("HTTP/1.0 200") == std::string::npos &&
        server.starts_with("HTTP/1.0 200 OK") && server.find("served /pid=") != std::string::npos)
      ++outcome.CurlFlowsRight;
  }
  return outcome;
}

void Report(const TOutcome& o) {
  std::printf("method: %s%s\n", OwnerMethodName(o.Method),
              o.WhyNotKernel.empty() ? "" : (" (kernel method: " + o.WhyNotKernel + ")").c_str());
  for (int kind = 0; kind < kKindCount; ++kind)
    for (int f = 0; f < 2; ++f) {
      const TTally& t = o.Tally[kind][f];
      std::printf("  %-13s %s: %zu of %zu packets credited right (%.1f%%), %zu of %d runs\n",
                  kKindNames[kind], f == 0 ? "127.0.0.1" : "[::1]    ", t.Right, t.Packets,
                  t.Packets ? 100.0 * double(t.Right) / double(t.Packets) : 0.0, t.Runs.size(),
                  kRuns);
    }
  std::printf("  curl sessions paired right: %zu of %zu\n", o.CurlFlowsRight, o.CurlFlows);
}

class AttributionLive : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "capturing on lo needs root";
    if (!HaveProgram("curl") || !HaveProgram("python3"))
      GTEST_SKIP() << "needs curl and python3 (scripts/install-deps.sh installs them)";
    ::setenv("TW_TEST_SERVER", kServer, 1);
  }
};

TEST_F(AttributionLive, KernelCreditsEveryPacketOfShortLivedClients) {
  const TOutcome o = RunClients(true);
  Report(o);
  if (o.Method != TOwnerMethod::Kernel)
    GTEST_SKIP() << "the kernel method is not available here: " << o.WhyNotKernel;
  for (int kind = 0; kind < kKindCount; ++kind)
    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE(std::string(kKindNames[kind]) + (f == 0 ? " over IPv4" : " over IPv6"));
      const TTally& t = o.Tally[kind][f];
      EXPECT_EQ(t.Right, t.Packets);
      // Every run was seen, each with its own process.
      EXPECT_EQ(t.Runs, std::set<uint32_t>(o.Spawned[kind][f].begin(), o.Spawned[kind][f].end()));
    }
  EXPECT_EQ(o.CurlFlows, size_t(2 * kRuns));
  EXPECT_EQ(o.CurlFlowsRight, o.CurlFlows);
}

TEST_F(AttributionLive, SocketTableShareOfTheSameClients) {
  // The fallback's measure: how many of the same packets the socket table credits right.
  const TOutcome o = RunClients(false);
  Report(o);
  EXPECT_EQ(o.Method, TOwnerMethod::SocketTable);
  size_t packets = 0;
  for (int kind = 0; kind < kKindCount; ++kind)
    for (int f = 0; f < 2; ++f) packets += o.Tally[kind][f].Packets;
  EXPECT_GT(packets, 0u);
}

}  // namespace
}  // namespace tw::test
