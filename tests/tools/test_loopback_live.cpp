// The loopback monitor live on `lo` (needs root): a TCP echo server and its client and a UDP
// pair, each a process of its own, talk on 127.0.0.1; every payload packet must come out with
// the process that sent it, in its direction, with its exact bytes; the process filter keeps
// one process's packets; the flows pair the two sides of each connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/tools/loopback_capture.h"

namespace tw::test {
namespace {

int BoundSocket(int type, uint16_t& port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    return -1;
  port = ntohs(a.sin_port);
  return fd;
}

sockaddr_in To(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// A process of the test: runs `body` (plain system calls only; it may report a port first),
// says whether it succeeded and stays alive, its sockets open, until the test lets it go.
class TPeer {
 public:
  explicit TPeer(const std::function<bool(int report)>& body) {
    int d[2], h[2];
    if (::pipe2(d, O_CLOEXEC) != 0 || ::pipe2(h, O_CLOEXEC) != 0) return;
    Pid = ::fork();
    if (Pid == 0) {
      ::close(d[0]);
      ::close(h[1]);
      const char ok = body(d[1]) ? 1 : 0;
      (void)!::write(d[1], &ok, 1);
      char c;
      (void)!::read(h[0], &c, 1);
      ::_exit(0);
    }
    ::close(d[1]);
    ::close(h[0]);
    FDone = d[0];
    FHold = h[1];
  }
  ~TPeer() {
    if (FHold >= 0) ::close(FHold);
    if (FDone >= 0) ::close(FDone);
    if (Pid > 0) ::waitpid(Pid, nullptr, 0);
  }
  // The port the body reported with ReportPort.
  uint16_t Port() {
    uint16_t port = 0;
    return ::read(FDone, &port, 2) == 2 ? port : 0;
  }
  bool Finished() {
    char ok = 0;
    return ::read(FDone, &ok, 1) == 1 && ok == 1;
  }
  pid_t Pid = -1;

 private:
  int FDone = -1, FHold = -1;
};

void ReportPort(int report, uint16_t port) {
  (void)!::write(report, &port, 2);
}

bool SendAll(int fd, const char* text) {
  return ::send(fd, text, std::strlen(text), 0) == static_cast<ssize_t>(std::strlen(text));
}

bool ReceiveExactly(int fd, size_t count) {
  char buffer[256];
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

struct TSeen {
  uint32_t Pid;
  uint16_t LocalPort, RemotePort;
  int32_t Protocol;
  TFlowDirection Direction;
  std::string Payload;
  std::string Process;
  bool operator==(const TSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TSeen& s) {
  return out << s.Pid << " " << s.LocalPort << "->" << s.RemotePort << " " << s.Protocol << " "
             << int(s.Direction) << " '" << s.Payload << "' " << s.Process;
}

// The packets of the list on these ports, in order.
std::vector<TSeen> PacketsOn(TLBSessionList& list, std::initializer_list<uint16_t> ports) {
  std::vector<TSeen> seen;
  TListLock<TLBSessionList> lock(list);
  for (const TLBSessionItem& item : list) {
    bool ours = false;
    for (uint16_t port : ports) ours |= item.FLocalPort == port || item.FRemotePort == port;
    if (!ours) continue;
    seen.push_back({item.FProcessID, item.FLocalPort, item.FRemotePort, item.FProtocol,
                    item.FDirection, std::string(item.FBytes.begin(), item.FBytes.end()),
                    item.FProcessName});
  }
  return seen;
}

std::vector<TSeen> WaitFor(TLBSessionList& list, std::initializer_list<uint16_t> ports,
                           size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<TSeen> seen;
  while ((seen = PacketsOn(list, ports)).size() < count && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return seen;
}

TEST(LoopbackLive, EveryPacketWithItsProcessDirectionAndBytes) {
  if (::geteuid() != 0) GTEST_SKIP() << "capturing on lo needs root";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  TLBSessionList list;
  TLoopbackMonitor monitor(list);
  ASSERT_EQ(monitor.Start(), 0) << monitor.LastError();

  // TCP: the client sends two lines, the server echoes each.
  uint16_t tcpPort = 0;
  const int listener = BoundSocket(SOCK_STREAM, tcpPort);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  TPeer server([&](int) {
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    char buffer[64];
    for (int i = 0; i < 2; ++i) {
      const ssize_t n = ::recv(c, buffer, 6, MSG_WAITALL);
      if (n != 6 || ::send(c, buffer, 6, 0) != 6) return false;
    }
    return true;
  });
  ::close(listener);
  uint16_t clientPort = 0;
  TPeer client([&](int) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = To(tcpPort);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return false;
    return SendAll(fd, "ping-1") && ReceiveExactly(fd, 6) && SendAll(fd, "ping-2") &&
           ReceiveExactly(fd, 6);
  });
  ASSERT_TRUE(client.Finished());
  ASSERT_TRUE(server.Finished());
  std::vector<TSeen> tcp = WaitFor(list, {tcpPort}, 4);
  ASSERT_EQ(tcp.size(), 4u);
  clientPort = tcp[0].LocalPort;
  const auto c = static_cast<uint32_t>(client.Pid), s = static_cast<uint32_t>(server.Pid);
  const std::vector<TSeen> expected = {
      {c, clientPort, tcpPort, 6, fdCTOS, "ping-1", self},
      {s, tcpPort, clientPort, 6, fdCTOS, "ping-1", self},
      {c, clientPort, tcpPort, 6, fdCTOS, "ping-2", self},
      {s, tcpPort, clientPort, 6, fdCTOS, "ping-2", self},
  };
  EXPECT_EQ(tcp, expected);

  // UDP with the process filter on the sending side: the answer of the other process is not
  // kept.
  // Each socket is made by the process that uses it: a socket inherited over fork would belong
  // to the parent too until it closes its copy.
  TPeer udpServer([&](int report) {
    uint16_t port = 0;
    const int fd = BoundSocket(SOCK_DGRAM, port);
    ReportPort(report, port);
    char buffer[64];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    return n > 0 && ::sendto(fd, "pong", 4, 0, reinterpret_cast<sockaddr*>(&from), size) == 4;
  });
  const uint16_t udpPort = udpServer.Port();
  ASSERT_NE(udpPort, 0);
  // The client waits for the filter before it sends.
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  TPeer udpClient([&](int report) {
    uint16_t port = 0;
    const int fd = BoundSocket(SOCK_DGRAM, port);
    ReportPort(report, port);
    char g;
    if (::read(go[0], &g, 1) != 1) return false;
    sockaddr_in to = To(udpPort);
    char buffer[16];
    return ::sendto(fd, "udp\0\xff", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 5 &&
           ::recv(fd, buffer, sizeof buffer, 0) == 4;
  });
  const uint16_t udpClientPort = udpClient.Port();
  ::close(go[0]);
  monitor.SetFilteredPID(static_cast<uint32_t>(udpClient.Pid));
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  ASSERT_TRUE(udpClient.Finished());
  ASSERT_TRUE(udpServer.Finished());
  // Stopping attributes and appends whatever the capture still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  monitor.Stop();
  const std::vector<TSeen> udp = PacketsOn(list, {udpPort});
  const std::vector<TSeen> expectedUdp = {{static_cast<uint32_t>(udpClient.Pid), udpClientPort,
                                           udpPort, 17, fdCTOS, std::string("udp\0\xff", 5), self}};
  EXPECT_EQ(udp, expectedUdp);

  // Flows: one per connection with both sides, the client's data first.
  TLBFlowList flows;
  ReconstructLBFlows(list, flows);
  std::map<uint16_t, std::pair<std::string, std::string>> byServerPort;
  {
    TListLock<TLBFlowList> lock(flows);
    for (const TLBFlowItem& flow : flows) {
      if (flow.FDstPort != tcpPort && flow.FDstPort != udpPort) continue;
      EXPECT_TRUE(byServerPort.find(flow.FDstPort) == byServerPort.end()) << flow.FDstPort;
      auto& [client, server] = byServerPort[flow.FDstPort];
      for (const TLBFlowDataItem& chunk : flow.FData)
        (chunk.FDirection == fdCTOS ? client : server) +=
            std::string(chunk.FBytes.begin(), chunk.FBytes.end());
      EXPECT_EQ(flow.FProcessID, flow.FDstPort == tcpPort ? c : uint32_t(udpClient.Pid));
    }
  }
  EXPECT_EQ(byServerPort[tcpPort],
            std::make_pair(std::string("ping-1ping-2"), std::string("ping-1ping-2")));
  EXPECT_EQ(byServerPort[udpPort], std::make_pair(std::string("udp\0\xff", 5), std::string()));
  EXPECT_EQ(byServerPort.size(), 2u);
}

TEST(LoopbackLive, ShowsEachPacketWithoutKeepingIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "capturing on lo needs root";
  TLBSessionList list;
  TLoopbackMonitor monitor(list);
  monitor.SetKeepPackets(false);
  std::mutex lock;
  std::vector<uint32_t> numbers;
  monitor.SetOnPacket([&](const TLBSessionItem& item) {
    if (item.FProcessID != static_cast<uint32_t>(::getpid())) return;
    std::lock_guard<std::mutex> guard(lock);
    numbers.push_back(item.FRecNo);
  });
  ASSERT_EQ(monitor.Start(), 0) << monitor.LastError();
  uint16_t port = 0;
  const int fd = BoundSocket(SOCK_DGRAM, port);
  ASSERT_GE(fd, 0);
  const sockaddr_in to = To(9);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (numbers.size() >= 3 || std::chrono::steady_clock::now() > end) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  monitor.Stop();
  ::close(fd);
  ASSERT_EQ(numbers.size(), 3u);
  // Numbered from 1 like a list that keeps them (other traffic on lo may come between).
  EXPECT_GE(numbers[0], 1u);
  EXPECT_LT(numbers[0], numbers[1]);
  EXPECT_LT(numbers[1], numbers[2]);
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace tw::test
