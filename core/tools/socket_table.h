// The machine's TCP and UDP sockets (IPv4 and IPv6, every state) with the processes that own
// them: the connection table's rows, and the ground truth of the loopback monitor's per-process
// attribution (see socket_owner_cache.h for the per-packet lookup).
//
// Where the values come from:
// - endpoints, states, socket owners' user ids and socket inodes: the kernel's NETLINK sock_diag
//   dump (what `ss` uses); a protocol and family the kernel will not dump (no tcp_diag/udp_diag)
//   is read from /proc/net/{tcp,udp,tcp6,udp6} instead;
// - the process behind a socket: the socket inode found among /proc/PID/fd of every process this
//   program may look into (root sees all; a normal user sees its own processes);
// - the process's name and path: /proc/PID/exe (its file name and its path), the process's
//   `comm` when the executable cannot be read (kernel threads, other users' processes), and
//   "System" with process identifier 0 when no process owns the socket (kernel sockets,
//   TIME_WAIT, sockets of processes hidden from this user).
// A socket held by several processes (a listener shared by forked workers) belongs to the one
// with the lowest process identifier. A half-open TCP connection (the kernel's request socket,
// which no descriptor holds yet) belongs to the process of the listener it arrived on.
//
// All of this reads the network namespace and the /proc of the calling process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/shared/ip_util.h"

namespace tw {

enum class TSocketProtocol : uint8_t { Tcp, Udp };

// "TCP" or "UDP".
const char* SocketProtocolName(TSocketProtocol protocol);

// Linux's socket states (include/net/tcp_states.h) as sock_diag and /proc/net report them. UDP
// sockets are Close when unconnected and Established when connected.
enum class TSocketState : uint8_t {
  Unknown = 0,
  Established = 1,
  SynSent = 2,
  SynRecv = 3,
  FinWait1 = 4,
  FinWait2 = 5,
  TimeWait = 6,
  Close = 7,
  CloseWait = 8,
  LastAck = 9,
  Listen = 10,
  Closing = 11,
  NewSynRecv = 12,
};

// The connection table's name of a TCP state: "ESTABLISHED", "SYN_SENT", "SYN_RECEIVED" (also
// for NewSynRecv), "FIN_WAIT" (FIN_WAIT1), "FIN_WAIT2", "TIME_WAIT", "CLOSED", "CLOSE_WAIT",
// "LAST_ACK", "LISTENING", "CLOSING"; empty for Unknown and out-of-range values.
const char* TcpStateName(TSocketState state);

// The process that owns a socket. Shared and never changed once made, so a lookup can hand it
// out without copying its texts.
struct TSocketOwner {
  uint32_t Pid = 0;  // 0: no process
  std::string Name;  // file name of the executable, else `comm`, else "System"
  std::string Path;  // full path of the executable; empty when it cannot be read
};
using TSocketOwnerPtr = std::shared_ptr<const TSocketOwner>;

// The owner of sockets no visible process holds: process 0, "System", no path.
const TSocketOwnerPtr& SystemSocketOwner();

struct TSocketEntry {
  TSocketProtocol Protocol = TSocketProtocol::Tcp;
  // The socket's family, 4 or 6. An IPv6 socket talking to an IPv4 peer carries IPv4-mapped
  // addresses (::ffff:a.b.c.d) and stays family 6, as the kernel reports it.
  int Family = 4;
  TIPAddr LocalAddress;
  uint16_t LocalPort = 0;
  TIPAddr RemoteAddress;  // unspecified with port 0 for listeners and unconnected UDP sockets
  uint16_t RemotePort = 0;
  TSocketState State = TSocketState::Unknown;
  uint32_t Uid = 0;       // the socket's owning user
  uint64_t Inode = 0;     // 0 for sockets no descriptor holds (TIME_WAIT, request sockets)
  TSocketOwnerPtr Owner;  // never null once the table is read with owners
};

struct TSocketTableOptions {
  bool Tcp = true;
  bool Udp = true;
  bool IPv4 = true;
  bool IPv6 = true;
  // Only TCP connections in the ESTABLISHED state (no listeners, no UDP).
  bool EstablishedOnly = false;
  // Find the owning processes (a scan of /proc/PID/fd); without, every Owner stays null.
  bool Owners = true;
  // Read /proc/net even where sock_diag works (to compare the two).
  bool ProcNetOnly = false;
  // Where /proc is (tests point this at a made-up tree for the process scan and /proc/net).
  std::string ProcRoot = "/proc";
};

struct TSocketTable {
  // TCP and UDP over IPv4, then TCP and UDP over IPv6; each part in the kernel's order.
  std::vector<TSocketEntry> Entries;
  // A protocol and family that came from /proc/net because sock_diag failed for it.
  bool UsedProcNet = false;
  // Why a part of the table could not be read at all (empty when every part was read); the
  // connection table shows what it has and stays silent, the command-line tool warns.
  std::string Error;
};

// Reads the table now. Never throws for a part that cannot be read (see Error).
TSocketTable ReadSocketTable(const TSocketTableOptions& options = {});

// The process with identifier `pid` as an owner: name and path as described above; "System"
// when the process does not exist (any more).
TSocketOwnerPtr ProcessOwner(uint32_t pid, const std::string& procRoot = "/proc");

}  // namespace tw
