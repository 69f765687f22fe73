// The connection table's rows: endpoint texts with and without names, which rows "Only
// established connections" keeps, the order of each column, Copy Row, and ending a process.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/tools/netstat.h"

namespace tw::test {
namespace {

// Parses the text and records a failure that names the text when it does not parse, so a typo in a
// case table shows up as its own failure rather than as a puzzling mismatch later.
TIPAddr Ip(const char* text) {
  TIPAddr a;
  EXPECT_TRUE(TIPAddr::Parse(text, a)) << text;
  return a;
}

// Builds one entry of the table. The path is always "/usr/bin/" plus the name, so Path() checks
// can predict it. Without an owner name the entry has no Owner at all, which the rows show as
// "System" with pid 0 (row 5 in RowsOfTheTable).
TSocketEntry Socket(TSocketProtocol protocol, TSocketState state, const char* local,
                    uint16_t localPort, const char* remote, uint16_t remotePort,
                    const char* owner = nullptr, uint32_t pid = 0) {
  TSocketEntry e;
  e.Protocol = protocol;
  e.LocalAddress = Ip(local);
  // The family follows the parsed local address: 4 for an IPv4 text, 6 for anything else,
  // including "::ffff:" mapped addresses.
  e.Family = e.LocalAddress.Ver == atIPv4 ? 4 : 6;
  e.LocalPort = localPort;
  e.RemoteAddress = Ip(remote);
  e.RemotePort = remotePort;
  e.State = state;
  if (owner) {
    auto o = std::make_shared<TSocketOwner>();
    o->Pid = pid;
    o->Name = owner;
    o->Path = std::string("/usr/bin/") + owner;
    e.Owner = o;
  }
  return e;
}

// Short aliases keep each socket of the tables below on a single line.
constexpr auto T = TSocketProtocol::Tcp;
constexpr auto U = TSocketProtocol::Udp;

// A local address of any kind becomes the host name once naming is on. On the remote side, a
// loopback becomes "localhost", wildcards and mapped addresses stay numeric, and any other address
// takes the callback's name only when the callback returns true. IPv6 texts are bracketed in both
// modes.
TEST(NetStat, EndpointTexts) {
  TNetStatNaming plain;
  TNetStatNaming named;
  named.Resolve = true;
  named.HostName = "bench";
  named.RemoteName = [](const TIPAddr& a, std::string& name) {
    if (a.Text() != "192.0.2.7") return false;
    name = "www.example.net";
    return true;
  };
  struct TCase {
    const char* Address;
    bool Local;
    const char* Plain;
    const char* Named;
  };
  const TCase cases[] = {
      {"0.0.0.0", true, "0.0.0.0", "bench"},
      {"0.0.0.0", false, "0.0.0.0", "0.0.0.0"},
      {"::", true, "[::]", "bench"},
      {"::", false, "[::]", "[::]"},
      {"127.0.0.1", true, "127.0.0.1", "bench"},
      {"127.0.0.1", false, "127.0.0.1", "localhost"},
      {"::1", true, "[::1]", "bench"},
      {"::1", false, "[::1]", "localhost"},
      {"10.1.2.3", true, "10.1.2.3", "bench"},
      {"192.0.2.7", false, "192.0.2.7", "www.example.net"},
      {"192.0.2.8", false, "192.0.2.8", "192.0.2.8"},  // no name (yet): the address
      {"2001:db8::5", false, "[2001:db8::5]", "[2001:db8::5]"},
      {"::ffff:10.0.0.1", false, "[::ffff:10.0.0.1]", "[::ffff:10.0.0.1]"},
  };
  // The trace names the address and side, so a failure among the thirteen cases can be told apart.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Address) + (c.Local ? " local" : " remote"));
    EXPECT_EQ(NetStatAddressText(Ip(c.Address), c.Local, plain), c.Plain);
    EXPECT_EQ(NetStatAddressText(Ip(c.Address), c.Local, named), c.Named);
  }
  // Port texts are plain decimal numbers for both protocols and either value of the third
  // argument.
  EXPECT_EQ(NetStatPortText(443, T, false), "443");
  EXPECT_EQ(NetStatPortText(0, U, true), "0");
}

// The eight sockets shared by the row and sort tests. NetStatRows keeps this order, and the
// indexes below (rows[1], rows[3], rows[5]) rely on it. nginx and curl mirror each other's
// endpoints, sshd owns three rows, and the TIME_WAIT socket has no owner.
TSocketTable Table() {
  TSocketTable t;
  t.Entries = {
      Socket(T, TSocketState::Listen, "0.0.0.0", 22, "0.0.0.0", 0, "sshd", 812),
      Socket(T, TSocketState::Established, "10.0.0.2", 80, "9.0.0.1", 443, "nginx", 900),
      Socket(T, TSocketState::Established, "9.0.0.1", 443, "10.0.0.2", 80, "curl", 1901),
      Socket(U, TSocketState::Close, "127.0.0.1", 53, "0.0.0.0", 0, "dnsmasq", 700),
      Socket(U, TSocketState::Established, "10.0.0.2", 5000, "10.0.0.9", 53, "dig", 702),
      Socket(T, TSocketState::TimeWait, "10.0.0.2", 40000, "10.0.0.3", 80),
      Socket(T, TSocketState::Listen, "::", 22, "::", 0, "sshd", 812),
      Socket(T, TSocketState::NewSynRecv, "::1", 22, "::1", 50000, "sshd", 812),
  };
  return t;
}

TEST(NetStat, RowsOfTheTable) {
  TNetStatNaming plain;
  // With the last argument false no row is dropped, so all eight sockets come back.
  std::vector<TNetStatRow> rows = NetStatRows(Table(), plain, false);
  ASSERT_EQ(rows.size(), 8u);
  const std::vector<std::vector<std::string>> expected = {
      {"sshd", "812", "TCP", "0.0.0.0: 22", "0.0.0.0: 0", "LISTENING"},
      {"nginx", "900", "TCP", "10.0.0.2: 80", "9.0.0.1: 443", "ESTABLISHED"},
      {"curl", "1901", "TCP", "9.0.0.1: 443", "10.0.0.2: 80", "ESTABLISHED"},
      {"dnsmasq", "700", "UDP", "127.0.0.1: 53", "*:*", ""},
      {"dig", "702", "UDP", "10.0.0.2: 5000", "10.0.0.9: 53", ""},
      {"System", "0", "TCP", "10.0.0.2: 40000", "10.0.0.3: 80", "TIME_WAIT"},
      {"sshd", "812", "TCP", "[::]: 22", "[::]: 0", "LISTENING"},
      {"sshd", "812", "TCP", "[::1]: 22", "[::1]: 50000", "SYN_RECEIVED"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // Casting the index to TNetStatColumn relies on the enum values running 0 to
    // kNetStatColumnCount - 1 in the order of the expected texts.
    for (int c = 0; c < kNetStatColumnCount; ++c)
      EXPECT_EQ(rows[i].Text(static_cast<TNetStatColumn>(c)), expected[i][c]);
  }
  EXPECT_EQ(rows[0].Pid(), 812u);
  EXPECT_EQ(rows[0].Path(), "/usr/bin/sshd");
  // The row without an owner still has a pid and a path to read: 0 and an empty text.
  EXPECT_EQ(rows[5].Pid(), 0u);
  EXPECT_EQ(rows[5].Path(), "");
  // Copy Row joins the six column texts with tabs. The empty UDP state leaves the line ending in a
  // tab.
  EXPECT_EQ(NetStatRowLine(rows[3]), "dnsmasq\t700\tUDP\t127.0.0.1: 53\t*:*\t");

  // Only established connections: no UDP (connected or not), no listener, no TIME_WAIT.
  std::vector<TNetStatRow> established = NetStatRows(Table(), plain, true);
  // Two rows survive: TCP in state Established. dig's UDP socket is marked Established and is
  // still dropped.
  ASSERT_EQ(established.size(), 2u);
  EXPECT_EQ(established[0].Application, "nginx");
  EXPECT_EQ(established[1].Application, "curl");

  // Resolving rewrites the endpoint texts of the same rows.
  TNetStatNaming named;
  named.Resolve = true;
  named.HostName = "bench";
  NetStatRowTexts(rows[1], named);
  EXPECT_EQ(rows[1].LocalText.substr(0, 7), "bench: ");
  EXPECT_EQ(rows[1].RemoteText.substr(0, 9), "9.0.0.1: ");
}

// Gathers one column's texts in row order, so a whole sorted order can be compared at once.
std::vector<std::string> Column(const std::vector<TNetStatRow>& rows, TNetStatColumn column) {
  std::vector<std::string> texts;
  for (const TNetStatRow& r : rows) texts.push_back(r.Text(column));
  return texts;
}

TEST(NetStat, SortingEachColumn) {
  TNetStatNaming plain;
  std::vector<TNetStatRow> rows = NetStatRows(Table(), plain, false);
  using V = std::vector<std::string>;

  // Numbers, not texts: 9.0.0.1: 443 before 10.0.0.2: 80; IPv4 before IPv6; ports in order.
  SortNetStatRows(rows, TNetStatColumn::LocalAddress, true, false);
  EXPECT_EQ(Column(rows, TNetStatColumn::LocalAddress),
            (V{"0.0.0.0: 22", "9.0.0.1: 443", "10.0.0.2: 80", "10.0.0.2: 5000", "10.0.0.2: 40000",
               "127.0.0.1: 53", "[::]: 22", "[::1]: 22"}));
  // Descending reverses the whole order: the IPv6 loopback comes first and the IPv4 wildcard last.
  SortNetStatRows(rows, TNetStatColumn::LocalAddress, false, false);
  EXPECT_EQ(Column(rows, TNetStatColumn::LocalAddress).front(), "[::1]: 22");
  EXPECT_EQ(Column(rows, TNetStatColumn::LocalAddress).back(), "0.0.0.0: 22");

  // The rows are rebuilt so the remote sort starts from table order again.
  rows = NetStatRows(Table(), plain, false);
  SortNetStatRows(rows, TNetStatColumn::RemoteAddress, true, false);
  EXPECT_EQ(Column(rows, TNetStatColumn::RemoteAddress),
            (V{"0.0.0.0: 0", "*:*", "9.0.0.1: 443", "10.0.0.2: 80", "10.0.0.3: 80", "10.0.0.9: 53",
               "[::]: 0", "[::1]: 50000"}));

  // Texts without regard to case; equal texts keep the order they had.
  rows = NetStatRows(Table(), plain, false);
  // The capital letter tests case folding. A byte comparison would put "Nginx" ('N' is 78) before
  // "curl" ('c' is 99).
  rows[1].Application = "Nginx";
  SortNetStatRows(rows, TNetStatColumn::Application, true, false);
  EXPECT_EQ(Column(rows, TNetStatColumn::Application),
            (V{"curl", "dig", "dnsmasq", "Nginx", "sshd", "sshd", "sshd", "System"}));
  // Stability: the three sshd rows keep their table order, so the IPv4 listener is fourth in the
  // sorted list and the [::1] request is last of the three.
  EXPECT_EQ(Column(rows, TNetStatColumn::LocalAddress)[4], "0.0.0.0: 22");
  EXPECT_EQ(Column(rows, TNetStatColumn::LocalAddress)[6], "[::1]: 22");

  // Process identifiers by number: 702 before 812, "System" (0) first.
  SortNetStatRows(rows, TNetStatColumn::Pid, true, false);
  EXPECT_EQ(Column(rows, TNetStatColumn::Pid),
            (V{"0", "700", "702", "812", "812", "812", "900", "1901"}));

  // States compare as texts, descending. "TIME_WAIT" is the greatest, and the empty UDP states
  // come last.
  SortNetStatRows(rows, TNetStatColumn::State, false, false);
  EXPECT_EQ(Column(rows, TNetStatColumn::State).front(), "TIME_WAIT");
  EXPECT_EQ(Column(rows, TNetStatColumn::State).back(), "");

  // With names, the address columns are texts too.
  std::vector<TNetStatRow> two = {rows[0], rows[0]};
  two[0].LocalText = "zeta: 1";
  two[1].LocalText = "Alpha: 2";
  SortNetStatRows(two, TNetStatColumn::LocalAddress, true, true);
  EXPECT_EQ(two[0].LocalText, "Alpha: 2");
}

// TerminateProcess returns an empty text on success and the strerror text of the failure
// otherwise, which every check below compares against.
TEST(NetStat, TerminatingAProcess) {
  // A child of this test ends on SIGTERM.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child only pauses, so nothing but a signal ends it. The loop goes back to pause if a
  // caught signal returns.
  if (child == 0) {
    for (;;) ::pause();
  }
  // Sending the signal to a live child succeeds, so the text is empty.
  EXPECT_EQ(TerminateProcess(static_cast<uint32_t>(child)), "");
  int status = 0;
  // Reaping the child matters for the next check. Until waitpid, the dead child is still a zombie,
  // and kill on it would still succeed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Once reaped, the pid names no process, and the text is ESRCH's.
  EXPECT_EQ(TerminateProcess(static_cast<uint32_t>(child)), std::strerror(ESRCH));

  // Numbers kill() reads as process groups never reach it.
  EXPECT_EQ(TerminateProcess(0), std::strerror(EINVAL));
  EXPECT_EQ(TerminateProcess(0xFFFFFFFFu), std::strerror(EINVAL));
  EXPECT_EQ(TerminateProcess(0x80000000u), std::strerror(EINVAL));

  // Process 1 as a normal user: refused with the system's text. As root this runs in a child
  // that gives up root first, and never asks while it still is root.
  int pipeFds[2];
  // The pipe carries the child's result text back, because expectations that fail in a forked
  // child would not reach this process's results.
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t asUser = ::fork();
  ASSERT_GE(asUser, 0);
  if (asUser == 0) {
    ::close(pipeFds[0]);
    // Supplementary groups, then gid, then uid are dropped, in that order, because once setuid
    // gives up root the other two calls are no longer permitted. Exit code 3 tells the parent to
    // skip.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(3);
    // Both the effective and the real uid are checked again, so the request for process 1 is only
    // made once neither is root.
    if (::geteuid() == 0 || ::getuid() == 0) ::_exit(3);
    std::string text = TerminateProcess(1);
    // The child exits 0 only if the whole text went into the pipe. Otherwise it exits 4, which
    // fails the exit-code check below.
    ssize_t written = ::write(pipeFds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  ::close(pipeFds[1]);
  char buffer[256];
  // One read of up to 256 bytes takes the strerror text. A failed or empty read leaves size at 0
  // or below, and that is compared as an empty text.
  ssize_t size = ::read(pipeFds[0], buffer, sizeof buffer);
  ::close(pipeFds[0]);
  ASSERT_EQ(::waitpid(asUser, &status, 0), asUser);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 3 means root could not be given up, which skips the test rather than failing it.
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "could not give up root to try as a normal user";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::string(buffer, size > 0 ? static_cast<size_t>(size) : 0), std::strerror(EPERM));
}

}  // namespace
}  // namespace tw::test
