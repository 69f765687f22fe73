// The kernel method's memory of socket owners: which report a packet takes by its endpoints and
// time, a port passed on to the next program, the two directions, names of processes that have
// exited, forgetting; and the clock conversion of capture time stamps.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/tools/kernel_owners.h"

namespace tw::test {
namespace {

constexpr uint64_t kMs = 1'000'000;

TIPAddr Addr(const char* text) {
  TIPAddr a;
  EXPECT_TRUE(TIPAddr::Parse(text, a));
  return a;
}

TSocketEvent Report(uint64_t ms, uint32_t pid, const char* comm, const char* from, uint16_t sport,
                    const char* to, uint16_t dport,
                    TSocketEventDirection direction = TSocketEventDirection::Sent,
                    uint8_t protocol = 6) {
  TSocketEvent e;
  e.Time = ms * kMs;
  e.Pid = pid;
  e.Direction = direction;
  e.Protocol = protocol;
  const TIPAddr source = Addr(from), destination = Addr(to);
  e.Family = source.Ver == atIPv6 ? 6 : 4;
  std::memcpy(e.Source, source.V6Addr, e.Family == 6 ? 16 : 4);
  std::memcpy(e.Destination, destination.V6Addr, e.Family == 6 ? 16 : 4);
  e.SourcePort = sport;
  e.DestinationPort = dport;
  std::memcpy(e.Comm, comm, std::min(std::strlen(comm), sizeof e.Comm));
  return e;
}

TPacketEndpoints Packet(const char* from, uint16_t sport, const char* to, uint16_t dport,
                        int32_t protocol = 6) {
  return TPacketEndpoints::Of(protocol, Addr(from), sport, Addr(to), dport);
}

// Owners named by their report alone, counting how often a process is named.
TKernelOwners::TOptions Options(int* named = nullptr) {
  TKernelOwners::TOptions o;
  o.Name = [named](uint32_t pid, const std::string& comm) {
    if (named) ++*named;
    auto owner = std::make_shared<TSocketOwner>();
    owner->Pid = pid;
    owner->Name = comm;
    return TSocketOwnerPtr(owner);
  };
  return o;
}

uint32_t PidOf(const TKernelOwner& o) {
  return o ? o.Owner->Pid : 0;
}

TEST(KernelOwners, APacketTakesTheLatestReportBeforeIt) {
  int named = 0;
  TKernelOwners owners(Options(&named));
  // A UDP client port used by three runs of a program in turn, the second reporting twice.
  owners.Add({Report(10, 100, "client", "127.0.0.1", 5000, "127.0.0.1", 53, {}, 17),
              Report(20, 200, "client", "127.0.0.1", 5000, "127.0.0.1", 53, {}, 17),
              Report(21, 200, "client", "127.0.0.1", 5000, "127.0.0.1", 53, {}, 17),
              Report(30, 300, "client", "127.0.0.1", 5000, "127.0.0.1", 53, {}, 17)});
  EXPECT_EQ(named, 3);  // a repeated report names nothing again
  const TPacketEndpoints p = Packet("127.0.0.1", 5000, "127.0.0.1", 53, 17);
  struct {
    uint64_t At;
    uint32_t Pid;
  } cases[] = {
      {5 * kMs, 0},               // before any report
      {10 * kMs, 100},            // the report's own moment
      {15 * kMs, 100},            // between two owners
      {19 * kMs + kMs / 2, 200},  // a report made just after capture is the packet's own
      {25 * kMs, 200},
      {100 * kMs, 300},
  };
  for (auto& c : cases) EXPECT_EQ(PidOf(owners.Sender(p, c.At)), c.Pid) << c.At;
  // Other protocol, port, address family: nothing.
  EXPECT_FALSE(owners.Sender(Packet("127.0.0.1", 5000, "127.0.0.1", 53, 6), 50 * kMs));
  EXPECT_FALSE(owners.Sender(Packet("127.0.0.1", 5001, "127.0.0.1", 53, 17), 50 * kMs));
  EXPECT_FALSE(owners.Sender(Packet("::1", 5000, "::1", 53, 17), 50 * kMs));
}

TEST(KernelOwners, ReportsOutOfOrderAndOldOnesDropped) {
  TKernelOwners owners(Options());
  const TPacketEndpoints p = Packet("::1", 40000, "::1", 80);
  // Two processors reported a moment apart, the later one first.
  owners.Add(Report(20, 2, "b", "::1", 40000, "::1", 80));
  owners.Add(Report(10, 1, "a", "::1", 40000, "::1", 80));
  EXPECT_EQ(PidOf(owners.Sender(p, 15 * kMs)), 1u);
  EXPECT_EQ(PidOf(owners.Sender(p, 25 * kMs)), 2u);
  // Only the latest few owners of a key are kept.
  for (uint32_t pid = 3; pid < 10; ++pid)
    owners.Add(Report(20 + pid * 10, pid, "n", "::1", 40000, "::1", 80));
  EXPECT_FALSE(owners.Sender(p, 15 * kMs));
  EXPECT_EQ(PidOf(owners.Sender(p, 200 * kMs)), 9u);
}

TEST(KernelOwners, SenderAndReceiverByEitherSocket) {
  TKernelOwners owners(Options());
  // curl's request leaves its socket; the server's listener received the SYN; the server's
  // accepted socket sent the answer (its owner inherited from the listener).
  owners.Add(Report(1, 10, "curl", "127.0.0.1", 40000, "127.0.0.1", 80));
  owners.Add(Report(1, 20, "server", "127.0.0.1", 40000, "127.0.0.1", 80,
                    TSocketEventDirection::Received));
  TSocketEvent answer = Report(2, 20, "server", "127.0.0.1", 80, "127.0.0.1", 40000);
  answer.Inherited = true;
  owners.Add(answer);
  const TPacketEndpoints request = Packet("127.0.0.1", 40000, "127.0.0.1", 80);
  const TPacketEndpoints reply = request.Reversed();
  EXPECT_EQ(PidOf(owners.Sender(request, 3 * kMs)), 10u);
  EXPECT_EQ(PidOf(owners.Receiver(request, 3 * kMs)), 20u);
  const TKernelOwner sent = owners.Sender(reply, 3 * kMs);
  EXPECT_EQ(PidOf(sent), 20u);
  EXPECT_TRUE(sent.Inherited);
  EXPECT_FALSE(owners.Sender(request, 3 * kMs).Inherited);
  // The receiver of the answer: no report of curl receiving, but curl's socket sends from
  // there.
  EXPECT_EQ(PidOf(owners.Receiver(reply, 3 * kMs)), 10u);
  // The SYN-ACK, which no full socket sends: the listener's owner, who received the SYN.
  TKernelOwners listenerOnly(Options());
  listenerOnly.Add(Report(1, 20, "server", "127.0.0.1", 40000, "127.0.0.1", 80,
                          TSocketEventDirection::Received));
  EXPECT_EQ(PidOf(listenerOnly.Sender(reply, 2 * kMs)), 20u);
}

TEST(KernelOwners, ForgetsKeysWithoutRecentReports) {
  TKernelOwners::TOptions options = Options();
  options.KeepNs = 100 * kMs;
  TKernelOwners owners(options);
  owners.Add(Report(10, 1, "old", "127.0.0.1", 1, "127.0.0.1", 2));
  owners.Add(Report(150, 2, "busy", "127.0.0.1", 3, "127.0.0.1", 4));
  EXPECT_EQ(owners.KeyCount(), 2u);
  owners.Expire(200 * kMs);
  EXPECT_EQ(owners.KeyCount(), 1u);
  EXPECT_FALSE(owners.Sender(Packet("127.0.0.1", 1, "127.0.0.1", 2), 300 * kMs));
  EXPECT_TRUE(owners.Sender(Packet("127.0.0.1", 3, "127.0.0.1", 4), 300 * kMs));
}

TEST(KernelOwners, NamesProcessesThatRunAndThatAreGone) {
  // This process, by its command name: its executable's path.
  std::string comm;
  {
    FILE* f = std::fopen("/proc/self/comm", "r");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    comm = line;
    comm.resize(comm.find('\n'));
  }
  const auto self = static_cast<uint32_t>(::getpid());
  const TSocketOwnerPtr running = ReportedOwner(self, comm);
  EXPECT_EQ(running->Pid, self);
  EXPECT_EQ(running->Path, std::filesystem::read_symlink("/proc/self/exe").string());
  // Another command name under this number (the process was replaced): the report's name only.
  const TSocketOwnerPtr other = ReportedOwner(self, "curl");
  EXPECT_EQ(other->Pid, self);
  EXPECT_EQ(other->Name, "curl");
  EXPECT_TRUE(other->Path.empty());
  // A process that has exited.
  const TSocketOwnerPtr gone = ReportedOwner(self, "python3", "/nonexistent");
  EXPECT_EQ(gone->Pid, self);
  EXPECT_EQ(gone->Name, "python3");
}

TEST(KernelOwners, CaptureTimeOnTheMonotonicClock) {
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  const uint64_t now = MonotonicNowNs();
  const uint64_t converted = MonotonicOfUnixTime(real.tv_sec, static_cast<uint32_t>(real.tv_nsec));
  EXPECT_LT(converted > now ? converted - now : now - converted, 5 * kMs);
  // A moment earlier stays earlier by as much.
  const uint64_t earlier =
      MonotonicOfUnixTime(real.tv_sec - 1, static_cast<uint32_t>(real.tv_nsec));
  EXPECT_NEAR(double(converted - earlier), 1e9, 5e6);
}

}  // namespace
}  // namespace tw::test
