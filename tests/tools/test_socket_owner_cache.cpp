// The per-packet owner lookup: which socket answers for a packet's endpoints, when the tables are
// read again, and live with sockets that open after the first read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/tools/socket_owner_cache.h"
#include "tests/tools/own_sockets.h"

namespace tw::test {
namespace {

using TClock = TSocketOwnerCache::TClock;
using std::chrono::milliseconds;

// Parses the text and records a failure that names it, so a bad address in a case is reported
// directly.
TIPAddr Ip(const char* text) {
  TIPAddr a;
  EXPECT_TRUE(TIPAddr::Parse(text, a)) << text;
  return a;
}

// The owner carries only a pid, with its decimal text as the name, so each case identifies the
// answering socket by Pid alone.
TSocketOwnerPtr Owner(uint32_t pid) {
  auto owner = std::make_shared<TSocketOwner>();
  owner->Pid = pid;
  owner->Name = std::to_string(pid);
  return owner;
}

// Builds an entry with an explicit owner. Family is 4 for an IPv4 local text and 6 otherwise.
TSocketEntry Socket(TSocketProtocol protocol, TSocketState state, const char* local,
                    uint16_t localPort, const char* remote, uint16_t remotePort,
                    TSocketOwnerPtr owner) {
  TSocketEntry e;
  e.Protocol = protocol;
  e.LocalAddress = Ip(local);
  e.Family = e.LocalAddress.Ver == atIPv4 ? 4 : 6;
  e.LocalPort = localPort;
  e.RemoteAddress = Ip(remote);
  e.RemotePort = remotePort;
  e.State = state;
  e.Owner = std::move(owner);
  return e;
}

constexpr auto T = TSocketProtocol::Tcp;
constexpr auto U = TSocketProtocol::Udp;

// A machine with a web server (listener and one accepted connection), its client, a DNS
// server, a dual-stack UDP service, an IPv6 socket talking to an IPv4 peer and a connection in
// TIME_WAIT.
TSocketTable Machine() {
  // Owners 1 to 7 are all different, so a case's expected pid names exactly one socket. The
  // TIME_WAIT socket takes SystemSocketOwner, which the cases expect to carry pid 0.
  TSocketTable t;
  t.Entries = {
      Socket(T, TSocketState::Listen, "0.0.0.0", 80, "0.0.0.0", 0, Owner(1)),
      Socket(T, TSocketState::Established, "127.0.0.1", 80, "127.0.0.1", 5000, Owner(2)),
      Socket(T, TSocketState::Established, "127.0.0.1", 5000, "127.0.0.1", 80, Owner(3)),
      Socket(U, TSocketState::Close, "127.0.0.1", 53, "0.0.0.0", 0, Owner(4)),
      Socket(U, TSocketState::Close, "::", 5353, "::", 0, Owner(5)),
      Socket(T, TSocketState::Established, "::ffff:127.0.0.1", 8080, "::ffff:127.0.0.1", 6000,
             Owner(6)),
      Socket(T, TSocketState::TimeWait, "127.0.0.1", 7000, "127.0.0.1", 80, SystemSocketOwner()),
      Socket(T, TSocketState::Listen, "::1", 443, "::", 0, Owner(7)),
  };
  return t;
}

// The cases show how Lookup picks a socket. A connected socket matching all four endpoints wins
// over a listener on the same port. A listener, or a UDP socket bound to the address or to "::",
// answers otherwise. IPv4 and "::ffff:" forms of an address are interchangeable. A listener on ::1
// does not answer for 127.0.0.1. The protocol must match.
TEST(SocketOwnerCache, WhichSocketAnswersForAPacket) {
  TSocketOwnerCache::TOptions options;
  // The reader supplies the tables the cache looks in, so Machine() is everything this cache can
  // find.
  options.Reader = Machine;
  TSocketOwnerCache cache(options);
  struct TCase {
    const char* Name;
    TSocketProtocol Protocol;
    const char* Local;
    uint16_t LocalPort;
    const char* Remote;
    uint16_t RemotePort;
    // -1 means Lookup must return nullptr.
    int Pid;  // -1: unknown
  };
  const TCase cases[] = {
      {"the client's connection", T, "127.0.0.1", 5000, "127.0.0.1", 80, 3},
      {"the accepted connection, not the listener", T, "127.0.0.1", 80, "127.0.0.1", 5000, 2},
      {"a connection not yet accepted: the listener", T, "127.0.0.1", 80, "127.0.0.1", 5001, 1},
      {"UDP bound to the address", U, "127.0.0.1", 53, "127.0.0.1", 41000, 4},
      {"IPv4 to a dual-stack socket on [::]", U, "127.0.0.1", 5353, "127.0.0.1", 41000, 5},
      {"IPv6 to the socket on [::]", U, "::1", 5353, "::1", 41000, 5},
      {"an IPv4 packet of an IPv6 socket with mapped addresses", T, "127.0.0.1", 8080, "127.0.0.1",
       6000, 6},
      {"mapped addresses asked for as such", T, "::ffff:127.0.0.1", 8080, "::ffff:127.0.0.1", 6000,
       6},
      {"TIME_WAIT: no process", T, "127.0.0.1", 7000, "127.0.0.1", 80, 0},
      {"the IPv6 listener", T, "::1", 443, "::1", 50000, 7},
      {"the IPv6 listener is not on IPv4", T, "127.0.0.1", 443, "127.0.0.1", 50000, -1},
      {"no socket on the port", T, "127.0.0.1", 9, "127.0.0.1", 80, -1},
      {"the protocol counts", U, "127.0.0.1", 80, "127.0.0.1", 5000, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSocketOwnerPtr owner =
        cache.Lookup(c.Protocol, Ip(c.Local), c.LocalPort, Ip(c.Remote), c.RemotePort);
    if (c.Pid < 0) {
      EXPECT_EQ(owner, nullptr);
    } else {
      ASSERT_TRUE(owner);
      EXPECT_EQ(owner->Pid, static_cast<uint32_t>(c.Pid));
    }
  }
}

TEST(SocketOwnerCache, ReadsTheTablesOnAMissOnlyNowAndThen) {
  TClock::time_point now{};
  int reads = 0;
  bool lateSocket = false;  // the socket of 127.0.0.1:9000 exists
  TSocketOwnerCache::TOptions options;
  // Misses trigger a read at most once per 100 ms, and an endpoint still missing after a read is
  // not re-read for 1000 ms.
  options.MinRefreshInterval = milliseconds(100);
  options.MissHoldTime = milliseconds(1000);
  options.Now = [&] { return now; };
  options.Reader = [&] {
    ++reads;
    TSocketTable t = Machine();
    if (lateSocket)
      t.Entries.push_back(
          Socket(T, TSocketState::Established, "127.0.0.1", 9000, "127.0.0.1", 80, Owner(9)));
    return t;
  };
  TSocketOwnerCache cache(options);
  auto client = [&] { return cache.Lookup(T, Ip("127.0.0.1"), 5000, Ip("127.0.0.1"), 80); };
  auto late = [&] { return cache.Lookup(T, Ip("127.0.0.1"), 9000, Ip("127.0.0.1"), 80); };
  auto other = [&] { return cache.Lookup(T, Ip("127.0.0.1"), 9100, Ip("127.0.0.1"), 80); };

  ASSERT_TRUE(client());  // the first lookup reads the tables
  EXPECT_EQ(reads, 1);
  for (int i = 0; i < 1000; ++i) client();
  EXPECT_EQ(reads, 1) << "hits are answered from memory";

  // Timeline: at 50 ms the miss comes too soon after read 1 (50 < 100). At 150 ms it reads (read
  // 2), and 9000 is still absent. At 350 ms the socket exists, but 9000 missed after read 2 only
  // 200 ms ago, inside the 1000 ms hold. Port 9100 has no hold, so it reads (read 3), and that
  // read already holds 9000.
  now += milliseconds(50);
  EXPECT_EQ(late(), nullptr);
  EXPECT_EQ(reads, 1) << "a miss right after a read waits for the interval";
  now += milliseconds(100);
  EXPECT_EQ(late(), nullptr);
  EXPECT_EQ(reads, 2) << "a miss after the interval reads again";
  now += milliseconds(200);
  lateSocket = true;
  EXPECT_EQ(late(), nullptr);
  EXPECT_EQ(reads, 2) << "an endpoint still unknown after a read is held for a while";
  EXPECT_EQ(other(), nullptr);
  EXPECT_EQ(reads, 3) << "another endpoint reads again";
  ASSERT_TRUE(late()) << "a read that happened meanwhile answers at once";
  EXPECT_EQ(late()->Pid, 9u);
  EXPECT_EQ(reads, 3);

  // Refresh reads unconditionally, and the counter counts every read, explicit or not. Of 1007
  // lookups (1 + 1000 client, 6 others), only 1002 are hits: the 1000 repeated client lookups and
  // the two late ones after read 3. The first client lookup had to read and is not counted.
  cache.Refresh();
  EXPECT_EQ(reads, 4);
  TSocketOwnerCache::TStatistics s = cache.Statistics();
  EXPECT_EQ(s.Refreshes, 4u);
  EXPECT_EQ(s.Lookups, 1007u);
  EXPECT_EQ(s.Hits, 1002u);
  // Table() is the result of the latest read, which includes the late socket.
  EXPECT_EQ(cache.Table().Entries.size(), Machine().Entries.size() + 1);
}

TEST(SocketOwnerCacheLive, FindsSocketsOpenedAfterTheFirstRead) {
  TSocketOwnerCache::TOptions options;
  // An interval of 0 lets any miss read again at once. The first Refresh runs before this test's
  // sockets exist, so they are new to the cache when looked up.
  options.MinRefreshInterval = milliseconds(0);
  TSocketOwnerCache cache(options);
  cache.Refresh();
  const uint32_t self = static_cast<uint32_t>(::getpid());
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  for (int family : {4, 6}) {
    SCOPED_TRACE(family);
    TOwnSockets own(family);
    if (!own.Ok() && family == 6) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(own.Ok());
    const TIPAddr lo = Ip(own.Loopback().c_str());
    // The three lookups of fresh sockets together must cost a single process scan, so the scan
    // started by the first lookup already yields owners for the other two.
    const uint64_t scans = cache.Statistics().ProcessScans;
    TSocketOwnerPtr owners[] = {
        cache.Lookup(T, lo, own.ClientPort, lo, own.ListenPort),
        cache.Lookup(T, lo, own.ListenPort, lo, own.ClientPort),
        cache.Lookup(U, lo, own.UdpPort, lo, 9),
    };
    for (const TSocketOwnerPtr& owner : owners) {
      ASSERT_TRUE(owner);
      EXPECT_EQ(owner->Pid, self);
      EXPECT_EQ(owner->Path, exe);
    }
    EXPECT_EQ(cache.Statistics().ProcessScans, scans + 1) << "new sockets: one scan";
    // A miss that finds no new socket reads no descriptors (other programs on the machine may
    // open sockets meanwhile: one quiet try of three is enough).
    bool quiet = false;
    // Ports 9, 10 and 11 are tried until one miss leaves the scan count unchanged.
    for (uint16_t port = 9; port < 12 && !quiet; ++port) {
      const uint64_t before = cache.Statistics().ProcessScans;
      EXPECT_EQ(cache.Lookup(T, lo, port, lo, 9), nullptr);
      quiet = cache.Statistics().ProcessScans == before;
    }
    EXPECT_TRUE(quiet);
  }
}

}  // namespace
}  // namespace tw::test
