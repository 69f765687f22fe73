// The socket table: the kernel's answers parsed, the process scan over a made-up /proc, and the
// table read live with sockets of this test's own.
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include "core/tools/process_sockets.h"
#include "core/tools/socket_diag.h"
#include "core/tools/socket_table.h"
#include "tests/common/test_support.h"
#include "tests/tools/own_sockets.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Parses the text and records a failure that names it.
TIPAddr Ip(const char* text) {
  TIPAddr a;
  EXPECT_TRUE(TIPAddr::Parse(text, a)) << text;
  return a;
}

// --- /proc/net tables -------------------------------------------------------------------------

TEST(ProcNetTable, ParsesEveryFieldAndPassesOverDamagedLines) {
  const std::string tcp4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
      "0 12345 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:A1B2 0200000A:0050 01 00000000:00000000 02:000A7B2C 00000000  1000        "
      "0 67890 2 0000000000000000 20 4 30 10 -1\n"
      "   2: 0100007G:0277 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 1\n"
      "   3: 0100007F:0277 00000000:0000\n"
      "garbage\n"
      "   4: 0100007F:10000 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 1\n"
      "   5: 0100007F:0016 00000000:0000 06 00000000:00000000 03:00001770 00000000     0 0 0 3";
  std::vector<TSocketEntry> out;
  ParseProcNetTable(tcp4, TSocketProtocol::Tcp, 4, out);
  ASSERT_EQ(out.size(), 3u);
  // Address and port pairs are hex. Port 0277 is 2*256 + 7*16 + 7 = 631.
  EXPECT_EQ(out[0].LocalAddress, Ip("127.0.0.1"));
  EXPECT_EQ(out[0].LocalPort, 631);
  // The all-zero remote address comes back as an empty address, not as 0.0.0.0.
  EXPECT_TRUE(out[0].RemoteAddress.IsEmpty());
  EXPECT_EQ(out[0].State, TSocketState::Listen);
  EXPECT_EQ(out[0].Inode, 12345u);
  EXPECT_EQ(out[1].LocalPort, 0xA1B2);
  EXPECT_EQ(out[1].RemoteAddress, Ip("10.0.0.2"));
  EXPECT_EQ(out[1].RemotePort, 80);
  EXPECT_EQ(out[1].State, TSocketState::Established);
  EXPECT_EQ(out[1].Uid, 1000u);
  EXPECT_EQ(out[2].State, TSocketState::TimeWait);
  EXPECT_EQ(out[2].Inode, 0u);
  for (const auto& e : out) EXPECT_EQ(e.Family, 4);

  // IPv6 tables carry 32 hex digits per address. The second line is the mapped form of an IPv4
  // pair and must stay mapped, not turn into IPv4.
  const std::string udp6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "  100: 00000000000000000000000001000000:0035 00000000000000000000000000000000:0000 07 "
      "00000000:00000000 00:00000000 00000000   101        0 4242 2 0000000000000000 0\n"
      "  101: 0000000000000000FFFF00000100007F:0801 0000000000000000FFFF00000200000A:1F90 01 "
      "00000000:00000000 00:00000000 00000000     0        0 4243 2 0000000000000000 0\n";
  out.clear();
  ParseProcNetTable(udp6, TSocketProtocol::Udp, 6, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].LocalAddress, Ip("::1"));
  EXPECT_EQ(out[0].LocalPort, 53);
  EXPECT_EQ(out[0].State, TSocketState::Close);
  EXPECT_EQ(out[0].Protocol, TSocketProtocol::Udp);
  EXPECT_EQ(out[0].Family, 6);
  EXPECT_EQ(out[1].LocalAddress, Ip("::ffff:127.0.0.1"));
  EXPECT_EQ(out[1].RemoteAddress, Ip("::ffff:10.0.0.2"));
  EXPECT_EQ(out[1].RemotePort, 8080);
}

// --- sock_diag answers --------------------------------------------------------------------------

constexpr uint32_t kSeq = 77;

// Appends one netlink message, zero-padded to NLMSG_ALIGN's 4-byte boundary, since resize
// value-initializes the new bytes. A nonzero declared length replaces the true one, so cases can
// claim more or less than was written. The buffer grows by the true aligned size either way.
void AppendMessage(std::vector<uint8_t>& buffer, uint16_t type, uint32_t seq, const void* payload,
                   size_t size, uint32_t declared = 0) {
  nlmsghdr h;
  std::memset(&h, 0, sizeof h);
  h.nlmsg_len = declared ? declared : static_cast<uint32_t>(sizeof h + size);
  h.nlmsg_type = type;
  h.nlmsg_seq = seq;
  const size_t start = buffer.size();
  buffer.resize(start + NLMSG_ALIGN(sizeof h + size));
  std::memcpy(buffer.data() + start, &h, sizeof h);
  if (size) std::memcpy(buffer.data() + start + sizeof h, payload, size);
}

// Appends one socket answer. For IPv4 only the first four bytes of TIPAddr::V6Addr are copied. The
// uid is always 1000, so FieldsOfASocket can check it. A seq other than kSeq makes the answer
// belong to another request.
void AppendSocket(std::vector<uint8_t>& buffer, int family, const char* src, uint16_t sport,
                  const char* dst, uint16_t dport, uint8_t state, uint32_t inode,
                  uint32_t seq = kSeq) {
  inet_diag_msg m;
  std::memset(&m, 0, sizeof m);
  m.idiag_family = static_cast<uint8_t>(family == 4 ? AF_INET : AF_INET6);
  m.idiag_state = state;
  // Ports go in network byte order.
  m.id.idiag_sport = htons(sport);
  m.id.idiag_dport = htons(dport);
  TIPAddr s = Ip(src), d = Ip(dst);
  std::memcpy(m.id.idiag_src, s.V6Addr, family == 4 ? 4 : 16);
  std::memcpy(m.id.idiag_dst, d.V6Addr, family == 4 ? 4 : 16);
  m.idiag_uid = 1000;
  m.idiag_inode = inode;
  AppendMessage(buffer, SOCK_DIAG_BY_FAMILY, seq, &m, sizeof m);
}

// The end-of-dump message carries a 4-byte int payload.
void AppendDone(std::vector<uint8_t>& buffer) {
  int zero = 0;
  AppendMessage(buffer, NLMSG_DONE, kSeq, &zero, sizeof zero);
}

// nlmsgerr holds a negated errno. An error of 0 is an acknowledgement, not a failure.
void AppendError(std::vector<uint8_t>& buffer, int error) {
  nlmsgerr e;
  std::memset(&e, 0, sizeof e);
  e.error = -error;
  AppendMessage(buffer, NLMSG_ERROR, kSeq, &e, sizeof e);
}

// Result is what one buffer makes ParseSockDiagBuffer return: Done after NLMSG_DONE, More when the
// bytes run out without it, Error with error set. Entries counts sockets parsed before it stopped.
TEST(SockDiagParse, AnswersOfTheKernel) {
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Build;
    TDiagParse Result;
    size_t Entries;
    int Error = 0;
  };
  const std::vector<TCase> cases = {
      {"two sockets, then the end",
       [](auto& b) {
         AppendSocket(b, 4, "127.0.0.1", 80, "0.0.0.0", 0, 10, 501);
         AppendSocket(b, 4, "127.0.0.1", 5000, "127.0.0.1", 80, 1, 502);
         AppendDone(b);
       },
       TDiagParse::Done, 2},
      {"a full buffer: the dump goes on",
       [](auto& b) { AppendSocket(b, 6, "::1", 22, "::1", 40000, 1, 7); }, TDiagParse::More, 1},
      {"the kernel refuses (no diag module)", [](auto& b) { AppendError(b, ENOENT); },
       TDiagParse::Error, 0, ENOENT},
      {"an acknowledgement is no error",
       [](auto& b) {
         AppendError(b, 0);
         AppendDone(b);
       },
       TDiagParse::Done, 0},
      {"answers to another request are passed over",
       [](auto& b) {
         // The socket answers sequence kSeq + 1, so it is skipped even though it comes before the
         // end message.
         AppendSocket(b, 4, "10.0.0.1", 1, "0.0.0.0", 0, 10, 9, kSeq + 1);
         AppendDone(b);
       },
       TDiagParse::Done, 0},
      {"a socket message too short to hold a socket",
       [](auto& b) {
         // Eight bytes cannot hold an inet_diag_msg. The message is passed over without an error,
         // and with no end message the result is More.
         uint8_t few[8] = {AF_INET};
         AppendMessage(b, SOCK_DIAG_BY_FAMILY, kSeq, few, sizeof few);
       },
       TDiagParse::More, 0},
      {"a length beyond the buffer",
       [](auto& b) {
         AppendSocket(b, 4, "127.0.0.1", 80, "0.0.0.0", 0, 10, 1);
         // The declared 4096 bytes run past the buffer, giving EBADMSG. The socket parsed before
         // it stays in out (Entries 1).
         AppendMessage(b, SOCK_DIAG_BY_FAMILY, kSeq, nullptr, 0, 4096);
       },
       TDiagParse::Error, 1, EBADMSG},
      {"a length shorter than the header",
       [](auto& b) { AppendMessage(b, SOCK_DIAG_BY_FAMILY, kSeq, nullptr, 0, 4); },
       TDiagParse::Error, 0, EBADMSG},
      {"a few stray bytes after the last message",
       [](auto& b) {
         AppendSocket(b, 4, "127.0.0.1", 80, "0.0.0.0", 0, 10, 1);
         // One trailing byte is too short for a header. It is ignored, and with no end message the
         // result is More.
         b.push_back(0xAA);
       },
       TDiagParse::More, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> buffer;
    c.Build(buffer);
    std::vector<TSocketEntry> out;
    int error = 0;
    // The protocol argument, not the message, decides the protocol stamped on each entry.
    EXPECT_EQ(ParseSockDiagBuffer(buffer, kSeq, TSocketProtocol::Tcp, out, error), c.Result);
    EXPECT_EQ(out.size(), c.Entries);
    if (c.Result == TDiagParse::Error) {
      EXPECT_EQ(error, c.Error);
    }
  }
}

TEST(SockDiagParse, FieldsOfASocket) {
  std::vector<uint8_t> buffer(3);  // the parser may not rely on alignment
  buffer.clear();
  std::vector<uint8_t> messages;
  AppendSocket(messages, 6, "2001:db8::1", 443, "2001:db8::2", 51000, 12, 0);
  // The leading zero byte, dropped again by subspan(1), places the message one byte past the start
  // of the allocation.
  buffer.push_back(0);
  buffer.insert(buffer.end(), messages.begin(), messages.end());
  std::vector<TSocketEntry> out;
  int error = 0;
  // Udp is passed here to show the entry takes its protocol from the caller even though the
  // message came from an inet_diag dump.
  ParseSockDiagBuffer(std::span(buffer).subspan(1), kSeq, TSocketProtocol::Udp, out, error);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Protocol, TSocketProtocol::Udp);
  EXPECT_EQ(out[0].Family, 6);
  EXPECT_EQ(out[0].LocalAddress, Ip("2001:db8::1"));
  EXPECT_EQ(out[0].LocalPort, 443);
  EXPECT_EQ(out[0].RemoteAddress, Ip("2001:db8::2"));
  EXPECT_EQ(out[0].RemotePort, 51000);
  EXPECT_EQ(out[0].State, TSocketState::NewSynRecv);
  EXPECT_EQ(out[0].Uid, 1000u);
}

// SynRecv and NewSynRecv share "SYN_RECEIVED", FinWait1 has no digit, and Unknown or any number
// without a name (13, 255) yields an empty text.
TEST(SocketTable, StateNames) {
  const std::vector<std::pair<TSocketState, std::string>> cases = {
      {TSocketState::Established, "ESTABLISHED"},
      {TSocketState::SynSent, "SYN_SENT"},
      {TSocketState::SynRecv, "SYN_RECEIVED"},
      {TSocketState::FinWait1, "FIN_WAIT"},
      {TSocketState::FinWait2, "FIN_WAIT2"},
      {TSocketState::TimeWait, "TIME_WAIT"},
      {TSocketState::Close, "CLOSED"},
      {TSocketState::CloseWait, "CLOSE_WAIT"},
      {TSocketState::LastAck, "LAST_ACK"},
      {TSocketState::Listen, "LISTENING"},
      {TSocketState::Closing, "CLOSING"},
      {TSocketState::NewSynRecv, "SYN_RECEIVED"},
      {TSocketState::Unknown, ""},
      {static_cast<TSocketState>(13), ""},
      {static_cast<TSocketState>(255), ""},
  };
  for (const auto& [state, name] : cases)
    EXPECT_EQ(TcpStateName(state), name) << static_cast<int>(state);
}

// --- the process scan -------------------------------------------------------------------------

// A tree laid out like /proc: pid directories with fd links, exe links and comm files.
class TFakeProc {
 public:
  // Creates /proc-style fd links. The targets need not exist: "socket:[1001]" is only read as
  // text.
  void Fd(uint32_t pid, int fd, const std::string& target) {
    fs::create_directories(Dir(pid) / "fd");
    fs::create_symlink(target, Dir(pid) / "fd" / std::to_string(fd));
  }
  void Exe(uint32_t pid, const std::string& path) {
    fs::create_directories(Dir(pid));
    fs::create_symlink(path, Dir(pid) / "exe");
  }
  void Comm(uint32_t pid, const std::string& name) {
    fs::create_directories(Dir(pid));
    std::ofstream(Dir(pid) / "comm") << name << "\n";
  }
  // The tree's root is what Scan walks in place of /proc.
  std::string Root() const { return FDir.Path().string(); }

 private:
  fs::path Dir(uint32_t pid) const { return FDir / std::to_string(pid); }
  TTempDir FDir;
};

// The entry has no protocol or owner; AssignSocketOwners fills in Owner.
TSocketEntry Socket(TSocketState state, const char* local, uint16_t localPort, const char* remote,
                    uint16_t remotePort, uint64_t inode, int family = 4) {
  TSocketEntry e;
  e.Family = family;
  e.LocalAddress = Ip(local);
  e.LocalPort = localPort;
  e.RemoteAddress = Ip(remote);
  e.RemotePort = remotePort;
  e.State = state;
  e.Inode = inode;
  return e;
}

TEST(ProcessSockets, OwnersFromTheDescriptorsOfEveryProcess) {
  TFakeProc proc;
  proc.Exe(300, "/usr/sbin/sshd");
  proc.Fd(300, 3, "socket:[1001]");
  proc.Fd(300, 4, "/dev/null");
  proc.Fd(300, 5, "pipe:[1002]");
  proc.Fd(120, 3, "socket:[1001]");  // a forked worker sharing the listener: lowest pid wins
  proc.Exe(120, "/usr/sbin/sshd");
  proc.Fd(120, 9, "socket:[1003]");
  proc.Comm(77, "kworker/0:1");  // no exe link: the comm name, no path
  proc.Fd(77, 1, "socket:[1004]");
  proc.Exe(400, "/opt/app/server (deleted)");
  proc.Fd(400, 6, "socket:[1005]");
  proc.Fd(401, 6, "socket:[1006]");  // neither exe nor comm: the process went away
  proc.Fd(402, 1, "socket:[12x]");   // not an inode
  // "net" and "self" are directories whose names are not pids, placed where a real /proc has them.
  fs::create_directories(fs::path(proc.Root()) / "net");
  fs::create_directories(fs::path(proc.Root()) / "self");

  TProcessSockets scan;
  scan.Scan(proc.Root());
  auto owner = [&](uint64_t inode) { return scan.Find(inode); };
  ASSERT_TRUE(owner(1001));
  EXPECT_EQ(owner(1001)->Pid, 120u);
  // Name is the file name of the exe link's target.
  EXPECT_EQ(owner(1001)->Name, "sshd");
  EXPECT_EQ(owner(1001)->Path, "/usr/sbin/sshd");
  EXPECT_EQ(owner(1002), nullptr);  // a pipe is no socket
  EXPECT_EQ(owner(1003)->Pid, 120u);
  EXPECT_EQ(owner(1004)->Name, "kworker/0:1");
  EXPECT_EQ(owner(1004)->Path, "");
  // For Name the " (deleted)" suffix is dropped; Path keeps it.
  EXPECT_EQ(owner(1005)->Name, "server");
  EXPECT_EQ(owner(1005)->Path, "/opt/app/server (deleted)");
  EXPECT_EQ(owner(1006)->Name, "System");
  EXPECT_EQ(owner(1006)->Pid, 0u);
  // Five distinct socket inodes: 1001, 1003, 1004, 1005 and 1006. The pipe, /dev/null and
  // "socket:[12x]" are not counted, and 1001, held by two processes, counts once.
  EXPECT_EQ(scan.SocketCount(), 5u);

  // Owners of whole entries: by inode, request sockets by their listener, the rest "System".
  std::vector<TSocketEntry> entries = {
      Socket(TSocketState::Listen, "0.0.0.0", 22, "0.0.0.0", 0, 1001),
      Socket(TSocketState::NewSynRecv, "10.0.0.1", 22, "10.0.0.9", 40000, 0),
      Socket(TSocketState::TimeWait, "10.0.0.1", 22, "10.0.0.9", 40001, 0),
      Socket(TSocketState::Established, "10.0.0.1", 22, "10.0.0.9", 40002, 999),
      Socket(TSocketState::Listen, "::", 8080, "::", 0, 1005, 6),
      Socket(TSocketState::NewSynRecv, "127.0.0.1", 8080, "127.0.0.1", 40003, 0),
      Socket(TSocketState::NewSynRecv, "127.0.0.1", 8081, "127.0.0.1", 40004, 0),
  };
  AssignSocketOwners(entries, scan);
  const std::vector<std::string> names = {"sshd",   "sshd",   "System", "System",
                                          "server", "server", "System"};
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_TRUE(entries[i].Owner) << i;
    EXPECT_EQ(entries[i].Owner->Name, names[i]) << i;
  }
}

// --- live ---------------------------------------------------------------------------------------

using TEndpoints = std::tuple<int, int, std::string, uint16_t, std::string, uint16_t>;

// Protocol, family, address texts and ports in one tuple, so two readings of a socket compare with
// one EXPECT_EQ. Inode, uid and owner are compared separately.
TEndpoints EndpointsOf(const TSocketEntry& e) {
  return {static_cast<int>(e.Protocol), e.Family,    e.LocalAddress.Text(), e.LocalPort,
          e.RemoteAddress.Text(),       e.RemotePort};
}

// Matches the protocol, local address text, both ports and state, but not the remote address.
// Returns the first match, pointing into table.Entries, so the table must outlive the pointer.
const TSocketEntry* FindSocket(const TSocketTable& table, TSocketProtocol protocol,
                               const std::string& local, uint16_t localPort, uint16_t remotePort,
                               TSocketState state) {
  for (const TSocketEntry& e : table.Entries)
    if (e.Protocol == protocol && e.LocalAddress.Text() == local && e.LocalPort == localPort &&
        e.RemotePort == remotePort && e.State == state)
      return &e;
  return nullptr;
}

// The running test binary's path, as the owner of this process's sockets should report it.
std::string OwnPath() {
  return fs::read_symlink("/proc/self/exe").string();
}

TEST(SocketTableLive, FindsOwnSocketsWithTheirStatesAndThisProcess) {
  for (int family : {4, 6}) {
    SCOPED_TRACE(family == 4 ? "IPv4" : "IPv6");
    TOwnSockets own(family);
    if (!own.Ok() && family == 6) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(own.Ok());
    const std::string lo = own.Loopback();
    // The table is read after TOwnSockets has opened its sockets, so all four must appear.
    TSocketTable table = ReadSocketTable();
    EXPECT_EQ(table.Error, "");
    EXPECT_FALSE(table.UsedProcNet);  // sock_diag works on every kernel we run on
    struct TExpect {
      TSocketProtocol Protocol;
      uint16_t Local, Remote;
      TSocketState State;
    };
    // The listener and the UDP socket have no peer, so their remote port is 0.
    const TExpect expected[] = {
        {TSocketProtocol::Tcp, own.ListenPort, 0, TSocketState::Listen},
        {TSocketProtocol::Tcp, own.ClientPort, own.ListenPort, TSocketState::Established},
        {TSocketProtocol::Tcp, own.ListenPort, own.ClientPort, TSocketState::Established},
        {TSocketProtocol::Udp, own.UdpPort, 0, TSocketState::Close},
    };
    for (const TExpect& x : expected) {
      const TSocketEntry* e = FindSocket(table, x.Protocol, lo, x.Local, x.Remote, x.State);
      ASSERT_TRUE(e) << SocketProtocolName(x.Protocol) << " " << x.Local << " -> " << x.Remote;
      EXPECT_EQ(e->Family, family);
      EXPECT_EQ(e->Uid, ::getuid());
      // A nonzero inode is what ties the socket to this process's descriptors.
      EXPECT_NE(e->Inode, 0u);
      ASSERT_TRUE(e->Owner);
      EXPECT_EQ(e->Owner->Pid, static_cast<uint32_t>(::getpid()));
      EXPECT_EQ(e->Owner->Path, OwnPath());
      EXPECT_EQ(e->Owner->Name, fs::path(OwnPath()).filename().string());
    }

    // The same sockets from /proc/net, field for field.
    TSocketTableOptions procNet;
    // ProcNetOnly makes the read parse /proc/net alone, and the same four sockets must come back
    // with the same fields.
    procNet.ProcNetOnly = true;
    TSocketTable fallback = ReadSocketTable(procNet);
    EXPECT_TRUE(fallback.UsedProcNet);
    for (const TExpect& x : expected) {
      const TSocketEntry* a = FindSocket(table, x.Protocol, lo, x.Local, x.Remote, x.State);
      const TSocketEntry* b = FindSocket(fallback, x.Protocol, lo, x.Local, x.Remote, x.State);
      ASSERT_TRUE(a && b) << x.Local;
      EXPECT_EQ(EndpointsOf(*a), EndpointsOf(*b));
      EXPECT_EQ(a->Inode, b->Inode);
      EXPECT_EQ(a->Uid, b->Uid);
      EXPECT_EQ(b->Owner->Pid, static_cast<uint32_t>(::getpid()));
    }

    // Only established connections: no UDP, no listener.
    TSocketTableOptions established;
    // Every entry kept is TCP in state Established, and this test's client connection must be
    // among them.
    established.EstablishedOnly = true;
    TSocketTable connections = ReadSocketTable(established);
    for (const TSocketEntry& e : connections.Entries) {
      EXPECT_EQ(e.Protocol, TSocketProtocol::Tcp);
      EXPECT_EQ(e.State, TSocketState::Established);
    }
    EXPECT_TRUE(FindSocket(connections, TSocketProtocol::Tcp, lo, own.ClientPort, own.ListenPort,
                           TSocketState::Established));

    // Half closed: the client waits for the server's FIN, the server side for its owner.
    own.CloseClient();
    bool closing = false;
    for (int i = 0; i < 100 && !closing; ++i) {
      TSocketTable now = ReadSocketTable();
      closing = FindSocket(now, TSocketProtocol::Tcp, lo, own.ClientPort, own.ListenPort,
                           TSocketState::FinWait2) &&
                FindSocket(now, TSocketProtocol::Tcp, lo, own.ListenPort, own.ClientPort,
                           TSocketState::CloseWait);
      if (!closing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closing);
  }
}

TEST(SocketTableLive, OwnerOfAProcessNotThere) {
  // Process identifiers only grow until they wrap; the largest one is free on any test machine.
  EXPECT_EQ(ProcessOwner(4194304)->Name, "System");
  EXPECT_EQ(ProcessOwner(static_cast<uint32_t>(::getpid()))->Path, OwnPath());
}

}  // namespace
}  // namespace tw::test
